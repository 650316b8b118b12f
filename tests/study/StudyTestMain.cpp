// Entry of the study tests (the study queues stay in the private home).
#include "../StackTestMain.h"
#include "StudyStack.h"

int main(int argc, char** argv)
{
    return kestrova::test::runWindowTestsWithStack<kestrova::test::StudyStack>(argc, argv, "study");
}

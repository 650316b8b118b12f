// Entry of the exam window tests (the navigation click setting stays in the private home).
#include "../StackTestMain.h"
#include "ExamStack.h"

int main(int argc, char** argv)
{
    return kestrova::test::runWindowTestsWithStack<kestrova::test::ExamStack>(argc, argv, "exam");
}

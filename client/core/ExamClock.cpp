#include "ExamClock.h"

#include "QuestionSource.h"

#include <cmath>

namespace kestrova::core {

Text examStartMinutesFor(const Text& subject)
{
    if (subject == subjectOne())
        return "44";
    if (subject == subjectFour())
        return "29";
    return {};
}

FaceLayout faceLayout(int width)
{
    const double middle = width / 2.0;
    auto cut = [middle](int offset) { return static_cast<int>(std::trunc(middle - offset)); };
    return FaceLayout{cut(79), cut(29), cut(10)};
}

ClockTick tickExamClock(SessionState& state)
{
    ClockTick tick;
    tick.shown = {state.examMinutes, state.examSeconds};
    tick.warning = state.examMinutes == 0 && state.examSeconds < 10;
    if (state.examMinutes == 0 && state.examSeconds == 0) {
        tick.timeUp = true;
        return tick;
    }
    if (state.examSeconds != 0) {
        --state.examSeconds;
    } else {
        --state.examMinutes;
        state.examSeconds = 59;
        tick.redrawn = ClockFace{state.examMinutes, state.examSeconds};
    }
    return tick;
}

} // namespace kestrova::core

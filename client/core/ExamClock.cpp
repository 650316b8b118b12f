#include "ExamClock.h"

#include "QuestionSource.h"

#include <algorithm>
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

ClockTick tickExamClock(SessionState& state, int ticks)
{
    ClockTick last;
    bool warned = false;
    for (int i = 0; i < ticks; ++i) {
        last = tickExamClock(state);
        warned = warned || last.warning;
        if (last.timeUp)
            break;
    }
    last.warning = warned;
    return last;
}

void TickSchedule::start(std::int64_t nowMs)
{
    m_start = nowMs;
    m_run = 0;
}

int TickSchedule::ticksDue(std::int64_t nowMs)
{
    const std::int64_t owed = std::max<std::int64_t>(0, (nowMs - m_start + kEarlyMs) / 1000);
    const std::int64_t due = std::max<std::int64_t>(0, owed - m_run);
    m_run += due;
    return static_cast<int>(std::min<std::int64_t>(due, 1 << 30));
}

} // namespace kestrova::core

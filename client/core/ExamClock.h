// The countdown of a timed exam run. It starts at the subject's start minutes and 59 seconds and
// ticks once a second: each tick first shows the time left, then takes one second off; a whole
// minute is shown and at once replaced by the minute below with 59 seconds. The tick that finds
// 0:00 ends the run. The last ten ticks (faces 0:9 down to 0:0) sound the warning.
#pragma once

#include "SessionState.h"

#include <cstdint>
#include <optional>

namespace kestrova::core {

// "44" for subject 1 and "29" for subject 4 (45 and 30 minutes with the start's 59 seconds);
// empty for any other subject.
Text examStartMinutesFor(const Text& subject);

struct ClockFace
{
    int minutes = 0;
    int seconds = 0;
    bool operator==(const ClockFace&) const = default;
};

// Where the face's three parts are written on a canvas of width W: minutes at W/2 - 79, the colon
// at W/2 - 29 and seconds at W/2 - 10, each cut toward zero; minutes and seconds at y 10, the
// colon at y 4.
struct FaceLayout
{
    int minutesX = 0;
    int colonX = 0;
    int secondsX = 0;
    static constexpr int kNumberY = 10;
    static constexpr int kColonY = 4;
};
FaceLayout faceLayout(int width);

struct ClockTick
{
    ClockFace shown;                  // drawn at the start of the tick
    std::optional<ClockFace> redrawn; // drawn at once over it when a minute turned
    bool warning = false;             // start the warning sound (not looped)
    bool timeUp = false;              // the run ends now
};

// One tick over the session's examMinutes and examSeconds.
ClockTick tickExamClock(SessionState& state);
// Several ticks at once, for a timer event that came late: they stop at the tick that finds 0:00.
// shown and redrawn are the last tick's; warning tells whether any of them warned (the sound is
// started once); timeUp whether the run ends now.
ClockTick tickExamClock(SessionState& state, int ticks);

// Where a timed run reads the time from: milliseconds that only ever grow (a steady clock in the
// program, a clock the test moves by hand).
class MonotonicClock
{
public:
    virtual ~MonotonicClock() = default;
    virtual std::int64_t milliseconds() const = 0;
};

// Keeps the clock's ticks to wall time. The timer's events only say "look now": every second since
// the run's start owes one tick, so an event that came late (a busy UI thread) runs the ticks it
// missed, and one that came early or twice runs none.
class TickSchedule
{
public:
    // A timer event may come a little before its second; this much early still counts as on time.
    static constexpr std::int64_t kEarlyMs = 100;

    void start(std::int64_t nowMs);
    // The ticks owed now, counted as run.
    int ticksDue(std::int64_t nowMs);
    int ticksRun() const { return static_cast<int>(m_run); }

private:
    std::int64_t m_start = 0;
    std::int64_t m_run = 0;
};

} // namespace kestrova::core

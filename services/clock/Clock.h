// Where the stack's services learn the time. Every "now" a service stores or compares with
// (session expiry, login locks, recovery grants, online counts, chat and news times) comes from the
// Clock it was given: the system clock when serving, a manual clock in tests, which move time on
// by advancing it instead of sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kestrova::services {

// Milliseconds since the Unix epoch.
using Millis = std::int64_t;

class Clock
{
public:
    virtual ~Clock() = default;
    virtual Millis now() const = 0;
};

// The wall clock.
class SystemClock final : public Clock
{
public:
    Millis now() const override;
};

// A clock that stands still until told to move; safe to read and move from several threads.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(Millis start) : m_now(start) {}

    Millis now() const override { return m_now.load(); }
    void advance(std::chrono::milliseconds by) { m_now += by.count(); }
    void set(Millis to) { m_now = to; }

private:
    std::atomic<Millis> m_now;
};

// The one system clock of the program.
const Clock& systemClock();

} // namespace kestrova::services

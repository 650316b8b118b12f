#include "Clock.h"

namespace kestrova::services {

Millis SystemClock::now() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

const Clock& systemClock()
{
    static const SystemClock clock;
    return clock;
}

} // namespace kestrova::services

#include "EngineEnvironment.h"

#include <cstdlib>
#include <unistd.h>

namespace kestrova::ui {

std::string chromiumFlags(const std::string& gateway)
{
    std::string flags;
    if (!gateway.empty())
        flags += "--host-resolver-rules=\"MAP * " + gateway + "\" ";
    // Speech pages autoplay; hidden views keep their timers; one renderer and in-process audio
    // keep the process count and memory down.
    flags += "--autoplay-policy=no-user-gesture-required"
             " --disable-background-timer-throttling --disable-renderer-backgrounding"
             " --renderer-process-limit=1 --disable-features=AudioServiceOutOfProcess";
    return flags;
}

void setEngineEnvironment(const std::string& gateway)
{
    std::string flags = chromiumFlags(gateway);
    if (const char* existing = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"); existing && *existing)
        flags = std::string(existing) + " " + flags;
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    // The engine refuses to start its sandbox as root.
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
}

} // namespace kestrova::ui

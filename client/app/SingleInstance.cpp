#include "SingleInstance.h"

#include <QSocketNotifier>
#include <net/Deployment.h>
#include <ui/Platform.h>
#include <ui/Window.h>

namespace kestrova::app {
namespace {

struct RunningGuard
{
    std::unique_ptr<core::InstanceGuard> guard;
    std::unique_ptr<QSocketNotifier> watcher;
};

RunningGuard g_running;

} // namespace

std::unique_ptr<QSocketNotifier> answerRequestsFromEventLoop(core::InstanceGuard& guard)
{
    if (guard.listenerFd() < 0)
        return nullptr;
    auto watcher = std::make_unique<QSocketNotifier>(guard.listenerFd(), QSocketNotifier::Read);
    QObject::connect(watcher.get(), &QSocketNotifier::activated, [&guard] { guard.answerRequests(); });
    return watcher;
}

bool raiseFirstVisibleWindow()
{
    const auto windows = ui::visibleWindows();
    if (windows.empty())
        return false;
    ui::bringToFront(windows.front());
    return true;
}

bool guardSingleInstance()
{
    if (g_running.guard && g_running.guard->holdsMarker())
        return true;
    const std::string& marker = net::deployment().instanceMarker;
    auto guard = std::make_unique<core::InstanceGuard>(marker, ui::ownExecutableFileName());
    guard->raiseWindow = &raiseFirstVisibleWindow;
    if (guard->acquire()) {
        g_running.watcher = answerRequestsFromEventLoop(*guard);
        g_running.guard = std::move(guard);
        return true;
    }
    core::InstanceGuard::askRunningCopy(marker, ui::ownExecutableFileName());
    ui::platform().exitProgram(0);
    return false;
}

core::InstanceGuard* runningGuard()
{
    return g_running.guard.get();
}

void releaseGuard()
{
    g_running.watcher.reset();
    g_running.guard.reset();
}

} // namespace kestrova::app

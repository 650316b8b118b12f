// The program's single-instance guard: the guard's logic lives in the core; here it is tied to the
// event loop (requests from a second copy are answered as they arrive) and to the windows (the
// first visible one is brought forward).
#pragma once

#include <core/InstanceGuard.h>
#include <memory>

class QSocketNotifier;

namespace kestrova::app {

// Answers the guard's requests from the event loop for as long as the returned watcher lives.
std::unique_ptr<QSocketNotifier> answerRequestsFromEventLoop(core::InstanceGuard& guard);

// Brings the first of the program's visible windows forward (restored when minimised); false when
// there is none.
bool raiseFirstVisibleWindow();

// The program's guard, run by LoginWindow's creation: returns true in the first copy (which then
// holds the marker for the rest of its life); in a second copy it asks the first copy to raise
// its window and ends the program through the exit operation. False only where the platform
// returned from that (tests).
bool guardSingleInstance();
// The guard of this process, when it holds the marker.
core::InstanceGuard* runningGuard();
// Drops this process's guard (tests).
void releaseGuard();

} // namespace kestrova::app

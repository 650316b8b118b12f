// Opening a help page (the tutorial, the maker's site): in a window of the client's own when the
// client sends its connections through a gateway (the names resolve only there), else with the
// desktop's handler.
#pragma once

#include "Boundary.h"

#include <functional>

namespace kestrova::ui {

void openHelpPage(const Text& address);

// The window of the client's own shows pages through the browser engine, which the program loads
// only when a window needs it: the program installs the opener (nullptr removes it). Without one,
// help pages go to the desktop's handler.
void setHelpWindowOpener(std::function<void(const Text&)> opener);

} // namespace kestrova::ui

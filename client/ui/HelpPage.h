// Opening a help page (the tutorial, the maker's site): in a window of the client's own when the
// client sends its connections through a gateway (the names resolve only there), else with the
// desktop's handler.
#pragma once

#include "Boundary.h"

namespace kestrova::ui {

void openHelpPage(const Text& address);

} // namespace kestrova::ui

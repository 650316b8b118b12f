// A build without the browser engine (the sanitizer build) has no window for pages: help pages go
// to the desktop's handler.
#include "HelpPage.h"
#include "Platform.h"

namespace kestrova::ui {

void openHelpPage(const Text& address)
{
    platform().openUrl(address);
}

} // namespace kestrova::ui

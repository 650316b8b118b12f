// The help pages (the tutorial, the maker's site) in a window of the client's own. Their host names
// are known only to the client's gateway, so the desktop's browser cannot reach them; a browser view
// of the client goes through the same gateway as every other view. Back and forward walk the
// page's history; the window's caption is the page's title.
#pragma once

#include "BrowserView.h"
#include "Controls.h"
#include "HelpPage.h"
#include "Window.h"

namespace kestrova::ui {

class HelpWindow final : public Window
{
public:
    explicit HelpWindow(const Text& address);

    Button* backButton;
    Button* forwardButton;
    BrowserView* pageView;

    static constexpr int kDesignWidth = 900;
    static constexpr int kDesignHeight = 640;

private:
    void updateHistoryButtons();
};

// Opens a HelpWindow on address: the opener openHelpPage uses where the engine is loaded.
void openHelpWindow(const Text& address);

} // namespace kestrova::ui

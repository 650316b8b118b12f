/*
 * Builds a help window: a bar of back and forward buttons above a browser view that takes up the
 * remaining height, then loads the given address. The buttons drive the engine view's history
 * directly. Every URL change and finished load reads that history again to enable or disable them,
 * and non-empty page titles become the window's caption.
 */
#include "HelpWindow.h"

#include "Platform.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace kestrova::ui {

HelpWindow::HelpWindow(const Text& address)
    : Window("HelpWindow", address, 80, 80, kDesignWidth, kDesignHeight)
{
    constexpr int kSmallestWidth = 360;
    constexpr int kSmallestHeight = 240;
    // The layout resizes the view with the window, and this minimum keeps the bar and part of the
    // page visible.
    setMinimumSize(kSmallestWidth, kSmallestHeight); // laid out: the buttons stay whole at any size
    QWidget* area = client();
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout;
    backButton = new Button(area, "backButton", 0, 0, 64, 26, GBK("后退"));
    forwardButton = new Button(area, "forwardButton", 0, 0, 64, 26, GBK("前进"));
    for (Button* button : {backButton, forwardButton}) {
        button->setMinimumSize(64, 26);
        // Both buttons start disabled because there is no history yet; updateHistoryButtons
        // enables them after the first navigation.
        button->setDisabled(true);
        bar->addWidget(button);
    }
    bar->addStretch(1);
    layout->addLayout(bar);
    // The coordinates only give a starting size; the layout's stretch factor of 1 makes the view
    // take all the space below the button bar.
    pageView = new BrowserView(area, "pageView", 0, 0, kDesignWidth - kFrameWidth - 8, kDesignHeight - 80);
    layout->addWidget(pageView, 1);

    QWebEngineView* engine = pageView->engineView();
    // The lambdas capture the engine view itself, so a click moves that view's history without
    // going through the window.
    backButton->onClick = [engine] { engine->back(); };
    forwardButton->onClick = [engine] { engine->forward(); };
    QObject::connect(engine, &QWebEngineView::titleChanged, this, [this](const QString& title) {
        // Empty titles are ignored, so a page without a title keeps the previous caption.
        if (!title.isEmpty())
            setWindowTitle(title);
    });
    QObject::connect(engine, &QWebEngineView::urlChanged, this, [this] { updateHistoryButtons(); });
    QObject::connect(engine, &QWebEngineView::loadFinished, this, [this] { updateHistoryButtons(); });
    // A link that asks for a new window stays in this one.
    pageView->onNewWindow = [this](const Text& url) {
        // The requested address loads in this same view and joins its history, so back returns to
        // the page that held the link.
        pageView->setAddress(url);
        return false;
    };
    pageView->setAddress(address);
}

void HelpWindow::updateHistoryButtons()
{
    QWebEngineHistory* history = pageView->page()->history();
    backButton->setDisabled(!history->canGoBack());
    forwardButton->setDisabled(!history->canGoForward());
}

void openHelpWindow(const Text& address)
{
    auto* window = new HelpWindow(address);
    window->open();
}

} // namespace kestrova::ui

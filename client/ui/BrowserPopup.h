// A pop-up over a page: a frameless top-level window holding a view of its own that shows a
// piece of HTML, on the page's address so that relative links and pictures resolve as in the
// page. It never takes the focus. The owner that holds it decides how long it lives: the window
// goes with its BrowserPopup.
#pragma once

#include "Boundary.h"

#include <QRect>
#include <QUrl>
#include <QWidget>
#include <memory>

class QWebEnginePage;

namespace kestrova::ui {

struct PopupLook
{
    std::uint32_t background = 16777215; // Windows colour values
    int borderWidth = 1;
    std::uint32_t borderColour = 12632256;
};

class BrowserPopup
{
public:
    BrowserPopup() = default;
    // A pop-up at rect (screen pixels) showing html; shown at once.
    BrowserPopup(const QRect& rect, const Text& html, const PopupLook& look, const QUrl& baseUrl);

    bool isEmpty() const { return !m_window; }
    void hide();
    bool isVisible() const;
    QWidget* window() const { return m_window.get(); }
    // The pop-up's own page (its body carries the look and the HTML once it has loaded).
    QWebEnginePage* page() const;

private:
    std::unique_ptr<QWidget> m_window;
};

} // namespace kestrova::ui

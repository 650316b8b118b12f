// Reads the page shown in a browser view. The program keeps one BrowserDocument for its whole
// run; each user attaches it to its own view just before use and relies on no earlier attachment.
//
// The engine keeps the page's document in another process, reachable only by script: an attached
// document is the view's page, an element is a way to find it again in that page, and every read
// runs a small script and waits for its answer (at most a second, user input held back meanwhile;
// other events, timers included, go on). A read that finds nothing, or no page, gives an empty
// result; nothing is reported.
#pragma once

#include "Boundary.h"

#include <QPointer>
#include <QString>
#include <QWebEnginePage>

class QWebEngineView;
class QWidget;

namespace kestrova::ui {

// An element of an attached page; empty when nothing matched.
class BrowserElement
{
public:
    BrowserElement() = default;
    BrowserElement(QWebEnginePage* page, QString locator) : m_page(page), m_locator(std::move(locator)) {}
    bool isEmpty() const { return !m_page || m_locator.isEmpty(); }
    QWebEnginePage* page() const { return m_page; }
    // A script expression that yields the element.
    const QString& locator() const { return m_locator; }

private:
    QPointer<QWebEnginePage> m_page;
    QString m_locator;
};

class BrowserDocument
{
public:
    // How long a read waits for the page's answer.
    static constexpr int kReadLimitMs = 1000;

    // Drops the attached document.
    void release() { m_document = nullptr; }
    // Another object attached to the same document.
    BrowserDocument copy() const { return *this; }

    // Attaches to the given document when there is one (true when it is not empty), else to the
    // document shown in window; false when neither gives a document.
    bool attachToWindow(QWebEnginePage* document = nullptr, QWidget* window = nullptr);
    // The document of window: the window's own page when it is an engine view, else the page of
    // the first engine view found under it. False when there is none.
    static bool documentFromWindow(QWidget* window, QPointer<QWebEnginePage>& document);
    // The first engine view among window's descendants, depth first in the order the children
    // were made (a grandchild under an earlier child wins over a later child); nullptr when none.
    static QWebEngineView* findBrowserServerWindow(QWidget* window);

    QWebEnginePage* document() const { return m_document; }

    // By id: the element with that id; otherwise the first element with that name.
    BrowserElement getElement(const Text& text, bool byId) const;
    // The element's inner text; empty for an empty element.
    static Text elementInnerText(const BrowserElement& element);

    // Clicks an input of the page; true when something was clicked. Modes: 0 the element of that
    // name, 1 the element of that id (any element, as getElement finds it); among the page's
    // "input" elements: 2 the text-th (from 1) button (types submit, button, reset, image), 3 the
    // first button whose value equals the text (exact) or contains it ignoring case, 4 the first
    // image input whose src does so. A contains test with an empty text matches any non-empty one.
    bool clickInput(const Text& text, int mode, bool exact) const;

    // Runs script in page and returns its value as text; empty when the page is gone, the script
    // fails, or no answer came within the limit.
    static QString evaluate(QWebEnginePage* page, const QString& script, int limitMs = kReadLimitMs);

private:
    QPointer<QWebEnginePage> m_document;
};

} // namespace kestrova::ui

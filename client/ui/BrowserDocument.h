// Reads and drives the page shown in a browser view. The program keeps one BrowserDocument for
// its whole run; each user attaches it to its own view just before use and relies on no earlier
// attachment.
//
// The engine keeps the page's document in another process, reachable only by script: an attached
// document is the view's page (or a frame's document of it), and elements, collections, frames
// and forms are references held on the page's side (BrowserObject.h). Every read runs a small
// script and waits for its answer (at most a second, user input held back meanwhile; other
// events, timers included, go on). A read that finds nothing, or no page, gives an empty result
// (empty text, 0, false, an empty reference); nothing is reported. Operations whose only effect
// is on the page return true when they found what to act on.
//
// Texts are GBK on this side. Indexes given by the caller count from 1, except where an
// operation says the index is passed on as the page counts, from 0.
#pragma once

#include "Boundary.h"
#include "BrowserForms.h"
#include "BrowserObject.h"
#include "BrowserPopup.h"

#include <QPointer>
#include <QString>
#include <QWebEnginePage>
#include <vector>

class QWebEngineView;
class QWidget;

namespace kestrova::ui {

class BrowserDocument
{
public:
    // How long a read waits for the page's answer.
    static constexpr int kReadLimitMs = kPageScriptLimitMs;
    // waitForText's pause between tries when none is given.
    static constexpr int kDefaultTextDelayMs = 5000;

    // Drops the attached document.
    void release() { m_document = {}; }
    // Another object attached to the same document.
    BrowserDocument copy() const { return *this; }

    // Attaches to the given page's document when there is one (true), else to the document shown
    // in window; false when neither gives a document.
    bool attachToWindow(QWebEnginePage* document = nullptr, QWidget* window = nullptr);
    // Attaches to a document reference (a frame's document, say); true when it is not empty.
    bool attachToWindow(const BrowserObject& document);
    // The document of window: the window's own page when it is an engine view, else the page of
    // the first engine view found under it. False when there is none.
    static bool documentFromWindow(QWidget* window, QPointer<QWebEnginePage>& document);
    // The first engine view among window's descendants, depth first in the order the children
    // were made (a grandchild under an earlier child wins over a later child); nullptr when none.
    static QWebEngineView* findBrowserServerWindow(QWidget* window);

    // "outerHTML" or "innerText": that of the whole page (the document element); any other name:
    // that property of the document, as text.
    Text documentText(const Text& name) const;
    // As clickInput, over the page's links ("a" elements): mode 2 counts every link, mode 3
    // compares their inner text, mode 4 their address.
    bool clickLink(const Text& text, int mode, bool exact) const;
    // Clicks an input of the page; true when something was clicked. Modes: 0 the element of that
    // name, 1 the element of that id (any element, as getElement finds it); among the page's
    // "input" elements: 2 the text-th (from 1) button (types submit, button, reset, image), 3 the
    // first button whose value equals the text (exact) or contains it ignoring case, 4 the first
    // image input whose address does so. A contains test with an empty text matches any
    // non-empty one.
    bool clickInput(const Text& text, int mode, bool exact) const;
    // The value of the element getElement finds.
    bool setFieldValue(const Text& text, bool byId, const Text& value) const;
    Text fieldValue(const Text& text, bool byId) const;
    // Makes the page's alert, confirm, prompt and showModalDialog do nothing.
    void silenceDialogs() const;
    // Appends every engine view among window's descendants, depth first; true when the list is
    // not empty afterwards.
    static bool collectBrowserServerWindows(QWidget* window, std::vector<QWebEngineView*>& views);
    // Hands an address, or a file (made absolute), to the desktop's handler.
    static void openWithShell(const Text& text);
    // The current selection: its text when flag is 0 or less, else its HTML; empty when nothing
    // is selected.
    Text selectionText(int flag) const;
    // Puts html in place of the current selection; false when there is none.
    bool pasteHtml(const Text& html) const;
    // The check boxes or radio buttons of that name.
    CheckGroup checkGroup(const Text& name) const;
    RadioGroup radioGroup(const Text& name) const;
    // A select element of the page's body: mode 0 by name, 1 by id (case ignored), 2 the text-th.
    SelectList selectList(const Text& text, int mode) const;
    // By id: the element with that id; otherwise the first element with that name.
    BrowserElement getElement(const Text& text, bool byId) const;
    // The element at x, y of the page's window.
    BrowserElement elementAt(int x, int y) const;
    static Text elementInnerHtml(const BrowserElement& element);
    // The element's inner text; empty for an empty element.
    static Text elementInnerText(const BrowserElement& element);
    static Text elementOuterHtml(const BrowserElement& element);
    static Text elementOuterText(const BrowserElement& element);
    // How many frames the page has.
    int frameCount() const;
    // A frame's window: mode 0 by name, 1 by id (both case ignored), 2 the text-th frame.
    BrowserFrame findFrame(const Text& text, int mode) const;
    // The document of that frame; empty for a frame of another origin.
    BrowserObject frameDocument(const Text& text, int mode) const;
    // Sends the document's window to address.
    bool navigateTo(const Text& address) const;
    // Replaces the document by html (open, write, close).
    bool writeDocument(const Text& html) const;
    // Runs code as the page's own script when language is JScript or JavaScript (case ignored);
    // any other language, VBScript the default, runs nothing.
    void runScript(const Text& code, const Text& language = "VBScript") const;
    // Fires the event ("onclick" or "click") at the element; false when a handler cancelled it
    // or there is no element.
    static bool fireEvent(const BrowserElement& element, const Text& eventName);
    static bool setElementInnerHtml(const BrowserElement& element, const Text& text);
    static bool setElementInnerText(const BrowserElement& element, const Text& text);
    static bool setElementOuterHtml(const BrowserElement& element, const Text& text);
    static bool setElementOuterText(const BrowserElement& element, const Text& text);
    static bool focusElement(const BrowserElement& element);
    // An input is shown as a text field or hidden (its type); any other element as a block or not
    // at all (its style's display).
    static bool showElement(const BrowserElement& element, bool show);
    // The document's property of that name, read with argument (a method is called with it).
    Text documentProperty(const Text& name, const Text& argument) const;
    // A form: mode 0 by name, 1 by id (exact), 2 the text-th form.
    BrowserForm findForm(const Text& text, int mode) const;
    // Submits the form findForm chooses; false when there is none.
    bool submitForm(const Text& text, int mode) const;
    // A pop-up over the page at x, y (screen pixels, or from the element's top-left corner when
    // an element is given), width by height, showing html. Empty when nothing is attached.
    BrowserPopup showPopup(int x, int y, int width, int height, const Text& html,
                           std::uint32_t background = 16777215, int borderWidth = 1,
                           std::uint32_t borderColour = 12632256, const BrowserElement& element = {}) const;
    static void hidePopup(BrowserPopup& popup);
    // A Windows colour value (0x00BBGGRR) as six uppercase hexadecimal digits, red first.
    static Text colourHex(std::uint32_t value);
    // The page's elements with that tag name.
    BrowserCollection elementsByTag(const Text& tag) const;
    // The element's offset from the top-left of its document, through every offset parent.
    static int absoluteLeft(const BrowserElement& element);
    static int absoluteTop(const BrowserElement& element);
    // In the document of frame number frame (from 1) of the window's page or of the document,
    // sets the value of the element with id1 and of the element with id2.
    static bool fillFrameFields(QWidget* window, int frame, const Text& id1, const Text& value1,
                                const Text& id2, const Text& value2);
    static bool fillFrameFields(const BrowserObject& document, int frame, const Text& id1, const Text& value1,
                                const Text& id2, const Text& value2);
    // The inner text of the body of that frame's document := text.
    static bool setFrameBodyText(QWidget* window, int frame, const Text& text);
    static bool setFrameBodyText(const BrowserObject& document, int frame, const Text& text);
    // The document of frame n (from 1) of the given document; empty for a frame of another origin.
    static BrowserObject frameDocumentAt(const BrowserObject& document, int n);
    // The given document's whole HTML.
    static Text documentHtml(const BrowserObject& document);
    static Text documentTitle(const BrowserObject& document);
    static Text documentDomain(const BrowserObject& document);
    static Text documentLocation(const BrowserObject& document);
    static Text documentCharset(const BrowserObject& document);
    // The size of the document's body as it came over the wire, in bytes; empty when unknown.
    static Text documentFileSize(const BrowserObject& document);
    // Always empty: the engine keeps no creation date of a document.
    static Text documentFileCreatedDate(const BrowserObject& document);
    // The Last-Modified of the document's response ("MM/DD/YYYY hh:mm:ss"; the present time
    // when the response had none).
    static Text documentLastModified(const BrowserObject& document);
    // Clicks the first element of that name.
    static bool clickFirstByName(const BrowserObject& document, const Text& name);
    static bool clickById(const BrowserObject& document, const Text& id);
    // Clicks the first submit, button or reset input whose value equals text.
    static bool clickButtonByValue(const BrowserObject& document, const Text& text);
    // Clicks the n-th (from 1) image input.
    static bool clickImageInput(const BrowserObject& document, int n);
    // Clicks the first image input whose address contains text, case ignored.
    static bool clickImageBySource(const BrowserObject& document, const Text& text);
    // Processes events in 10 ms steps until the document of window's view has loaded completely,
    // or, with limitFlag, until limitMs have passed. Returns at once when there is no view, and
    // as soon as the view's page goes away.
    static void waitUntilLoaded(QWidget* window, int limitMs, bool limitFlag);
    // Item index (from 0) of the elements with that tag: its inner text := text / a click.
    bool setTagItemText(const Text& tag, int index, const Text& text) const;
    bool clickTagItem(const Text& tag, int index) const;
    // Attaches to the window, then to the document of its frame n (from 1), which stays attached,
    // and returns that document's outer HTML.
    Text frameHtml(QWidget* window, int n);
    // Attaches to the window and returns the page's inner text.
    Text windowText(QWidget* window);
    // Attaches to window when one is given; then up to 10 times looks for text (case counting) in
    // the page's inner text, pausing delayMs (kDefaultTextDelayMs when 0 or less) with events
    // processed between tries. The document looked at is the one attached at the start, even if
    // a handler re-attaches this object meanwhile.
    bool waitForText(QWidget* window, const Text& text, int delayMs = 0);
    // Item index (from 0) of the page's div elements: a click / the element.
    bool clickDiv(int index) const;
    BrowserElement divAt(int index) const;

    // Processes the pending events until ms milliseconds have passed, sleeping 1 ms between rounds.
    static void pauseWithEvents(int ms);

    QWebEnginePage* document() const { return m_document.page(); }
    const BrowserObject& documentObject() const { return m_document; }

    // Runs script in page and returns its value as text; empty when the page is gone, the script
    // fails, or no answer came within the limit.
    static QString evaluate(QWebEnginePage* page, const QString& script, int limitMs = kReadLimitMs);

private:
    BrowserObject m_document;
};

} // namespace kestrova::ui

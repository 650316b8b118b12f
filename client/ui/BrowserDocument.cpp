// Several operations are named after members that only Internet Explorer's document model had;
// here they use the standard DOM instead: script runs as the page's own JavaScript (a language
// other than JScript/JavaScript, VBScript included, runs nothing); fireEvent dispatches a new
// event of that type ("onclick" → "click") rather than taking an event object; the selection's
// text, HTML and pasting go through the Selection and Range interfaces; "all.tags" is
// getElementsByTagName; navigate is location.assign; a document's file size is the body size its
// navigation timing entry reports for an http(s) response (what Content-Length announces), its
// last-modified date is document.lastModified (the response's Last-Modified), and its creation
// date is always empty, as no standard member holds one; a pop-up is a window of our own
// (BrowserPopup) instead of createPopup.
#include "BrowserDocument.h"

#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cmath>
#include <cstdio>

namespace kestrova::ui {
namespace {

QString lit(const Text& text)
{
    return scriptLiteral(text);
}

QString num(int n)
{
    return QString::number(n);
}

QString flag(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// Runs body with `d` the document the reference names (or the document of the window it names);
// invalid when there is none.
QVariant onDocument(const BrowserObject& document, const QString& body)
{
    if (document.isEmpty())
        return {};
    return runPageScript(
        document.page(),
        QStringLiteral("var d = K.doc(%1); if (!d) return null;\n").arg(document.expression()) + body);
}

BrowserObject objectOnDocument(const BrowserObject& document, const QString& body)
{
    if (document.isEmpty())
        return {};
    return runPageScriptForObject(
        document.page(),
        QStringLiteral("var d = K.doc(%1); if (!d) return null;\n").arg(document.expression()) + body);
}

// Runs body with `e` the element; invalid when there is none.
QVariant onElement(const BrowserElement& element, const QString& body)
{
    if (element.isEmpty())
        return {};
    return runPageScript(element.page(),
                         QStringLiteral("var e = %1; if (!e) return null;\n").arg(element.expression()) +
                             body);
}

Text textOf(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? fromQt(value.toString()) : Text();
}

bool isTrue(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

QString documentTextOf(const BrowserObject& document, const Text& name)
{
    return onDocument(document,
                      QStringLiteral("var n = %1, l = n.toLowerCase();\n"
                                     "if (l === 'outerhtml' || l === 'innertext') {\n"
                                     "  var r = d.documentElement; if (!r) return '';\n"
                                     "  return K.text(l === 'outerhtml' ? r.outerHTML : r.innerText);\n"
                                     "}\n"
                                     "return K.value(d[K.member(d, n)]);")
                          .arg(lit(name)))
        .toString();
}

// Runs code as the document's own script: on the view's main document through the engine, in
// a frame's document as a script element of that document.
void runAsPageScript(const BrowserObject& document, const QString& code)
{
    if (document.isEmpty())
        return;
    if (document.isMainDocument()) {
        runInMainWorld(document.page(), code);
        return;
    }
    onDocument(document,
               QStringLiteral("var s = d.createElement('script'); s.text = %1;\n"
                              "(d.head || d.documentElement).appendChild(s); s.remove(); return true;")
                   .arg(scriptLiteral(code)));
}

BrowserObject documentOfWindow(QWidget* window)
{
    QPointer<QWebEnginePage> page;
    if (!BrowserDocument::documentFromWindow(window, page))
        return {};
    return BrowserObject::mainDocument(page);
}

Text documentMember(const BrowserObject& document, const QString& expression)
{
    return textOf(onDocument(document, QStringLiteral("return K.text(%1);").arg(expression)));
}

int absoluteOffset(const BrowserElement& element, const QString& member)
{
    const QVariant sum =
        onElement(element, QStringLiteral("var s = 0;\n"
                                          "for (var p = e; p; p = p.offsetParent) s += p.%1 || 0;\n"
                                          "return s;")
                               .arg(member));
    return static_cast<int>(std::lround(sum.toDouble()));
}

bool setElementMember(const BrowserElement& element, const QString& member, const Text& text)
{
    return isTrue(onElement(element, QStringLiteral("e.%1 = %2; return true;").arg(member, lit(text))));
}

Text elementMember(const BrowserElement& element, const QString& member)
{
    return textOf(onElement(element, QStringLiteral("return K.text(e.%1);").arg(member)));
}

void collectViews(QWidget* window, std::vector<QWebEngineView*>& views)
{
    for (QObject* child : window->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget)
            continue;
        if (auto* view = qobject_cast<QWebEngineView*>(widget))
            views.push_back(view);
        collectViews(widget, views);
    }
}

} // namespace

bool BrowserDocument::attachToWindow(QWebEnginePage* document, QWidget* window)
{
    if (document) {
        m_document = BrowserObject::mainDocument(document);
        return true;
    }
    if (window) {
        m_document = documentOfWindow(window);
        return !m_document.isEmpty();
    }
    return false;
}

bool BrowserDocument::attachToWindow(const BrowserObject& document)
{
    m_document = document;
    return !m_document.isEmpty();
}

bool BrowserDocument::documentFromWindow(QWidget* window, QPointer<QWebEnginePage>& document)
{
    document = nullptr;
    auto* view = qobject_cast<QWebEngineView*>(window);
    if (!view)
        view = findBrowserServerWindow(window);
    if (!view || !view->page())
        return false;
    document = view->page();
    return true;
}

QWebEngineView* BrowserDocument::findBrowserServerWindow(QWidget* window)
{
    if (!window)
        return nullptr;
    for (QObject* child : window->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget)
            continue;
        if (auto* view = qobject_cast<QWebEngineView*>(widget))
            return view;
        if (QWebEngineView* deeper = findBrowserServerWindow(widget))
            return deeper;
    }
    return nullptr;
}

Text BrowserDocument::documentText(const Text& name) const
{
    return fromQt(documentTextOf(m_document, name));
}

bool BrowserDocument::clickLink(const Text& text, int mode, bool exact) const
{
    return isTrue(onDocument(
        m_document, QStringLiteral("var e = K.pick(d, %1, %2, %3, true); return e ? K.click(e) : false;")
                        .arg(lit(text), num(mode), flag(exact))));
}

bool BrowserDocument::clickInput(const Text& text, int mode, bool exact) const
{
    return isTrue(onDocument(
        m_document, QStringLiteral("var e = K.pick(d, %1, %2, %3, false); return e ? K.click(e) : false;")
                        .arg(lit(text), num(mode), flag(exact))));
}

bool BrowserDocument::setFieldValue(const Text& text, bool byId, const Text& value) const
{
    return isTrue(onDocument(m_document, QStringLiteral("var e = K.find(d, %1, %2); if (!e) return false;\n"
                                                        "e.value = %3; return true;")
                                             .arg(lit(text), flag(byId), lit(value))));
}

Text BrowserDocument::fieldValue(const Text& text, bool byId) const
{
    return textOf(
        onDocument(m_document, QStringLiteral("var e = K.find(d, %1, %2); return e ? K.text(e.value) : '';")
                                   .arg(lit(text), flag(byId))));
}

void BrowserDocument::silenceDialogs() const
{
    runAsPageScript(m_document, QStringLiteral("window.alert = function () { return; };"
                                               "window.confirm = function () { return; };"
                                               "window.prompt = function () { return; };"
                                               "window.showModalDialog = function () { return; };"));
}

bool BrowserDocument::collectBrowserServerWindows(QWidget* window, std::vector<QWebEngineView*>& views)
{
    if (window)
        collectViews(window, views);
    return !views.empty();
}

void BrowserDocument::openWithShell(const Text& text)
{
    const QString input = toQt(text).trimmed();
    if (input.isEmpty())
        return;
    // An address stays as it is; a path (or a name of a file in the working folder) becomes the
    // file's address; a bare host name becomes an http address.
    const QUrl url = QUrl::fromUserInput(input, QDir::currentPath());
    if (url.isValid())
        platform().openUrl(fromQt(url.toString(QUrl::FullyEncoded)));
}

Text BrowserDocument::selectionText(int flagValue) const
{
    return textOf(
        onDocument(m_document, QStringLiteral("var w = d.defaultView, s = w && w.getSelection();\n"
                                              "if (!s || s.rangeCount === 0) return '';\n"
                                              "var r = s.getRangeAt(0);\n"
                                              "if (%1 <= 0) return r.toString();\n"
                                              "var box = d.createElement('div');\n"
                                              "box.appendChild(r.cloneContents()); return box.innerHTML;")
                                   .arg(num(flagValue))));
}

bool BrowserDocument::pasteHtml(const Text& html) const
{
    // Parsed in a template, as markup set on a live page is: its scripts do not run.
    return isTrue(onDocument(
        m_document, QStringLiteral("var w = d.defaultView, s = w && w.getSelection();\n"
                                   "if (!s || s.rangeCount === 0) return false;\n"
                                   "var r = s.getRangeAt(0), t = d.createElement('template');\n"
                                   "t.innerHTML = %1;\n"
                                   "r.deleteContents(); r.insertNode(t.content); r.collapse(false);\n"
                                   "s.removeAllRanges(); s.addRange(r); return true;")
                        .arg(lit(html))));
}

CheckGroup BrowserDocument::checkGroup(const Text& name) const
{
    CheckGroup group;
    group.setCollection(objectOnDocument(
        m_document, QStringLiteral("return K.put(d.getElementsByName(%1));").arg(lit(name))));
    return group;
}

RadioGroup BrowserDocument::radioGroup(const Text& name) const
{
    RadioGroup group;
    group.setCollection(objectOnDocument(
        m_document, QStringLiteral("return K.put(d.getElementsByName(%1));").arg(lit(name))));
    return group;
}

SelectList BrowserDocument::selectList(const Text& text, int mode) const
{
    SelectList list;
    list.setSelect(objectOnDocument(
        m_document, QStringLiteral("if (!d.body) return null;\n"
                                   "return K.put(K.choose(d.body.getElementsByTagName('select'), "
                                   "%1, %2, true));")
                        .arg(lit(text), num(mode))));
    return list;
}

BrowserElement BrowserDocument::getElement(const Text& text, bool byId) const
{
    return objectOnDocument(m_document,
                            QStringLiteral("return K.put(K.find(d, %1, %2));").arg(lit(text), flag(byId)));
}

BrowserElement BrowserDocument::elementAt(int x, int y) const
{
    return objectOnDocument(m_document,
                            QStringLiteral("return K.put(d.elementFromPoint(%1, %2));").arg(num(x), num(y)));
}

Text BrowserDocument::elementInnerHtml(const BrowserElement& element)
{
    return elementMember(element, QStringLiteral("innerHTML"));
}

Text BrowserDocument::elementInnerText(const BrowserElement& element)
{
    return elementMember(element, QStringLiteral("innerText"));
}

Text BrowserDocument::elementOuterHtml(const BrowserElement& element)
{
    return elementMember(element, QStringLiteral("outerHTML"));
}

Text BrowserDocument::elementOuterText(const BrowserElement& element)
{
    return elementMember(element, QStringLiteral("outerText"));
}

int BrowserDocument::frameCount() const
{
    return onDocument(m_document, QStringLiteral("var w = d.defaultView; return w ? w.frames.length : 0;"))
        .toInt();
}

BrowserFrame BrowserDocument::findFrame(const Text& text, int mode) const
{
    // By position the page's frames as the window counts them; by name or id the frame elements.
    return objectOnDocument(
        m_document, QStringLiteral("var w = d.defaultView; if (!w) return null;\n"
                                   "if (%2 === 2) return K.put(K.at(w.frames, K.number(%1) - 1));\n"
                                   "var f = K.choose(d.querySelectorAll('iframe, frame'), %1, %2, true);\n"
                                   "return K.put(f ? f.contentWindow : null);")
                        .arg(lit(text), num(mode)));
}

BrowserObject BrowserDocument::frameDocument(const Text& text, int mode) const
{
    const BrowserFrame frame = findFrame(text, mode);
    if (frame.isEmpty())
        return {};
    return runPageScriptForObject(frame.page(),
                                  QStringLiteral("return K.put(K.doc(%1));").arg(frame.expression()));
}

bool BrowserDocument::navigateTo(const Text& address) const
{
    return isTrue(
        onDocument(m_document, QStringLiteral("var w = d.defaultView; if (!w) return false;\n"
                                              "w.location.assign(new URL(%1, d.baseURI).href); return true;")
                                   .arg(lit(address))));
}

bool BrowserDocument::writeDocument(const Text& html) const
{
    return isTrue(onDocument(
        m_document, QStringLiteral("d.open(); d.write(%1); d.close(); return true;").arg(lit(html))));
}

void BrowserDocument::runScript(const Text& code, const Text& language) const
{
    const QString name = toQt(language).trimmed().toLower();
    if (name != QStringLiteral("jscript") && name != QStringLiteral("javascript"))
        return;
    runAsPageScript(m_document, toQt(code));
}

bool BrowserDocument::fireEvent(const BrowserElement& element, const Text& eventName)
{
    return isTrue(onElement(
        element,
        QStringLiteral(
            "var type = %1.toLowerCase(); if (type.indexOf('on') === 0) type = type.slice(2);\n"
            "if (!type) return false;\n"
            "var init = { bubbles: true, cancelable: true }, ev;\n"
            "if (/^(click|dblclick|contextmenu|mouse[a-z]+)$/.test(type)) ev = new MouseEvent(type, init);\n"
            "else if (/^key[a-z]+$/.test(type)) ev = new KeyboardEvent(type, init);\n"
            "else if (type === 'focus' || type === 'blur') ev = new FocusEvent(type);\n"
            "else ev = new Event(type, init);\n"
            "return e.dispatchEvent(ev);")
            .arg(lit(eventName))));
}

bool BrowserDocument::setElementInnerHtml(const BrowserElement& element, const Text& text)
{
    return setElementMember(element, QStringLiteral("innerHTML"), text);
}

bool BrowserDocument::setElementInnerText(const BrowserElement& element, const Text& text)
{
    return setElementMember(element, QStringLiteral("innerText"), text);
}

bool BrowserDocument::setElementOuterHtml(const BrowserElement& element, const Text& text)
{
    return setElementMember(element, QStringLiteral("outerHTML"), text);
}

bool BrowserDocument::setElementOuterText(const BrowserElement& element, const Text& text)
{
    return setElementMember(element, QStringLiteral("outerText"), text);
}

bool BrowserDocument::focusElement(const BrowserElement& element)
{
    return isTrue(onElement(element, QStringLiteral("e.focus(); return true;")));
}

bool BrowserDocument::showElement(const BrowserElement& element, bool show)
{
    return isTrue(onElement(element, QStringLiteral("if (K.text(e.tagName).toLowerCase() !== 'input')\n"
                                                    "  e.style.display = %1 ? 'block' : 'none';\n"
                                                    "else e.type = %1 ? 'text' : 'hidden';\n"
                                                    "return true;")
                                         .arg(flag(show))));
}

Text BrowserDocument::documentProperty(const Text& name, const Text& argument) const
{
    return textOf(onDocument(m_document, QStringLiteral("var v = d[K.member(d, %1)];\n"
                                                        "if (typeof v === 'function') v = v.call(d, %2);\n"
                                                        "return K.value(v);")
                                             .arg(lit(name), lit(argument))));
}

BrowserForm BrowserDocument::findForm(const Text& text, int mode) const
{
    return objectOnDocument(
        m_document,
        QStringLiteral("return K.put(K.choose(d.forms, %1, %2, false));").arg(lit(text), num(mode)));
}

bool BrowserDocument::submitForm(const Text& text, int mode) const
{
    // The form's own submit, even when one of its fields is called "submit".
    return isTrue(onDocument(
        m_document, QStringLiteral("var f = K.choose(d.forms, %1, %2, false); if (!f) return false;\n"
                                   "HTMLFormElement.prototype.submit.call(f); return true;")
                        .arg(lit(text), num(mode))));
}

BrowserPopup BrowserDocument::showPopup(int x, int y, int width, int height, const Text& html,
                                        std::uint32_t background, int borderWidth, std::uint32_t borderColour,
                                        const BrowserElement& element) const
{
    const QPointer<QWebEnginePage> page = m_document.page();
    if (!page)
        return {};
    QPoint origin;
    if (!element.isEmpty()) {
        // The element's corner in its page's view, through the frames it sits in, in CSS pixels.
        const QVariantList corner =
            onElement(element,
                      QStringLiteral("var r = e.getBoundingClientRect(), x = r.left, y = r.top;\n"
                                     "for (var w = e.ownerDocument.defaultView; w && w !== window;) {\n"
                                     "  var f = w.frameElement; if (!f) return null;\n"
                                     "  var b = f.getBoundingClientRect();\n"
                                     "  x += b.left + f.clientLeft; y += b.top + f.clientTop;\n"
                                     "  w = f.ownerDocument.defaultView;\n"
                                     "}\n"
                                     "return [x, y];"))
                .toList();
        QWebEngineView* view = element.page() ? QWebEngineView::forPage(element.page()) : nullptr;
        if (corner.size() != 2 || !view)
            return {};
        const double zoom = element.page()->zoomFactor();
        origin = view->mapToGlobal(QPoint(static_cast<int>(std::lround(corner[0].toDouble() * zoom)),
                                          static_cast<int>(std::lround(corner[1].toDouble() * zoom))));
    }
    if (!page)
        return {}; // it went while the element was read
    const QRect rect(origin + QPoint(x, y), QSize(std::max(width, 0), std::max(height, 0)));
    return BrowserPopup(rect, html, PopupLook{background, borderWidth, borderColour}, page->url());
}

void BrowserDocument::hidePopup(BrowserPopup& popup)
{
    popup.hide();
}

Text BrowserDocument::colourHex(std::uint32_t value)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02X%02X%02X", static_cast<unsigned>(value & 0xFF),
                  static_cast<unsigned>((value >> 8) & 0xFF), static_cast<unsigned>((value >> 16) & 0xFF));
    return digits;
}

BrowserCollection BrowserDocument::elementsByTag(const Text& tag) const
{
    return objectOnDocument(m_document,
                            QStringLiteral("return K.put(d.getElementsByTagName(%1));").arg(lit(tag)));
}

int BrowserDocument::absoluteLeft(const BrowserElement& element)
{
    return absoluteOffset(element, QStringLiteral("offsetLeft"));
}

int BrowserDocument::absoluteTop(const BrowserElement& element)
{
    return absoluteOffset(element, QStringLiteral("offsetTop"));
}

bool BrowserDocument::fillFrameFields(QWidget* window, int frame, const Text& id1, const Text& value1,
                                      const Text& id2, const Text& value2)
{
    return fillFrameFields(documentOfWindow(window), frame, id1, value1, id2, value2);
}

bool BrowserDocument::fillFrameFields(const BrowserObject& document, int frame, const Text& id1,
                                      const Text& value1, const Text& id2, const Text& value2)
{
    return isTrue(onDocument(document, QStringLiteral("var f = K.frameDoc(d, %1); if (!f) return false;\n"
                                                      "var a = f.getElementById(%2); if (a) a.value = %3;\n"
                                                      "var b = f.getElementById(%4); if (b) b.value = %5;\n"
                                                      "return true;")
                                           .arg(num(frame), lit(id1), lit(value1), lit(id2), lit(value2))));
}

bool BrowserDocument::setFrameBodyText(QWidget* window, int frame, const Text& text)
{
    return setFrameBodyText(documentOfWindow(window), frame, text);
}

bool BrowserDocument::setFrameBodyText(const BrowserObject& document, int frame, const Text& text)
{
    return isTrue(
        onDocument(document, QStringLiteral("var f = K.frameDoc(d, %1); if (!f || !f.body) return false;\n"
                                            "f.body.innerText = %2; return true;")
                                 .arg(num(frame), lit(text))));
}

BrowserObject BrowserDocument::frameDocumentAt(const BrowserObject& document, int n)
{
    return objectOnDocument(document, QStringLiteral("return K.put(K.frameDoc(d, %1));").arg(num(n)));
}

Text BrowserDocument::documentHtml(const BrowserObject& document)
{
    return fromQt(documentTextOf(document, "outerHTML"));
}

Text BrowserDocument::documentTitle(const BrowserObject& document)
{
    return documentMember(document, QStringLiteral("d.title"));
}

Text BrowserDocument::documentDomain(const BrowserObject& document)
{
    return documentMember(document, QStringLiteral("d.domain"));
}

Text BrowserDocument::documentLocation(const BrowserObject& document)
{
    return documentMember(document, QStringLiteral("d.location ? d.location.href : d.URL"));
}

Text BrowserDocument::documentCharset(const BrowserObject& document)
{
    return documentMember(document, QStringLiteral("d.characterSet"));
}

Text BrowserDocument::documentFileSize(const BrowserObject& document)
{
    return textOf(
        onDocument(document, QStringLiteral("var w = d.defaultView; if (!w || !w.performance) return '';\n"
                                            "var n = w.performance.getEntriesByType('navigation')[0];\n"
                                            "if (!n || !/^https?:/i.test(n.name)) return '';\n"
                                            "return String(n.encodedBodySize);")));
}

Text BrowserDocument::documentFileCreatedDate(const BrowserObject&)
{
    return {};
}

Text BrowserDocument::documentLastModified(const BrowserObject& document)
{
    return documentMember(document, QStringLiteral("d.lastModified"));
}

bool BrowserDocument::clickFirstByName(const BrowserObject& document, const Text& name)
{
    return isTrue(onDocument(
        document,
        QStringLiteral("var e = K.find(d, %1, false); return e ? K.click(e) : false;").arg(lit(name))));
}

bool BrowserDocument::clickById(const BrowserObject& document, const Text& id)
{
    return isTrue(onDocument(
        document,
        QStringLiteral("var e = K.find(d, %1, true); return e ? K.click(e) : false;").arg(lit(id))));
}

bool BrowserDocument::clickButtonByValue(const BrowserObject& document, const Text& text)
{
    return isTrue(onDocument(
        document, QStringLiteral("var list = d.getElementsByTagName('INPUT');\n"
                                 "for (var i = 0; i < list.length; ++i) {\n"
                                 "  var type = K.text(list[i].type).toLowerCase();\n"
                                 "  if ((type === 'submit' || type === 'button' || type === 'reset')\n"
                                 "      && K.text(list[i].value) === %1) return K.click(list[i]);\n"
                                 "}\n"
                                 "return false;")
                      .arg(lit(text))));
}

bool BrowserDocument::clickImageInput(const BrowserObject& document, int n)
{
    return isTrue(onDocument(
        document, QStringLiteral("var list = d.getElementsByTagName('INPUT'), count = 0;\n"
                                 "for (var i = 0; i < list.length; ++i)\n"
                                 "  if (K.text(list[i].type).toLowerCase() === 'image' && ++count === %1)\n"
                                 "    return K.click(list[i]);\n"
                                 "return false;")
                      .arg(num(n))));
}

bool BrowserDocument::clickImageBySource(const BrowserObject& document, const Text& text)
{
    return isTrue(onDocument(
        document, QStringLiteral("var list = d.getElementsByTagName('INPUT');\n"
                                 "for (var i = 0; i < list.length; ++i)\n"
                                 "  if (K.text(list[i].type).toLowerCase() === 'image'\n"
                                 "      && K.address(list[i], 'src', %1, false)) return K.click(list[i]);\n"
                                 "return false;")
                      .arg(lit(text))));
}

void BrowserDocument::waitUntilLoaded(QWidget* window, int limitMs, bool limitFlag)
{
    QPointer<QWebEnginePage> page;
    if (!documentFromWindow(window, page))
        return;
    // Elapsed time, not a count of steps: the reads themselves take time too.
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        pauseWithEvents(10);
        if (!page)
            return; // the view went while events were processed
        // The document there is complete and the page is not on its way to another one.
        const QVariant state = runInOwnWorld(page, QStringLiteral("document.readyState"));
        if (!page)
            return;
        if (state.toString() == QStringLiteral("complete") && !page->isLoading())
            return;
        if (!state.isValid() && !page->isLoading())
            return; // no document answers and none is coming
        if (limitFlag && elapsed.elapsed() >= limitMs)
            return;
    }
}

bool BrowserDocument::setTagItemText(const Text& tag, int index, const Text& text) const
{
    return isTrue(onDocument(
        m_document, QStringLiteral("var e = K.at(d.getElementsByTagName(%1), %2); if (!e) return false;\n"
                                   "e.innerText = %3; return true;")
                        .arg(lit(tag), num(index), lit(text))));
}

bool BrowserDocument::clickTagItem(const Text& tag, int index) const
{
    return isTrue(onDocument(
        m_document,
        QStringLiteral("var e = K.at(d.getElementsByTagName(%1), %2); return e ? K.click(e) : false;")
            .arg(lit(tag), num(index))));
}

Text BrowserDocument::frameHtml(QWidget* window, int n)
{
    // Locals throughout: a handler that runs while a read waits may attach this object elsewhere.
    const BrowserObject top = documentOfWindow(window);
    const BrowserObject frame = frameDocumentAt(top, n);
    m_document = frame;
    return fromQt(documentTextOf(frame, "outerHTML"));
}

Text BrowserDocument::windowText(QWidget* window)
{
    attachToWindow(nullptr, window);
    const BrowserObject document = m_document;
    return fromQt(documentTextOf(document, "innerText"));
}

bool BrowserDocument::waitForText(QWidget* window, const Text& text, int delayMs)
{
    if (window)
        attachToWindow(nullptr, window);
    // The document asked about, held here: handlers run during the pauses and may re-attach or
    // release this object.
    const BrowserObject document = m_document;
    const QString wanted = toQt(text);
    const int pause = delayMs > 0 ? delayMs : kDefaultTextDelayMs;
    constexpr int kTries = 10;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        if (document.isEmpty())
            return false; // nothing attached, or its page went
        if (documentTextOf(document, "innerText").contains(wanted))
            return true;
        if (attempt < kTries)
            pauseWithEvents(pause);
    }
    return false;
}

bool BrowserDocument::clickDiv(int index) const
{
    return clickTagItem("Div", index);
}

BrowserElement BrowserDocument::divAt(int index) const
{
    return objectOnDocument(
        m_document, QStringLiteral("return K.put(K.at(d.getElementsByTagName('Div'), %1));").arg(num(index)));
}

void BrowserDocument::pauseWithEvents(int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms) {
        processEvents();
        QThread::msleep(1);
    }
}

QString BrowserDocument::evaluate(QWebEnginePage* page, const QString& script, int limitMs)
{
    return runInOwnWorld(page, script, limitMs).toString();
}

} // namespace kestrova::ui

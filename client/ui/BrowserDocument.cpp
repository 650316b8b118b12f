#include "BrowserDocument.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <memory>

namespace kestrova::ui {
namespace {

// text as a script string literal.
QString scriptString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

bool BrowserDocument::attachToWindow(QWebEnginePage* document, QWidget* window)
{
    if (document) {
        m_document = document;
        return true;
    }
    if (window) {
        QPointer<QWebEnginePage> found;
        const bool ok = documentFromWindow(window, found);
        m_document = found;
        return ok;
    }
    return false;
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

QString BrowserDocument::evaluate(QWebEnginePage* page, const QString& script, int limitMs)
{
    if (!page)
        return {};
    // The answer may come after this call has given up; it then lands in the shared state only.
    struct Answer
    {
        bool done = false;
        QString value;
        QEventLoop* loop = nullptr;
    };
    auto answer = std::make_shared<Answer>();
    QEventLoop loop;
    answer->loop = &loop;
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [answer](const QVariant& result) {
        answer->done = true;
        answer->value = result.toString();
        if (answer->loop)
            answer->loop->quit();
    });
    if (!answer->done) {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
        limit.start(limitMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    answer->loop = nullptr;
    return answer->done ? answer->value : QString();
}

BrowserElement BrowserDocument::getElement(const Text& text, bool byId) const
{
    if (!m_document)
        return {};
    const QString name = scriptString(toQt(text));
    const QString locator = byId ? QStringLiteral("document.getElementById(%1)").arg(name)
                                 : QStringLiteral("document.getElementsByName(%1)[0]").arg(name);
    const QString found =
        evaluate(m_document, QStringLiteral("(function(){return (%1) ? 'yes' : 'no';})()").arg(locator));
    if (found != QStringLiteral("yes"))
        return {};
    return BrowserElement(m_document, locator);
}

Text BrowserDocument::elementInnerText(const BrowserElement& element)
{
    if (element.isEmpty())
        return {};
    return fromQt(evaluate(element.page(),
                           QStringLiteral("(function(){var e=%1;return e ? String(e.innerText) : '';})()")
                               .arg(element.locator())));
}

bool BrowserDocument::clickInput(const Text& text, int mode, bool exact) const
{
    if (!m_document)
        return false;
    if (mode == 0 || mode == 1) {
        const BrowserElement element = getElement(text, mode == 1);
        if (element.isEmpty())
            return false;
        return evaluate(m_document,
                        QStringLiteral("(function(){var e=%1;if(!e)return 'no';e.click();return 'yes';})()")
                            .arg(element.locator())) == QStringLiteral("yes");
    }
    if (mode < 2 || mode > 4)
        return false;
    // One script walks the candidates as the mode says and clicks the one it finds.
    const QString script =
        QStringLiteral(
            "(function(text, mode, exact){"
            "var inputs = document.getElementsByTagName('input');"
            "var buttons = {submit:1, button:1, reset:1, image:1};"
            "function same(v){ v = v == null ? '' : String(v);"
            "  if (exact) return v === text;"
            "  if (text === '') return v !== '';"
            "  return v.toLowerCase().indexOf(text.toLowerCase()) >= 0; }"
            "var count = 0, wanted = parseInt(text, 10);"
            "for (var i = 0; i < inputs.length; ++i) {"
            "  var e = inputs[i], type = String(e.type || '').toLowerCase();"
            "  if (mode == 2 && buttons[type] && ++count === wanted) { e.click(); return 'yes'; }"
            "  if (mode == 3 && buttons[type] && same(e.value)) { e.click(); return 'yes'; }"
            "  if (mode == 4 && type == 'image' && same(e.getAttribute('src'))) { e.click(); return 'yes'; }"
            "}"
            "return 'no';})(%1, %2, %3)")
            .arg(scriptString(toQt(text)))
            .arg(mode)
            .arg(exact ? QStringLiteral("true") : QStringLiteral("false"));
    return evaluate(m_document, script) == QStringLiteral("yes");
}

} // namespace kestrova::ui

/*
 * Builds a frameless tool-tip window, which takes no focus, whose only child is a web view on the
 * shared profile. The look becomes CSS on an empty page loaded against the caller's base address,
 * and the HTML is put into its body by script once that page has loaded. BrowserPopup owns the
 * window through a unique pointer; hide, isVisible and page all go through it and do nothing, or
 * give false or null, when it is empty.
 */
#include "BrowserPopup.h"

#include "BrowserObject.h"
#include "BrowserView.h"

#include <QResizeEvent>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>

namespace kestrova::ui {
namespace {

// The low byte becomes the first hex pair, then the next two bytes, so 0x0000FF gives "#ff0000";
// arg pads each pair to two digits with '0'.
QString cssColour(std::uint32_t value)
{
    return QStringLiteral("#%1%2%3")
        .arg(value & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((value >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((value >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

class PopupWindow final : public QWidget
{
public:
    // Tool-tip, frameless and no-focus flags together with WA_ShowWithoutActivating let the pop-up
    // appear without taking the focus from the window beneath it.
    PopupWindow(const Text& html, const PopupLook& look, const QUrl& baseUrl)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    {
        setObjectName(QStringLiteral("browserPopup"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        m_view = new QWebEngineView(this);
        m_view->setObjectName(QStringLiteral("browserPopupView"));
        m_view->setFocusPolicy(Qt::NoFocus);
        m_view->setContextMenuPolicy(Qt::NoContextMenu);
        // The page is parented to the view, so it is destroyed with the view and the window.
        auto* page = new QWebEnginePage(sharedProfile(), m_view);
        m_view->setPage(page);

        // The body carries the look; the HTML goes in as its innerHTML once the body is there, so
        // it is treated as markup set on a live page is (its scripts do not run).
        const QString skeleton =
            QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
                           "html,body{margin:0;height:100%;overflow:hidden}"
                           "body{box-sizing:border-box;background-color:%1;border:%2px solid %3}"
                           "</style></head><body></body></html>")
                .arg(cssColour(look.background), QString::number(std::max(look.borderWidth, 0)),
                     cssColour(look.borderColour));
        const QString content = toQt(html);
        // The flag is shared by copies of the lambda and lets the body be filled on the first
        // successful load only; a later loadFinished leaves it alone.
        auto filled = std::make_shared<bool>(false);
        connect(page, &QWebEnginePage::loadFinished, this, [page, content, filled](bool ok) {
            if (!ok || *filled)
                return;
            *filled = true;
            page->runJavaScript(QStringLiteral("document.body.innerHTML = %1;").arg(scriptLiteral(content)),
                                QWebEngineScript::ApplicationWorld);
        });
        // Loading against baseUrl is what lets relative links and pictures in the injected HTML
        // resolve.
        page->setHtml(skeleton, baseUrl);
    }

    QWebEnginePage* page() const { return m_view->page(); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The web view has no layout, so it is resized by hand to cover the whole window.
        m_view->setGeometry(rect());
        QWidget::resizeEvent(event);
    }

private:
    QWebEngineView* m_view = nullptr;
};

} // namespace

BrowserPopup::BrowserPopup(const QRect& rect, const Text& html, const PopupLook& look, const QUrl& baseUrl)
    : m_window(std::make_unique<PopupWindow>(html, look, baseUrl))
{
    m_window->setGeometry(rect);
    m_window->show();
}

void BrowserPopup::hide()
{
    if (m_window)
        m_window->hide();
}

bool BrowserPopup::isVisible() const
{
    return m_window && m_window->isVisible();
}

QWebEnginePage* BrowserPopup::page() const
{
    // The static_cast holds because the only constructor that fills m_window makes a PopupWindow.
    return m_window ? static_cast<PopupWindow*>(m_window.get())->page() : nullptr;
}

} // namespace kestrova::ui

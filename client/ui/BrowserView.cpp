#include "BrowserView.h"

#include "FlashContent.h"
#include "Platform.h"

#include <QCoreApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <fstream>
#include <iterator>
#include <net/HttpClient.h>
#include <utility>

namespace kestrova::ui {
namespace {

int g_viewsCreated = 0;
const char kBlank[] = "about:blank";

std::string& navigationSoundPath()
{
    static std::string path;
    return path;
}

// Plays the navigation click, read afresh each time so a changed file is heard at once.
void playNavigationSound()
{
    const std::string& path = navigationSoundPath();
    if (path.empty())
        return;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bytes.empty())
        platform().playWav(bytes);
}

// A page that can answer the page's script dialogs itself instead of opening a modal box.
class QuietPage final : public QWebEnginePage
{
public:
    QuietPage(QWebEngineProfile* profile, QObject* parent, const bool& silent)
        : QWebEnginePage(profile, parent), m_silent(silent)
    {}

protected:
    void javaScriptAlert(const QUrl& origin, const QString& message) override
    {
        if (!m_silent)
            QWebEnginePage::javaScriptAlert(origin, message);
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override
    {
        return m_silent ? false : QWebEnginePage::javaScriptConfirm(origin, message);
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                          QString* result) override
    {
        return m_silent ? false : QWebEnginePage::javaScriptPrompt(origin, message, defaultValue, result);
    }

private:
    const bool& m_silent;
};

// The document's content type and the first characters of its first text: a flash file sent as
// text starts with its signature there. Read in a world of its own, out of the page's reach.
const QString kFirstTextScript = QStringLiteral(
    "(function () {"
    "  var walker = document.createTreeWalker(document.documentElement || document, NodeFilter.SHOW_TEXT);"
    "  var first = walker.nextNode();"
    "  return [String(document.contentType), first ? first.nodeValue.substring(0, 4) : ''];"
    "})()");

bool fetchable(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

} // namespace

void prepareWebEngineEnvironment(const std::string& gateway)
{
    setEngineEnvironment(gateway);
    // The flash player's scheme, like the flags, must be known before the engine starts.
    registerFlashScheme();
}

void setNavigationSound(const std::string& path)
{
    navigationSoundPath() = path;
}

const std::string& navigationSound()
{
    return navigationSoundPath();
}

QWebEngineProfile* sharedProfile()
{
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile(QStringLiteral("kestrova"), QCoreApplication::instance());
        p->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        // Speech and music pages start playing by themselves, with no click in the page.
        p->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        installFlashPlayer(p);
        return p;
    }();
    return profile;
}

int engineViewsCreated()
{
    return g_viewsCreated;
}

BrowserView::BrowserView(QWidget* parent, const char* name, int x, int y, int w, int h, const Text& address)
    : Control(parent, name, x, y, w, h)
{
    m_address = address.empty() ? Text(kBlank) : address;
    if (m_address != kBlank)
        setAddress(m_address);
}

QWebEngineView* BrowserView::engineView()
{
    if (m_view)
        return m_view;
    ++g_viewsCreated;
    m_view = new QWebEngineView(this);
    m_view->setObjectName(objectName() + QStringLiteral("_engine"));
    auto* quietPage = new QuietPage(sharedProfile(), m_view, m_silent);
    m_view->setPage(quietPage);
    m_view->setGeometry(rect());
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->show();
    // Every navigation the page starts, by the program or by the page itself, clicks; the player
    // taking over from a flash address does not click a second time.
    connect(quietPage, &QWebEnginePage::loadStarted, this, [this] {
        ++m_navigation;
        if (!std::exchange(m_enteringPlayer, false))
            playNavigationSound();
    });
    connect(quietPage, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok)
            lookForFlashText();
    });
    // What the engine cannot show it offers as a download: never saved, but it may be a flash file.
    connect(sharedProfile(), &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest* download) {
                if (!m_view || download->page() != m_view->page())
                    return;
                download->cancel();
                fetchIfFlash(download->url());
            });
    connect(quietPage, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                const Text url = fromQt(request.requestedUrl().toString());
                // Not opening the request refuses it: the engine then shows no new window.
                if (onNewWindow && onNewWindow(url))
                    platform().openUrl(url);
            });
    return m_view;
}

QWebEnginePage* BrowserView::page()
{
    return engineView()->page();
}

Text BrowserView::address() const
{
    if (!m_view)
        return m_address;
    const QUrl url = m_view->url();
    if (isFlashPlayerUrl(url))
        return m_flashAddress;
    return url.isEmpty() ? m_address : fromQt(url.toString());
}

void BrowserView::setAddress(const Text& address)
{
    ++m_navigation;
    m_clip = FlashClip(); // a clip still playing has been read whole; its bytes go
    m_address = address.empty() ? Text(kBlank) : address;
    if (!m_view && m_address == kBlank)
        return; // nothing shown yet, nothing to empty
    engineView()->setUrl(QUrl(toQt(m_address)));
}

bool BrowserView::showsFlash() const
{
    return m_view && isFlashPlayerUrl(m_view->url());
}

void BrowserView::lookForFlashText()
{
    const QUrl url = m_view->url();
    if (!fetchable(url))
        return; // the player itself, blank pages, data: addresses
    QPointer<BrowserView> self(this);
    const std::uint64_t navigation = m_navigation;
    m_view->page()->runJavaScript(kFirstTextScript, QWebEngineScript::ApplicationWorld,
                                  [self, navigation, url](const QVariant& result) {
                                      if (!self || self->m_navigation != navigation)
                                          return;
                                      const QStringList found = result.toStringList();
                                      if (found.size() != 2 || !found[0].startsWith(QLatin1String("text/")))
                                          return;
                                      std::string first;
                                      for (const QChar c : found[1])
                                          first += c.unicode() < 0x100 ? static_cast<char>(c.unicode()) : '?';
                                      if (hasFlashSignature(first))
                                          self->fetchIfFlash(url);
                                  });
}

void BrowserView::fetchIfFlash(const QUrl& url)
{
    if (!fetchable(url))
        return; // only what the client's web access can read again
    const std::string target = url.toString(QUrl::FullyEncoded).toStdString();
    const Text shown = fromQt(url.toString());
    QPointer<BrowserView> self(this);
    const std::uint64_t navigation = m_navigation;
    startThread([self, navigation, target, shown] {
        std::string headers;
        int status = 0;
        net::HttpOptions options;
        options.responseHeaders = &headers;
        options.status = &status;
        std::string body = net::httpRequest(target, options);
        const std::string type = contentTypeOf(headers);
        runOnUiThread([self, navigation, shown, status, type, body = std::move(body)]() mutable {
            // Gone, moved on meanwhile, or nothing came (a time-out's text is no answer either).
            if (!self || self->m_navigation != navigation || status == 0)
                return;
            if (isFlashResponse(std::string_view(body).substr(0, kFlashHeaderBytes), type))
                self->showFlash(shown, std::move(body));
        });
    });
}

void BrowserView::showFlash(const Text& address, std::string bytes)
{
    m_clip = FlashClip(std::move(bytes));
    m_flashAddress = address;
    m_enteringPlayer = true;
    m_view->setUrl(m_clip.playerUrl());
}

void BrowserView::setSilent(bool on)
{
    m_silent = on;
}

void BrowserView::setOffline(bool on)
{
    m_offline = on;
}

void BrowserView::resizeEvent(QResizeEvent* event)
{
    if (m_view)
        m_view->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace kestrova::ui

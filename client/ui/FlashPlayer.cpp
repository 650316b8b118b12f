/*
 * Serves flash clips and the Ruffle player under the program's own URL scheme. registerFlashScheme
 * must run before the engine starts, and installFlashPlayer then attaches a FlashSchemeHandler to
 * a profile. Each FlashClip puts its bytes in a process-wide ClipStore under a fresh number and
 * removes them when destroyed. A view loads playerUrl, which returns the player page; that page
 * loads Ruffle's files from /ruffle/ and then fetches movie.swf beside its own address. All of
 * these requests reach requestStarted, which answers from the store or from ruffleDirectory's
 * folder.
 */
#include "FlashPlayer.h"

#include <QBuffer>
#include <QFile>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <filesystem>
#include <map>

namespace kestrova::ui {

namespace {

const char kPlayerHost[] = "player";
const QString kClipPrefix = QStringLiteral("/clip/");
const QString kRufflePrefix = QStringLiteral("/ruffle/");

// The clips the views show, by number. Touched only on the UI thread (the views and the scheme
// handler live there).
struct ClipStore
{
    std::map<int, QByteArray> clips;
    // The number handed to the latest clip; it only grows, so a number is never reused, and since
    // the first clip gets 1, 0 can stand for no clip.
    int last = 0;
};

ClipStore& clipStore()
{
    // A function-local static, so the store exists from the first call on, whatever the order of
    // static initialisation.
    static ClipStore store;
    return store;
}

QByteArray contentTypeFor(const QString& fileName)
{
    // Only the file's ending decides the type; any other file is sent as raw bytes.
    if (fileName.endsWith(QLatin1String(".js")))
        return "text/javascript";
    if (fileName.endsWith(QLatin1String(".wasm")))
        return "application/wasm"; // the engine compiles streamed WebAssembly only with this type
    if (fileName.endsWith(QLatin1String(".map")) || fileName.endsWith(QLatin1String(".json")))
        return "application/json";
    return "application/octet-stream";
}

// A plain file name: no folders, nothing hidden.
bool plainFileName(const QString& name)
{
    // Rejecting a leading dot keeps out hidden files as well as "." and "..".
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        // Only ASCII letters and digits, '.', '-' and '_' pass, so a '/' or a non-ASCII letter
        // makes the name fail and no path can leave the Ruffle folder.
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('.') && c != QLatin1Char('-') &&
            c != QLatin1Char('_'))
            return false;
    }
    return true;
}

void replyWith(QWebEngineUrlRequestJob* job, const QByteArray& type, const QByteArray& bytes)
{
    // The buffer holds its own copy of bytes, so the caller's array may go away once the reply is
    // made.
    auto* buffer = new QBuffer(job); // the job owns what it reads from
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    job->reply(type, buffer);
}

class FlashSchemeHandler final : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const QUrl url = job->requestUrl();
        // The program's own navigation comes with no initiator, the player page's loads from the
        // scheme itself; anything asked for by another origin is refused.
        const QUrl initiator = job->initiator();
        const bool ours = initiator.isEmpty() || initiator.scheme() == QLatin1String(kFlashScheme);
        if (!ours) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        // Only GET requests to the host "player" are served; any other method or host gets
        // UrlNotFound.
        if (job->requestMethod() != "GET" || url.host() != QLatin1String(kPlayerHost)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        const QString path = url.path();
        if (path.startsWith(kRufflePrefix)) {
            serveRuffleFile(job, path.mid(kRufflePrefix.size()));
            return;
        }
        if (path.startsWith(kClipPrefix)) {
            const QString rest = path.mid(kClipPrefix.size()); // "<n>/" or "<n>/movie.swf"
            const qsizetype slash = rest.indexOf(QLatin1Char('/'));
            bool number = false;
            // "/clip/3/movie.swf" leaves rest "3/movie.swf", slash 1 and clip 3. A rest with no
            // slash, or one that starts with a slash, leaves number false, so the request falls
            // through to UrlNotFound.
            const int clip = slash > 0 ? rest.left(slash).toInt(&number) : 0;
            const auto found = clipStore().clips.find(clip);
            if (number && found != clipStore().clips.end()) {
                const QString file = rest.mid(slash + 1);
                // "/clip/3/" asks for the player page, and its movie.swf is fetched relative to
                // that address; any other file name under a known clip is not found.
                if (file.isEmpty()) {
                    replyWith(job, "text/html; charset=utf-8", QByteArray::fromStdString(flashPlayerPage()));
                    return;
                }
                if (file == QLatin1String("movie.swf")) {
                    replyWith(job, "application/x-shockwave-flash", found->second);
                    return;
                }
            }
        }
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    }

private:
    static void serveRuffleFile(QWebEngineUrlRequestJob* job, const QString& name)
    {
        // The folder is looked up again for each file, so Ruffle's files can be added while the
        // program runs.
        const std::string folder = ruffleDirectory();
        if (folder.empty() || !plainFileName(name)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The WebAssembly files are some 14 MB each: read as the engine asks, not copied first.
        auto* file = new QFile(QString::fromStdString(folder) + QLatin1Char('/') + name, job);
        if (!file->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply(contentTypeFor(name), file);
    }
};

} // namespace

void registerFlashScheme()
{
    // For an unregistered name schemeByName gives a scheme with an empty name, which makes a
    // second call return here.
    if (!QWebEngineUrlScheme::schemeByName(kFlashScheme).name().isEmpty())
        return;
    QWebEngineUrlScheme scheme(kFlashScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    // Not a secure scheme: a clip may still load what it needs from a plain-http host. The page
    // reads its own files by XMLHttpRequest, which works for a registered scheme's own origin.
    scheme.setFlags(QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void installFlashPlayer(QWebEngineProfile* profile)
{
    if (QWebEngineUrlScheme::schemeByName(kFlashScheme).name().isEmpty())
        return;
    // The handler is parented to the profile and installed only once per profile, so repeated
    // calls add nothing.
    if (!profile->urlSchemeHandler(kFlashScheme))
        profile->installUrlSchemeHandler(kFlashScheme, new FlashSchemeHandler(profile));
}

std::string ruffleDirectory()
{
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<fs::path> candidates;
    // Following /proc/self/exe from ".../bin/kestrova" goes up two levels, giving
    // ".../share/kestrova/ruffle". If the link cannot be read, only the build's data folder is
    // tried.
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (!error)
        candidates.push_back(exe.parent_path().parent_path() / "share/kestrova/ruffle");
#ifdef KESTROVA_DATA_DIR
    candidates.push_back(fs::path(KESTROVA_DATA_DIR) / "ruffle");
#endif
    for (const fs::path& candidate : candidates) {
        // The error-code overload reports a missing folder through error instead of throwing, so
        // the next candidate is still tried; the first folder holding ruffle.js wins.
        if (fs::is_regular_file(candidate / "ruffle.js", error))
            return candidate.string();
    }
    return {};
}

FlashClip::FlashClip(std::string bytes)
{
    ClipStore& store = clipStore();
    // Pre-increment gives the first clip number 1, so a constructed clip is never empty.
    m_number = ++store.last;
    store.clips.emplace(m_number, QByteArray::fromStdString(bytes));
}

// Zeroing the source means its destructor erases nothing, leaving exactly one owner of the number.
FlashClip::FlashClip(FlashClip&& other) noexcept : m_number(std::exchange(other.m_number, 0)) {}

FlashClip& FlashClip::operator=(FlashClip&& other) noexcept
{
    if (this != &other) {
        // The clip this object held is removed before it takes over the other's number, so that
        // clip stops being served.
        if (m_number)
            clipStore().clips.erase(m_number);
        m_number = std::exchange(other.m_number, 0);
    }
    return *this;
}

FlashClip::~FlashClip()
{
    if (m_number)
        clipStore().clips.erase(m_number);
}

QUrl FlashClip::playerUrl() const
{
    return QUrl(QStringLiteral("%1://%2/clip/%3/")
                    .arg(QLatin1String(kFlashScheme), QLatin1String(kPlayerHost))
                    .arg(m_number));
}

std::size_t flashClipsKept()
{
    return clipStore().clips.size();
}

bool isFlashPlayerUrl(const QUrl& url)
{
    return url.scheme() == QLatin1String(kFlashScheme);
}

const std::string& flashPlayerPage()
{
    // The page is built once on first use and then shared by every clip's request.
    static const std::string page = R"page(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>flash</title>
<style>
html, body { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden; background: #000; }
#player { display: block; width: 100%; height: 100%; }
#missing { color: #fff; font: 12px sans-serif; padding: 4px; }
</style>
<script>
// The engine serves this scheme to pages and to XMLHttpRequest, but not to fetch(), which the
// player uses for its WebAssembly and for the clip: fetches of this origin go by XMLHttpRequest.
(function () {
  var nativeFetch = window.fetch.bind(window);
  window.fetch = function (input, init) {
    var href = typeof input === "string" ? input : (input instanceof URL ? input.href : input.url);
    var url = new URL(href, location.href);
    if (url.protocol !== location.protocol || url.host !== location.host)
      return nativeFetch(input, init);
    return new Promise(function (resolve, reject) {
      var request = new XMLHttpRequest();
      request.open("GET", url.href);
      request.responseType = "arraybuffer";
      request.onload = function () {
        var type = request.getResponseHeader("Content-Type") || "application/octet-stream";
        var response = new Response(request.response, { status: 200, headers: { "Content-Type": type } });
        Object.defineProperty(response, "url", { value: url.href });
        resolve(response);
      };
      request.onerror = function () { reject(new TypeError("cannot read " + url.href)); };
      request.send();
    });
  };
})();
window.RufflePlayer = window.RufflePlayer || {};
window.RufflePlayer.config = {
  publicPath: location.protocol + "//" + location.host + "/ruffle/",
  polyfills: false,
  autoplay: "on",
  unmuteOverlay: "hidden",
  splashScreen: false,
  letterbox: "off",
  warnOnUnsupportedContent: false,
  showSwfDownload: false,
  logLevel: "error"
};
</script>
<script src="/ruffle/ruffle.js"></script>
</head>
<body>
<script>
window.addEventListener("load", function () {
  var ruffle = window.RufflePlayer && window.RufflePlayer.newest && window.RufflePlayer.newest();
  if (!ruffle) {
    var note = document.createElement("div");
    note.id = "missing";
    note.textContent = "\u7f3a\u5c11 Flash \u64ad\u653e\u5668 (Ruffle)";
    document.body.appendChild(note);
    return;
  }
  var player = ruffle.createPlayer();
  player.id = "player";
  document.body.appendChild(player);
  player.ruffle().load({ url: new URL("movie.swf", location.href).href });
});
</script>
</body>
</html>
)page";
    return page;
}

} // namespace kestrova::ui

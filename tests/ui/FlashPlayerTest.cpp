// Browser views that meet flash files: served by a server on 127.0.0.1 under several content types,
// they end up in the Ruffle player of the program's own scheme; a page at a ".swf" address whose
// bytes are HTML stays a page.
#include "../net/RecordingServer.h"

#include <QTest>
#include <QWebEnginePage>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <net/HttpClient.h>
#include <optional>
#include <ui/BrowserView.h>
#include <ui/FlashPlayer.h>

namespace kestrova::ui {
namespace {

using namespace std::string_literals;
using test::RawRequest;
using test::RecordingServer;

// A whole flash file: a 200 × 100 pixel stage, one red frame.
const std::string kClip =
    "\x46\x57\x53\x0a\x1d\x00\x00\x00\x68\x00\x1f\x40\x00\x03\xe8\x00\x00\x0c\x01\x00\x43\x02\xd3\x2f\x2f\x40\x00\x00\x00"s;

std::string answer(const std::string& type, const std::string& body)
{
    return RecordingServer::answer(body, "Content-Type: " + type + "\r\n");
}

std::string path(const RawRequest& request)
{
    const std::string line = request.requestLine(); // "GET /path HTTP/1.1"
    const std::size_t start = line.find(' ') + 1;
    return line.substr(start, line.rfind(' ') - start);
}

class FlashPlayerTest : public ::testing::Test
{
protected:
    FlashPlayerTest()
        : m_server([](const RawRequest& request) {
              const std::string p = path(request);
              if (p == "/clips/octet.swf")
                  return answer("application/octet-stream", kClip);
              if (p == "/clips/as-html.swf")
                  return answer("text/html", kClip);
              if (p == "/movie?id=7")
                  return answer("application/x-shockwave-flash", kClip);
              if (p == "/DJbox2010_YY.swf")
                  return answer("text/html; charset=gbk",
                                "<html><head><title>music</title></head><body>DJ</body></html>");
              if (p == "/borrower.html")
                  return answer("text/html", "<html><head><title>waiting</title></head><body><script"
                                             " src='kestrova-flash://player/ruffle/ruffle.js'"
                                             " onload=\"document.title='served'\""
                                             " onerror=\"document.title='refused'\"></script></body></html>");
              if (p == "/broken.swf")
                  return answer("application/x-shockwave-flash",
                                "FWS\x0a\x40\x00\x00\x00 not really a movie"s);
              return RecordingServer::answer("", "Content-Type: text/plain\r\n");
          })
    {
        // The views' loads and the client's own reads go straight to 127.0.0.1.
        net::setGateway("");
        m_host.resize(300, 300);
        m_host.show();
    }
    ~FlashPlayerTest() override { net::setGateway(m_gateway); }

    std::string url(const std::string& p) const { return "http://" + m_server.address() + p; }

    int requestsFor(const std::string& p) const
    {
        const auto all = m_server.requests();
        return static_cast<int>(
            std::count_if(all.begin(), all.end(), [&](const RawRequest& r) { return path(r) == p; }));
    }

    // What the player page holds: "" (no player element), "loading", or the movie's stage size
    // once Ruffle has read it.
    static QString playerState(BrowserView& view)
    {
        // Shared with the callback, which may come after a wait that gave up.
        auto state = std::make_shared<std::optional<QString>>();
        view.page()->runJavaScript(
            QStringLiteral(
                "(function () { var p = document.getElementById('player');"
                "  if (!p || p.tagName !== 'RUFFLE-PLAYER') return '';"
                "  var m = p.ruffle().metadata; return m ? m.width + 'x' + m.height : 'loading'; })()"),
            [state](const QVariant& result) { *state = result.toString(); });
        if (!QTest::qWaitFor([&] { return state->has_value(); }, 10000))
            return QStringLiteral("?");
        return **state;
    }

    static bool waitForPlayer(BrowserView& view, const QString& expected)
    {
        return QTest::qWaitFor([&] { return view.showsFlash() && playerState(view) == expected; }, 60000);
    }

    static bool loadAndWait(BrowserView& view, const std::string& address)
    {
        bool finished = false;
        const auto connection = QObject::connect(view.page(), &QWebEnginePage::loadFinished, &view,
                                                 [&](bool) { finished = true; });
        view.setAddress(address);
        const bool ok = QTest::qWaitFor([&] { return finished; }, 20000);
        QObject::disconnect(connection);
        return ok;
    }

    const std::string m_gateway = net::gateway();
    RecordingServer m_server;
    QWidget m_host;
};

TEST_F(FlashPlayerTest, AFlashAnswerPlaysInThePlayerWhateverItsContentType)
{
    for (const std::string p : {"/clips/octet.swf", "/clips/as-html.swf", "/movie?id=7"}) {
        SCOPED_TRACE(p);
        BrowserView view(&m_host, "超文本浏览框4", 0, 0, 233, 281);
        view.show();
        view.setAddress(url(p));
        ASSERT_TRUE(waitForPlayer(view, QStringLiteral("200x100")));
        EXPECT_TRUE(isFlashPlayerUrl(view.page()->url()));
        EXPECT_EQ(view.page()->url().scheme(), QLatin1String(kFlashScheme));
        // The view still tells the flash file's own address.
        EXPECT_EQ(view.address(), url(p));
        // The engine's load, then the client's own read of the bytes.
        EXPECT_EQ(requestsFor(p), 2);
    }
    EXPECT_EQ(flashClipsKept(), 0u); // each view's clip went with its view
}

TEST_F(FlashPlayerTest, HtmlAtASwfAddressStaysAPageAndTheNextClipStillPlays)
{
    BrowserView view(&m_host, "超文本浏览框1", 0, 0, 233, 281);
    view.show();
    ASSERT_TRUE(loadAndWait(view, url("/DJbox2010_YY.swf")));
    EXPECT_EQ(view.page()->title().toStdString(), "music");

    // The same view then meets a flash file sent as HTML: by the time it plays, a second read of
    // the music page would have shown up too, had the page been taken for flash.
    view.setAddress(url("/clips/as-html.swf"));
    ASSERT_TRUE(waitForPlayer(view, QStringLiteral("200x100")));
    EXPECT_EQ(requestsFor("/DJbox2010_YY.swf"), 1);
    EXPECT_EQ(requestsFor("/clips/as-html.swf"), 2);

    // Back to the page: the player and its clip are gone.
    ASSERT_TRUE(loadAndWait(view, url("/DJbox2010_YY.swf")));
    EXPECT_FALSE(view.showsFlash());
    EXPECT_EQ(view.address(), url("/DJbox2010_YY.swf"));
    EXPECT_EQ(flashClipsKept(), 0u);
}

TEST_F(FlashPlayerTest, ABrokenClipGoesToThePlayerOnce)
{
    BrowserView view(&m_host, "超文本浏览框4", 0, 0, 233, 281);
    view.show();
    view.setAddress(url("/broken.swf"));
    // The player takes it (Ruffle shows its own error) and nothing asks for it again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.showsFlash() && playerState(view) != QStringLiteral("?"); },
                                60000));
    ASSERT_TRUE(loadAndWait(view, url("/DJbox2010_YY.swf")));
    EXPECT_EQ(requestsFor("/broken.swf"), 2);
}

TEST_F(FlashPlayerTest, ThePlayersSchemeServesNoOtherOrigin)
{
    BrowserView view(&m_host, "超文本浏览框2", 0, 0, 100, 100);
    view.show();
    ASSERT_TRUE(loadAndWait(view, url("/borrower.html")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.page()->title() != QStringLiteral("waiting"); }, 20000));
    EXPECT_EQ(view.page()->title().toStdString(), "refused");
}

} // namespace
} // namespace kestrova::ui

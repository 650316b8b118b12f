// Reading a page through BrowserDocument, and the navigation click of the browser views. The
// pages are data: addresses, so nothing leaves the process.
#include <QDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <ui/BrowserDocument.h>
#include <ui/BrowserView.h>
#include <ui/Canvas.h>
#include <ui/RecordingPlatform.h>
#include <unistd.h>

namespace kestrova::ui {
namespace {

// Connects to loadFinished before setting the address, so a fast load is not missed. It then spins
// the event loop for up to 20 seconds and returns true only if the load finished and succeeded.
bool loadAndWait(QWebEnginePage* page, const QString& address)
{
    bool finished = false;
    bool ok = false;
    // The lambda holds references to locals of this function, so the connection must be undone
    // before returning.
    const auto connection = QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool success) {
        finished = true;
        ok = success;
    });
    page->setUrl(QUrl(address));
    const bool done = QTest::qWaitFor([&] { return finished; }, 20000);
    QObject::disconnect(connection);
    return done && ok;
}

// The search walks descendants depth first, in creation order, and never counts the widget it
// starts from. A null start gives null.
TEST(BrowserDocumentTest, TheEngineViewIsFoundDepthFirstUnderAnyWidget)
{
    QWidget root;
    auto* first = new QWidget(&root);
    auto* plain = new QWidget(first);
    auto* deep = new QWebEngineView(plain);  // a grandchild under the earlier child...
    auto* later = new QWebEngineView(&root); // ...wins over a later child
    EXPECT_EQ(BrowserDocument::findBrowserServerWindow(&root), deep);
    EXPECT_EQ(BrowserDocument::findBrowserServerWindow(first), deep);
    EXPECT_EQ(BrowserDocument::findBrowserServerWindow(later), nullptr);
    EXPECT_EQ(BrowserDocument::findBrowserServerWindow(nullptr), nullptr);

    // QPointer empties itself if the page goes away. A failed lookup also leaves it null, as the
    // last check shows.
    QPointer<QWebEnginePage> document;
    EXPECT_TRUE(BrowserDocument::documentFromWindow(later, document)); // an engine view is used directly
    EXPECT_EQ(document, later->page());
    EXPECT_TRUE(BrowserDocument::documentFromWindow(&root, document));
    EXPECT_EQ(document, deep->page());
    QWidget empty;
    EXPECT_FALSE(BrowserDocument::documentFromWindow(&empty, document));
    EXPECT_EQ(document, nullptr);
}

TEST(BrowserDocumentTest, ElementsAreReadByIdOrNameAndMissingOnesReadEmpty)
{
    QWidget host;
    host.resize(200, 200);
    // The view is placed on a host, and the host is shown, so the page can load and be attached
    // through the host below.
    BrowserView view(&host, "超文本浏览框2", 0, 0, 100, 100);
    host.show();
    BrowserDocument document;
    // A view that has shown nothing holds no document.
    EXPECT_FALSE(document.attachToWindow(nullptr, &view));
    EXPECT_TRUE(document.getElement("OnlineUser_count_span", true).isEmpty());

    // The utf-8 charset keeps the non-ASCII text intact. An input and a b element share the name
    // "who".
    ASSERT_TRUE(loadAndWait(
        view.page(),
        QString::fromUtf8("data:text/html;charset=utf-8,<p>在线：<span id=\"OnlineUser_count_span\">"
                          "25</span></p><input name=\"who\" value=\"x\"><b name=\"who\">名字</b>")));
    // Attaching through the host finds the view beneath it, and its page becomes the document.
    ASSERT_TRUE(document.attachToWindow(nullptr, &host));
    EXPECT_EQ(document.document(), view.page());
    const BrowserElement count = document.getElement("OnlineUser_count_span", true);
    ASSERT_FALSE(count.isEmpty());
    EXPECT_EQ(BrowserDocument::elementInnerText(count), "25");
    // Looked up by name, the input comes before the b element in the page, so its empty text is
    // what reads back.
    EXPECT_EQ(BrowserDocument::elementInnerText(document.getElement("who", false)), ""); // the input: no text
    EXPECT_TRUE(document.getElement("missing", true).isEmpty());
    EXPECT_EQ(BrowserDocument::elementInnerText(document.getElement("missing", true)), "");
    // A name with quotes in it is only a name.
    EXPECT_TRUE(document.getElement("a\"); alert(1); (\"", true).isEmpty());

    // The copy holds the page on its own, so releasing the original leaves the copy able to read
    // the span.
    const BrowserDocument copy = document.copy();
    document.release();
    EXPECT_EQ(document.document(), nullptr);
    EXPECT_TRUE(document.getElement("OnlineUser_count_span", true).isEmpty());
    EXPECT_EQ(BrowserDocument::elementInnerText(copy.getElement("OnlineUser_count_span", true)), "25");
}

TEST(BrowserDocumentTest, AnElementOfAPageThatWentReadsEmpty)
{
    // The element is declared outside the block so that it outlives the page destroyed at the
    // block's end.
    BrowserElement element;
    {
        QWebEnginePage page;
        ASSERT_TRUE(loadAndWait(&page, QStringLiteral("data:text/html,<span id=\"s\">7</span>")));
        BrowserDocument document;
        // Here the page itself is attached, with no window to search.
        ASSERT_TRUE(document.attachToWindow(&page));
        element = document.getElement("s", true);
        EXPECT_EQ(BrowserDocument::elementInnerText(element), "7");
    }
    // Once its page is gone, the element reads as empty instead of holding stale content.
    EXPECT_TRUE(element.isEmpty());
    EXPECT_EQ(BrowserDocument::elementInnerText(element), "");
}

TEST(BrowserDocumentTest, EveryEngineViewUnderAWindowIsCollectedDepthFirst)
{
    QWidget root;
    auto* first = new QWidget(&root);
    // Deep's anonymous parent is created under first before second, so deep comes ahead of second,
    // and both come before the later child of root.
    auto* deep = new QWebEngineView(new QWidget(first));
    auto* second = new QWebEngineView(first);
    auto* later = new QWebEngineView(&root);
    std::vector<QWebEngineView*> views;
    EXPECT_TRUE(BrowserDocument::collectBrowserServerWindows(&root, views));
    EXPECT_EQ(views, (std::vector<QWebEngineView*>{deep, second, later}));
    // The list is added to; the window itself is not one of its descendants.
    EXPECT_TRUE(BrowserDocument::collectBrowserServerWindows(later, views));
    // The call on later has no engine-view descendants to add, so the list stays at the three
    // views gathered before.
    EXPECT_EQ(views.size(), 3u);
    std::vector<QWebEngineView*> none;
    QWidget empty;
    EXPECT_FALSE(BrowserDocument::collectBrowserServerWindows(&empty, none));
    EXPECT_FALSE(BrowserDocument::collectBrowserServerWindows(nullptr, none));
    EXPECT_TRUE(none.empty());
}

TEST(BrowserDocumentTest, AViewDeepInACanvasIsAttached)
{
    QWidget window;
    window.resize(300, 300);
    Canvas canvas(&window, "画板2", 0, 0, 250, 250);
    QWidget panel(&canvas);
    BrowserView view(&panel, "聊天超文本浏览框", 0, 0, 200, 200);
    window.show();
    bool loaded = false;
    // The connection is made before setHtml so the load result is not missed.
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    view.page()->setHtml(QStringLiteral("<p id=\"p\">deep</p>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 20000));
    BrowserDocument document;
    // The view lies three levels below the window, under the panel and then the canvas, and the
    // search still reaches it.
    ASSERT_TRUE(document.attachToWindow(nullptr, &window));
    EXPECT_EQ(BrowserDocument::elementInnerText(document.getElement("p", true)), "deep");
    // windowText reads the text of the view found under the canvas.
    EXPECT_EQ(document.windowText(&canvas), "deep");
}

// The lowest byte is red, the next green and the next blue, written as RRGGBB. For example,
// 0x00123456 gives red 56, green 34, blue 12, so "563412". The top byte is ignored.
TEST(BrowserDocumentTest, ColourValuesBecomeRedGreenBlueHexDigits)
{
    struct Case
    {
        std::uint32_t value;
        const char* hex;
    };
    for (const Case& c : std::vector<Case>{{0x000000FF, "FF0000"},
                                           {0x00FF0000, "0000FF"},
                                           {0x0000FF00, "00FF00"},
                                           {16777215, "FFFFFF"},
                                           {12632256, "C0C0C0"},
                                           {15066597, "E5E5E5"},
                                           {0x00123456, "563412"},
                                           {0xAB0A0B0C, "0C0B0A"}}) // the top byte is no colour
        EXPECT_EQ(BrowserDocument::colourHex(c.value), c.hex) << c.value;
}

TEST(BrowserDocumentTest, TheShellIsHandedAnAddressOrAFileAddress)
{
    // Opened addresses are collected in openedUrls, which the loop below checks row by row.
    RecordingPlatform recording;
    const std::string folder = QDir::currentPath().toStdString();
    // The process id in the name keeps parallel runs from sharing a file.
    const std::string local = "kestrova-shell-" + std::to_string(::getpid()) + ".txt";
    // The file is created so the bare name refers to a real file in the working folder.
    std::ofstream(local) << "x";
    struct Case
    {
        Text text;
        Text opened; // empty: nothing is opened
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:9/page?a=1", "http://127.0.0.1:9/page?a=1"},
        {"tencent://message/?uin=1", "tencent://message/?uin=1"},
        {"/tmp/some file.txt", "file:///tmp/some%20file.txt"},
        {local, "file://" + folder + "/" + local}, // a file of the working folder
        {"www.kestrova.test", "http://www.kestrova.test"},
        {"  ", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Clearing the list keeps each row's check to what that row alone opened.
        recording.openedUrls.clear();
        BrowserDocument::openWithShell(c.text);
        EXPECT_EQ(recording.openedUrls, c.opened.empty() ? std::vector<Text>{} : std::vector<Text>{c.opened})
            << c.text;
    }
    std::filesystem::remove(local);
}

TEST(BrowserViewClickTest, EveryNavigationPlaysTheClickUnlessItIsMuted)
{
    // playedSounds holds what was played, and clicks counts the entries equal to the test file's
    // content.
    RecordingPlatform recording;
    const std::string file =
        (std::filesystem::temp_directory_path() / ("kestrova-click-" + std::to_string(::getpid()) + ".wav"))
            .string();
    {
        // The stream is closed at the end of its block, so the file is complete before any
        // navigation plays it.
        std::ofstream out(file, std::ios::binary);
        out << "RIFF-test-click";
    }
    QWidget host;
    host.resize(200, 200);
    BrowserView view(&host, "超文本浏览框5", 0, 0, 100, 100);
    host.show();
    auto clicks = [&] {
        return std::count(recording.playedSounds.begin(), recording.playedSounds.end(), "RIFF-test-click");
    };

    setNavigationSound(file);
    ASSERT_TRUE(loadAndWait(view.page(), QStringLiteral("data:text/html,one")));
    EXPECT_EQ(clicks(), 1);
    // Muted: the setting names a file that is not there.
    setNavigationSound(file + "1");
    // With the setting naming a missing file, this load leaves the count at 1.
    ASSERT_TRUE(loadAndWait(view.page(), QStringLiteral("data:text/html,two")));
    EXPECT_EQ(clicks(), 1);
    setNavigationSound(file);
    // setAddress starts a navigation without a finish handshake, so the test waits for the second
    // click itself.
    view.setAddress("data:text/html,three");
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks() == 2; }, 20000));
    // The setting is cleared so later tests play nothing, and then the file is removed.
    setNavigationSound({});
    std::filesystem::remove(file);
}

} // namespace
} // namespace kestrova::ui

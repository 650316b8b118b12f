// Reading a page through BrowserDocument, and the navigation click of the browser views. The
// pages are data: addresses, so nothing leaves the process.
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <ui/BrowserDocument.h>
#include <ui/BrowserView.h>
#include <ui/RecordingPlatform.h>
#include <unistd.h>

namespace kestrova::ui {
namespace {

bool loadAndWait(QWebEnginePage* page, const QString& address)
{
    bool finished = false;
    bool ok = false;
    const auto connection = QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool success) {
        finished = true;
        ok = success;
    });
    page->setUrl(QUrl(address));
    const bool done = QTest::qWaitFor([&] { return finished; }, 20000);
    QObject::disconnect(connection);
    return done && ok;
}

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
    BrowserView view(&host, "超文本浏览框2", 0, 0, 100, 100);
    host.show();
    BrowserDocument document;
    // A view that has shown nothing holds no document.
    EXPECT_FALSE(document.attachToWindow(nullptr, &view));
    EXPECT_TRUE(document.getElement("OnlineUser_count_span", true).isEmpty());

    ASSERT_TRUE(loadAndWait(
        view.page(),
        QString::fromUtf8("data:text/html;charset=utf-8,<p>在线：<span id=\"OnlineUser_count_span\">"
                          "25</span></p><input name=\"who\" value=\"x\"><b name=\"who\">名字</b>")));
    ASSERT_TRUE(document.attachToWindow(nullptr, &host));
    EXPECT_EQ(document.document(), view.page());
    const BrowserElement count = document.getElement("OnlineUser_count_span", true);
    ASSERT_FALSE(count.isEmpty());
    EXPECT_EQ(BrowserDocument::elementInnerText(count), "25");
    EXPECT_EQ(BrowserDocument::elementInnerText(document.getElement("who", false)), ""); // the input: no text
    EXPECT_TRUE(document.getElement("missing", true).isEmpty());
    EXPECT_EQ(BrowserDocument::elementInnerText(document.getElement("missing", true)), "");
    // A name with quotes in it is only a name.
    EXPECT_TRUE(document.getElement("a\"); alert(1); (\"", true).isEmpty());

    const BrowserDocument copy = document.copy();
    document.release();
    EXPECT_EQ(document.document(), nullptr);
    EXPECT_TRUE(document.getElement("OnlineUser_count_span", true).isEmpty());
    EXPECT_EQ(BrowserDocument::elementInnerText(copy.getElement("OnlineUser_count_span", true)), "25");
}

TEST(BrowserDocumentTest, AnElementOfAPageThatWentReadsEmpty)
{
    BrowserElement element;
    {
        QWebEnginePage page;
        ASSERT_TRUE(loadAndWait(&page, QStringLiteral("data:text/html,<span id=\"s\">7</span>")));
        BrowserDocument document;
        ASSERT_TRUE(document.attachToWindow(&page));
        element = document.getElement("s", true);
        EXPECT_EQ(BrowserDocument::elementInnerText(element), "7");
    }
    EXPECT_TRUE(element.isEmpty());
    EXPECT_EQ(BrowserDocument::elementInnerText(element), "");
}

TEST(BrowserViewClickTest, EveryNavigationPlaysTheClickUnlessItIsMuted)
{
    RecordingPlatform recording;
    const std::string file =
        (std::filesystem::temp_directory_path() / ("kestrova-click-" + std::to_string(::getpid()) + ".wav"))
            .string();
    {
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
    ASSERT_TRUE(loadAndWait(view.page(), QStringLiteral("data:text/html,two")));
    EXPECT_EQ(clicks(), 1);
    setNavigationSound(file);
    view.setAddress("data:text/html,three");
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks() == 2; }, 20000));
    setNavigationSound({});
    std::filesystem::remove(file);
}

} // namespace
} // namespace kestrova::ui

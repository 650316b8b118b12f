// The community corner on controls of its own: chat posts (byte for byte, and for real against
// the stack), the clear buttons' permission and click, and the music switch.
#include "StackFixture.h"

#include <QTest>
#include <QWebEnginePage>
#include <community/CommunityCorner.h>
#include <core/SessionState.h>
#include <gtest/gtest.h>
#include <mutex>
#include <net/Deployment.h>
#include <net/HttpClient.h>
#include <ui/BrowserDocument.h>
#include <ui/RecordingPlatform.h>
#include <ui/Window.h>

namespace kestrova::community {
namespace {

class CommunityCornerTest : public ::testing::Test
{
protected:
    ui::RecordingPlatform recording;
    ui::Window window{"ExamWindow", "exam", 0, 0, 981, 722};
    CommunityControls controls;
    CommunityCorner* corner = nullptr;

    struct Posts
    {
        std::mutex mutex;
        std::vector<std::pair<std::string, std::string>> sent;
    };
    std::shared_ptr<Posts> posts = std::make_shared<Posts>();

    void SetUp() override
    {
        core::resetSession();
        core::session().subject = GBK("科目一");
        core::session().remoteValue1 = "kestrova-community";
        core::session().userName = GBK("张三");
        QWidget* area = window.client();
        controls.entry = new ui::MultiLineEditBox(area, "编辑框3", 435, 538, 447, 57);
        controls.sendButton = new ui::Button(area, "按钮6", 882, 540, 86, 55, GBK("发送信息"));
        controls.chatView = new ui::BrowserView(area, "聊天超文本浏览框", 435, 168, 533, 370);
        controls.clearChatButton = new ui::Button(area, "按钮8", 540, 676, 56, 19, GBK("清屏"));
        controls.messagesView = new ui::BrowserView(area, "聊天超文本浏览框1", 5, 600, 300, 100);
        controls.clearMessagesButton = new ui::Button(area, "按钮9", 596, 676, 80, 19, GBK("上线消息清屏"));
        controls.musicBox = new ui::CheckBox(area, "选择框5", 471, 626, 118, 18, GBK("开启320K高音质DJ"));
        controls.musicView = new ui::BrowserView(area, "超文本浏览框1", -136, 88, 32, 32);
        corner = new CommunityCorner(controls, &window);
        corner->post = [posts = posts](const std::string& url, const std::string& body) {
            std::scoped_lock lock(posts->mutex);
            posts->sent.emplace_back(url, body);
        };
        ASSERT_TRUE(window.open());
    }
    void TearDown() override { window.hide(); }

    std::size_t postCount() const
    {
        std::scoped_lock lock(posts->mutex);
        return posts->sent.size();
    }
};

TEST_F(CommunityCornerTest, EnterAndTheButtonPostTheLineWithItsSenderAndEmptyTheEntry)
{
    controls.entry->setCaption(GBK("路口 a&b=c"));
    QTest::keyClick(controls.entry, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([this] { return controls.entry->caption().empty(); }, 5000));
    ASSERT_EQ(postCount(), 1u);
    EXPECT_EQ(posts->sent[0].first, "http://www.kestrova-community.com/ke1/lt/asp.asp");
    // 16 August, 10:00:00 on the test clock.
    EXPECT_EQ(posts->sent[0].second, "id=路口 a&b=c&us=张三[8-16-10:0:0]\r\n");

    // An empty entry still posts; subject 4 posts to its own room.
    core::session().subject = GBK("科目四");
    recording.clock = {2013, 8, 16, 9, 5, 7};
    controls.sendButton->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return postCount() == 2; }, 5000));
    EXPECT_EQ(posts->sent[1].first, "http://www.kestrova-community.com/ke4/lt/asp.asp");
    EXPECT_EQ(posts->sent[1].second, "id=&us=张三[8-16-9:5:7]\r\n");

    // Without a known subject nothing is posted and the entry keeps its text.
    core::session().subject = GBK("科目二");
    controls.entry->setCaption("kept");
    controls.sendButton->click();
    QTest::qWait(100);
    EXPECT_EQ(postCount(), 2u);
    EXPECT_EQ(controls.entry->caption(), "kept");
}

TEST_F(CommunityCornerTest, WhatIsTypedWhileALineIsSentIsNotThrownAway)
{
    auto release = std::make_shared<std::atomic<bool>>(false);
    corner->post = [release](const std::string&, const std::string&) {
        while (!*release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    controls.entry->setCaption("first");
    controls.sendButton->click();
    controls.entry->setCaption("second, typed meanwhile");
    *release = true;
    QTest::qWait(200);
    EXPECT_EQ(controls.entry->caption(), "second, typed meanwhile");
}

TEST_F(CommunityCornerTest, TwoQuickPostsBothReachTheCommunityPage)
{
    test::TestStack stack;
    corner->post = [](const std::string& url, const std::string& body) { net::httpRequest(url, 1, body); };
    controls.entry->setCaption(GBK("第一条"));
    QTest::keyClick(controls.entry, Qt::Key_Return);
    controls.entry->setCaption(GBK("第二条"));
    QTest::keyClick(controls.entry, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack.store().recentChatLines(1, 0, 10).size() == 2; }, 10000));
    std::vector<std::string> lines;
    for (const auto& line : stack.store().recentChatLines(1, 0, 10))
        lines.push_back(line.message);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"第一条", "第二条"}));
}

TEST_F(CommunityCornerTest, OnlyTheChatRightClearsAndClearingClicksTheTextarea)
{
    for (const char* right : {"", "0"}) {
        core::session().remoteValue11 = right;
        recording.messages.clear();
        controls.clearChatButton->click();
        controls.clearMessagesButton->click();
        ASSERT_EQ(recording.messages.size(), 2u) << right;
        EXPECT_EQ(recording.messages[0].text, GBK("你没有权限该操作！"));
        EXPECT_EQ(recording.messages[0].caption, GBK("失败"));
        EXPECT_EQ(recording.messages[0].flags, ui::kIconExclamation);
    }

    core::session().remoteValue11 = "1";
    bool loaded = false;
    QObject::connect(controls.messagesView->page(), &QWebEnginePage::loadFinished,
                     [&](bool ok) { loaded = ok; });
    controls.messagesView->page()->setHtml(QStringLiteral(
        "<span id='textarea' onclick=\"document.title='cleared'\">清屏</span>"
        "<form><input type=text><input type=submit value=Send onclick=\"document.title='sent';"
        "return false\"><input type=reset value=OK onclick=\"document.title='reset'\"></form>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 20000));
    recording.messages.clear();
    controls.clearMessagesButton->click();
    EXPECT_TRUE(recording.messages.empty());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return controls.messagesView->page()->title() == QStringLiteral("cleared"); }, 5000));

    // The other ways of choosing an input, on the same page.
    ui::BrowserDocument document;
    ASSERT_TRUE(document.attachToWindow(nullptr, controls.messagesView));
    EXPECT_FALSE(document.clickInput("nothing-here", 1, true));
    EXPECT_TRUE(document.clickInput("2", 2, false)); // text fields are not counted: the reset button
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return controls.messagesView->page()->title() == QStringLiteral("reset"); }, 5000));
    EXPECT_TRUE(document.clickInput("send", 3, false)); // contains, ignoring case
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return controls.messagesView->page()->title() == QStringLiteral("sent"); }, 5000));
    EXPECT_FALSE(document.clickInput("send", 3, true));
    EXPECT_FALSE(document.clickInput("3", 2, false));
    EXPECT_FALSE(document.clickInput("x", 9, false));
}

TEST_F(CommunityCornerTest, TheMusicSwitchLoadsThePlayerAndEmptiesTheView)
{
    const std::string music = net::deployment().musicUrl;
    controls.musicBox->click();
    EXPECT_EQ(controls.musicView->address(), music);
    controls.musicBox->click();
    EXPECT_EQ(controls.musicView->address(), "about:blank");
    controls.musicBox->click();
    EXPECT_EQ(controls.musicView->address(), music);
    ASSERT_TRUE(controls.musicView->onNewWindow);
    EXPECT_FALSE(controls.musicView->onNewWindow("http://music.kestrova.test:8888/popup"));
    controls.musicBox->click();
}

} // namespace
} // namespace kestrova::community

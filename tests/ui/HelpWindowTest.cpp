// The help pages' own window: opened only when a gateway is set (else the desktop's browser gets
// the address), the page's title as caption, back and forward over the pages visited.
#include "PageServer.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <net/Deployment.h>
#include <ui/HelpWindow.h>
#include <ui/RecordingPlatform.h>

namespace kestrova::ui {
namespace {

std::vector<HelpWindow*> helpWindows()
{
    std::vector<HelpWindow*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = dynamic_cast<HelpWindow*>(widget); window && !window->isDestroyed())
            found.push_back(window);
    }
    return found;
}

TEST(HelpWindowTest, WithoutAGatewayTheDesktopOpensTheAddress)
{
    RecordingPlatform platform;
    const net::Deployment saved = net::deployment();
    net::Deployment values = saved;
    values.gateway.clear();
    net::setDeployment(values);
    openHelpPage("http://www.kestrova.test/JC.htm");
    net::setDeployment(saved);
    EXPECT_EQ(platform.openedUrls, std::vector<Text>{"http://www.kestrova.test/JC.htm"});
    EXPECT_TRUE(helpWindows().empty());
}

// The program installs the opener only once its windows module (and the engine) can be loaded; the
// tests' entry installs openHelpWindow. Until then, and when it is taken away, the desktop opens
// the address even with a gateway, and an installed opener gets the address as it was given.
TEST(HelpWindowTest, WithAGatewayTheInstalledOpenerDecidesElseTheDesktop)
{
    RecordingPlatform platform;
    const net::Deployment saved = net::deployment();
    net::Deployment values = saved;
    values.gateway = "127.0.0.1:9";
    net::setDeployment(values);
    std::vector<Text> opened;
    setHelpWindowOpener([&opened](const Text& address) { opened.push_back(address); });
    openHelpPage("http://www.kestrova.test/JC.htm");
    setHelpWindowOpener(nullptr);
    openHelpPage("http://www.kestrova.test/index.htm");
    setHelpWindowOpener(&openHelpWindow);
    net::setDeployment(saved);
    EXPECT_EQ(opened, std::vector<Text>{"http://www.kestrova.test/JC.htm"});
    EXPECT_EQ(platform.openedUrls, std::vector<Text>{"http://www.kestrova.test/index.htm"});
    EXPECT_TRUE(helpWindows().empty());
}

TEST(HelpWindowTest, WithAGatewayTheClientsOwnWindowShowsThePageWithItsTitleAndHistory)
{
    RecordingPlatform platform;
    test::PageServer pages;
    pages.put("/JC.htm",
              "<html><head><title>使用教程</title></head><body><a id='on' href='/more.htm'>more</a>"
              "</body></html>");
    pages.put("/more.htm", "<html><head><title>更多</title></head><body>more</body></html>");
    const net::Deployment saved = net::deployment();
    net::Deployment values = saved;
    values.gateway = "127.0.0.1:9"; // any: the page below names its own address
    net::setDeployment(values);
    openHelpPage(pages.url("/JC.htm"));
    net::setDeployment(saved);
    EXPECT_TRUE(platform.openedUrls.empty());
    ASSERT_EQ(helpWindows().size(), 1u);
    HelpWindow* window = helpWindows().front();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->windowTitle() == QString::fromUtf8("使用教程"); }, 30000));
    EXPECT_TRUE(window->backButton->isDisabled());

    window->pageView->setAddress(pages.url("/more.htm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->windowTitle() == QString::fromUtf8("更多"); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->backButton->isDisabled(); }, 5000));
    window->backButton->click();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->windowTitle() == QString::fromUtf8("使用教程"); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->forwardButton->isDisabled(); }, 5000));
    window->forwardButton->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->windowTitle() == QString::fromUtf8("更多"); }, 30000));

    // Laid out, it may be made small, never so small that its buttons are cut.
    window->resize(100, 100);
    EXPECT_EQ(window->size(), window->minimumSize());
    EXPECT_TRUE(window->client()->rect().contains(window->forwardButton->geometry()));
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(helpWindows().empty());
}

} // namespace
} // namespace kestrova::ui

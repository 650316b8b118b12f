/*
 * Tests LoginWindow's opening order, its controls and its keyboard use, under a recording platform
 * that notes exit codes and terminations instead of carrying them out. The fixture points the
 * deployment at a marker of the test's own and a gateway on port 9 of the loopback address, then
 * puts the saved deployment back. Each window gets the real single-instance guard and a stub for
 * the service-path lookup. The stub logs whether it ran before or after an exit was recorded, so a
 * test can check the order of guard, exit and lookup.
 */
#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QTest>
#include <account/LoginWindow.h>
#include <account/RecoverWindow.h>
#include <account/RegisterWindow.h>
#include <app/SingleInstance.h>
#include <core/SessionState.h>
#include <gtest/gtest.h>
#include <net/Deployment.h>
#include <ui/PngControl.h>
#include <ui/RecordingPlatform.h>
#include <unistd.h>

namespace kestrova::account {
namespace {

// Each test runs under a marker of its own, so no running client is disturbed.
class LoginWindowTest : public ::testing::Test
{
protected:
    ui::RecordingPlatform recording;
    // The deployment in force when the fixture is built; SetUp derives the test's values from it
    // and TearDown restores it.
    net::Deployment saved = net::deployment();
    // Process id and current milliseconds keep this marker apart from those of other test
    // processes.
    std::string marker = "kestrova-login-test-" + std::to_string(::getpid()) + "-" +
                         std::to_string(QDateTime::currentMSecsSinceEpoch());
    // Filled by the lookup stub in makeWindow, one entry per call.
    std::vector<std::string> steps;

    void SetUp() override
    {
        net::Deployment values = saved;
        values.instanceMarker = marker;
        values.gateway = "127.0.0.1:9";
        net::setDeployment(values);
        core::resetSession();
        // Drops any guard left by an earlier test, so open() finds the marker free unless the test
        // holds it itself.
        app::releaseGuard();
    }
    void TearDown() override
    {
        app::releaseGuard();
        net::setDeployment(saved);
        // Runs pending deferred deletions now, since no event loop is left running to reach them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    LoginWindow* makeWindow()
    {
        auto* window = new LoginWindow;
        // The real guard, so open() contends for the marker set in SetUp.
        window->guardInstance = &app::guardSingleInstance;
        window->lookUpServicePath = [this] {
            // "lookup after exit" would show that open() went on to the lookup after asking the
            // platform to exit.
            steps.push_back(recording.exitCodes.empty() ? "lookup" : "lookup after exit");
            return Text("kestrova");
        };
        return window;
    }
};

TEST_F(LoginWindowTest, CreationColoursTheBoxesTakesTheMarkerAndStoresTheServicePath)
{
    LoginWindow* window = makeWindow();
    ASSERT_TRUE(window->open());
    // The lookup runs off the UI thread; the login waits for it.
    EXPECT_FALSE(window->loginButton->isEnabled());
    // busy() stays true until the lookup off the UI thread returns; the wait is bounded at 5 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->busy(); }, 5000));
    EXPECT_TRUE(window->loginButton->isEnabled());
    EXPECT_EQ(window->userNameBox->backgroundColour(), kEditBoxGrey);
    EXPECT_EQ(window->passwordBox->backgroundColour(), kEditBoxGrey);
    ASSERT_TRUE(app::runningGuard());
    EXPECT_TRUE(app::runningGuard()->holdsMarker());
    // Exactly one lookup, and none after an exit.
    EXPECT_EQ(steps, std::vector<std::string>{"lookup"});
    EXPECT_EQ(core::session().servicePath, "kestrova");
    EXPECT_EQ(window->caption(), GBK("KestrovaV1.0【用户登陆】"));
    EXPECT_EQ(window->designWidth(), 428);
    EXPECT_EQ(window->designHeight(), 370);
    delete window;
}

// The lookup waits for the window's first drawing, so that loading the network library does not hold
// it up; a window that is never drawn still looks the path up, a moment later.
TEST_F(LoginWindowTest, AWindowNeverDrawnStillLooksTheServicePathUp)
{
    LoginWindow* window = makeWindow();
    ASSERT_TRUE(window->open());
    window->hide();
    EXPECT_FALSE(window->loginButton->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->busy(); }, 5000));
    EXPECT_TRUE(window->loginButton->isEnabled());
    EXPECT_EQ(core::session().servicePath, "kestrova");
    delete window;
}

TEST_F(LoginWindowTest, ASecondCopyEndsBeforeTheServicePathLookUp)
{
    // Holds the same marker under another name, as a running first copy would, so open() must
    // refuse.
    core::InstanceGuard firstCopy(marker, "someone-else");
    ASSERT_TRUE(firstCopy.acquire());
    LoginWindow* window = makeWindow();
    EXPECT_FALSE(window->open());
    // The exit goes through the recording platform, which keeps the code instead of ending the
    // test process.
    EXPECT_EQ(recording.exitCodes, std::vector<int>{0}); // ends through the exit operation
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(core::session().servicePath.empty());
    // A colour already set on the box shows the colouring ran before the guard check ended open().
    EXPECT_TRUE(window->userNameBox->backgroundColour().has_value()); // the colouring came first
}

TEST_F(LoginWindowTest, TheBannerIsDrawnWithItsAlphaAtCreation)
{
    // A translucent fill at 290 by 83, encoded to PNG in memory so the window decodes it from the
    // bytes it is given.
    QImage picture(290, 83, QImage::Format_ARGB32);
    picture.fill(QColor(20, 60, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    LoginWindow* window = makeWindow();
    window->banner = png;
    ASSERT_TRUE(window->open());
    EXPECT_EQ(window->bannerPicture->property(ui::kPropType).toInt(), ui::kTypeImageButton);
    const ui::ImageHandle shown = ui::imageProperty(window->bannerPicture, ui::kPropNormalImage);
    ASSERT_TRUE(shown);
    // The size matches the encoded picture, tying the shown image to the bytes given.
    EXPECT_EQ(shown->pixels.size(), QSize(290, 83));
    delete window;
}

TEST_F(LoginWindowTest, TheCancelButtonEndsTheProgram)
{
    LoginWindow* window = makeWindow();
    ASSERT_TRUE(window->open());
    window->cancelButton->click();
    // The recording platform counts the termination, so the test process survives it.
    EXPECT_EQ(recording.terminations, 1);
    delete window;
}

// Tab walks the window in reading order, the two links included, and Enter or Space on a link
// opens it as a click does.
TEST_F(LoginWindowTest, TabReachesEveryControlAndTheLinksOpenFromTheKeyboard)
{
    LoginWindow* window = makeWindow();
    ASSERT_TRUE(window->open());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->busy(); }, 5000));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    std::vector<std::string> opened;
    // The handlers are replaced so opening a link only records its name.
    window->registerLink->onLeftRelease = [&opened] { opened.push_back("register"); };
    window->forgotPasswordLink->onLeftRelease = [&opened] { opened.push_back("recover"); };

    window->userNameBox->setFocus();
    std::vector<std::string> walked{QApplication::focusWidget()->objectName().toStdString()};
    // Six presses starting from the user name box reach all seven controls.
    for (int press = 0; press < 6; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"userNameBox", "passwordBox", "rememberCheck", "loginButton",
                                                "cancelButton", "registerLink", "forgotPasswordLink"}));
    // Return lands on forgotPasswordLink, the last control reached, and opens "recover".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Shift with Backtab moves focus back one step, to registerLink.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), window->registerLink);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_X); // other keys open nothing
    // The order shows Return opened the recover link first and Space the register link second,
    // while X added nothing.
    EXPECT_EQ(opened, (std::vector<std::string>{"recover", "register"}));
    delete window;
}

// The controls later work finds by name, with the texts the users see.
TEST(AccountLayoutTest, TheAccountWindowsHoldTheirNamedControls)
{
    struct Expected
    {
        const char* name;
        const char* text;
    };
    // Built without open() and without a fixture, so only what the constructor makes is checked.
    LoginWindow login;
    for (const Expected& e :
         {Expected{"loginButton", "登 陆"}, Expected{"cancelButton", "取 消"},
          Expected{"rememberCheck", "记住帐号和密码"}, Expected{"registerLink", "注册用户"},
          Expected{"forgotPasswordLink", "忘记密码"}, Expected{"noticeLabel", "正在加载公告..."}}) {
        auto* control = login.findChild<QWidget*>(QString::fromUtf8(e.name));
        ASSERT_TRUE(control) << e.name;
        EXPECT_EQ(control->property("text").toString(), QString::fromUtf8(e.text)) << e.name;
    }
    // Looked up by name only; its text is not checked.
    EXPECT_TRUE(login.findChild<QWidget*>(QString::fromUtf8("图片框3")));
    EXPECT_EQ(login.passwordBox->echoMode(), QLineEdit::Password);

    // The register and recover windows are built with the login window as argument.
    RegisterWindow reg(login);
    EXPECT_EQ(reg.caption(), GBK("用户注册中心"));
    EXPECT_EQ(reg.designWidth(), 389);
    for (const char* name : {"regUserNameBox", "regPasswordBox", "regQuestionBox", "regAnswerBox",
                             "regRealNameBox", "registerButton", "regCancelButton"})
        EXPECT_TRUE(reg.findChild<QWidget*>(QString::fromUtf8(name))) << name;

    RecoverWindow recover(login);
    EXPECT_EQ(recover.caption(), GBK("找回密码中心"));
    EXPECT_EQ(recover.designHeight(), 275);
    // After opening, only the user name step shows: the answer, name, check and new-password
    // controls stay hidden and reset stays disabled.
    ASSERT_TRUE(recover.open());
    for (QWidget* hidden : std::initializer_list<QWidget*>{recover.recAnswerBox, recover.recFullNameBox,
                                                           recover.checkAnswerButton, recover.newPasswordBox})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    EXPECT_TRUE(recover.recUserNameBox->isVisible());
    EXPECT_TRUE(recover.resetButton->isDisabled());
    recover.hide();
}

} // namespace
} // namespace kestrova::account

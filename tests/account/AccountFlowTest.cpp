// The account windows against the real service stack, started in this process on a free loopback
// port: login (accepted, refused, maintenance, unreachable, busy), the remembered login, the
// announcements, registration, the three recovery steps and the help menu.
#include "RecordingServer.h"
#include "StackFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <account/LoginWindow.h>
#include <account/RecoverWindow.h>
#include <account/RegisterWindow.h>
#include <algorithm>
#include <core/Registry.h>
#include <core/SessionState.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <net/Deployment.h>
#include <net/HttpClient.h>
#ifdef KESTROVA_BROWSER_ENGINE
#include <ui/HelpWindow.h>
#endif
#include <thread>
#include <ui/RecordingPlatform.h>
#include <unistd.h>

namespace kestrova::account {
namespace {

namespace fs = std::filesystem;
using services::HashCost;

// Registry-style key that core::RegistryHelper reads from the test's settings file; the remembered
// user name, password and checkbox state sit under it as the values Qmzh, Qmmm and Qmjz.
const Text kRememberKey = "HKEY_CLASSES_ROOT\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";

// Every request the client makes to the account host passes through here on its way to the stack,
// so tests can read what was sent.
struct SentRequest
{
    // The full address as the client built it; sentPaths() keeps only what follows the host, and
    // sent() drops the announcement thread's pages by matching on it.
    std::string url;
    // False for GETs such as the profile page and the announcement pages; the login, registration
    // and recovery steps are expected to arrive as POSTs.
    bool post = false;
    // The form body exactly as it reached the exchange, in GBK bytes; the tests compare it byte
    // for byte, so any change to escaping shows up here.
    Text body;
};

// Each test gets its own in-process stack, a platform that records messages, clipboard and opened
// addresses instead of showing them, and a settings directory of its own; the windows talk to the
// stack through a recording exchange.
class AccountWindowsTest : public ::testing::Test
{
protected:
    // Holds the store and clock the tests seed (users, news pages) and advance; addUser and
    // setNews write straight into its store.
    test::TestStack stack;
    // Message boxes, the clipboard and opened addresses land here, so a test reads what the user
    // would have seen; onMessage lets a test look at the state while a message is up.
    ui::RecordingPlatform recording;
    // Named by process id and test name, so two test processes and two tests in a row never share
    // a settings file.
    fs::path dir =
        fs::temp_directory_path() / ("kestrova-account-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The file only appears once something is written to it; the refusal tests use its absence to
    // show that nothing was remembered.
    core::SettingsFile settings{dir / "settings"};
    // Written by the UI thread and by the announcement thread, which may outlive the test.
    struct Recorder
    {
        // Guards sent: the UI thread and the announcement thread append through the same exchange.
        std::mutex mutex;
        std::vector<SentRequest> sent;
    };
    // Shared rather than a plain member: each exchange lambda holds its own pointer, so an
    // announcement request that finishes after the fixture is gone still writes into a live
    // Recorder.
    std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();

    // Runs before every test; the session is global, so resetting it keeps one test's user name,
    // service path or recovery state from reaching the next.
    void SetUp() override
    {
        fs::remove_all(dir);
        core::resetSession();
        // The recovery tests rely on this user's question, answer and full name: step two succeeds
        // only with the answer and name given here.
        addUser("demo", "demo123", "您的驾校？", "城东驾校", "驾考学员");
    }
    // Runs after the test body, when the login windows held by unique_ptr are already destroyed.
    void TearDown() override
    {
        // Lets windows that ended themselves through a deferred delete finish going before the
        // sweep below looks at the top-level widgets.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Registration and recovery windows a test left open.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // Only parentless ui::Window objects are deleted; child widgets go with them, and
            // other top-level widgets such as menus are left alone.
            if (!window->parent() && dynamic_cast<ui::Window*>(window))
                delete window;
        }
        fs::remove_all(dir);
    }

    // The call must give a false or empty result, or the test stops here; the minimal hash cost
    // keeps each account creation quick enough to run in every SetUp.
    void addUser(const std::string& name, const std::string& password, const std::string& question,
                 const std::string& answer, const std::string& fullName)
    {
        ASSERT_FALSE(services::createAccount(stack.store(), {name, password, question, answer, fullName},
                                             true, false, HashCost::minimal()));
    }

    // Wraps the real HTTP exchange: each request is recorded first and then forwarded unchanged,
    // so the windows still talk to the stack.
    core::WebExchange recordingExchange()
    {
        return [recorder = m_recorder, real = core::httpExchange()](const std::string& url, bool post,
                                                                    const Text& body) {
            {
                std::scoped_lock lock(recorder->mutex);
                recorder->sent.push_back({url, post, body});
            }
            return real(url, post, body);
        };
    }

    // A login window as the program makes it, opened and first activated.
    std::unique_ptr<LoginWindow> openLogin()
    {
        // Built the way the program builds it, with its fields set before open() so the first
        // lookup already goes through the recording exchange.
        auto login = std::make_unique<LoginWindow>();
        login->settings = settings;
        login->keyring = nullptr; // no keyring: the password is remembered in the test's settings file
        login->exchange = recordingExchange();
        EXPECT_TRUE(login->open());
        // Waits up to five seconds for activation; an offscreen platform still reports window
        // activation.
        EXPECT_TRUE(QTest::qWaitForWindowActive(login.get(), 5000));
        settle(*login); // the service path looked up
        return login;
    }

    // Waits until the window's request is answered: the windows never wait for the network. A window
    // may end itself on the answer, and events processed meanwhile delete it.
    template <typename Window> static void settle(Window& window)
    {
        // QPointer turns null if the window is deleted while events are processed, so alive is
        // tested before busy() is ever called.
        QPointer<Window> alive(&window);
        // Done when the window is deleted, marked destroyed, or no longer busy; waitFor gives up
        // after ten seconds and the expectation then fails.
        EXPECT_TRUE(waitFor([&] { return !alive || alive->isDestroyed() || !alive->busy(); }))
            << "no answer in time";
    }
    // A window counts as gone when it is deleted (the pointer is null) or marked destroyed and
    // only waiting for deletion.
    template <typename Window> static bool gone(const QPointer<Window>& window)
    {
        return !window || window->isDestroyed();
    }

    // The boxes hold GBK text, so UTF-8 literals are converted on the way in; expectations compare
    // against GBK(...) or text::toGbk for the same reason.
    static void type(ui::EditBox* box, const std::string& utf8) { box->setCaption(text::toGbk(utf8)); }

    // QTest::qWaitFor keeps processing events while it polls, which is what lets queued answers
    // from other threads reach the windows.
    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

    // What was sent so far, the announcement thread's GETs of pages 7 and 13 left out (they come
    // whenever that thread gets to them).
    std::vector<SentRequest> sent() const
    {
        // The announcement thread may still be appending, so the copy is taken under the lock.
        std::scoped_lock lock(m_recorder->mutex);
        std::vector<SentRequest> own;
        // Pages 7 and 13 are filtered out because their timing depends on that thread; every other
        // request must appear in order.
        for (const SentRequest& s : m_recorder->sent)
            if (s.url.find("NewsID=7") == std::string::npos && s.url.find("NewsID=13") == std::string::npos)
                own.push_back(s);
        return own;
    }
    void forgetSent()
    {
        std::scoped_lock lock(m_recorder->mutex);
        m_recorder->sent.clear();
    }

    std::vector<std::string> sentPaths() const
    {
        std::vector<std::string> paths;
        for (const SentRequest& s : sent())
            paths.push_back(s.url.substr(s.url.find(".test/") + 5));
        return paths;
    }

    // An empty Text when nothing was shown, so a test can print or compare it without indexing an
    // empty vector.
    Text lastMessage() const { return recording.messages.empty() ? Text() : recording.messages.back().text; }
};

TEST_F(AccountWindowsTest, AnAcceptedLoginStoresTheValuesRemembersAndHandsOver)
{
    auto login = openLogin();
    // Filled during open() from the profile page, before any login is tried.
    EXPECT_EQ(core::session().servicePath, "kestrova"); // from the profile page at creation
    EXPECT_TRUE(login->userNameBox->caption().empty()); // nothing remembered yet
    EXPECT_TRUE(login->rememberCheck->isChecked());
    int handedOver = 0;
    // Runs at handover; the expectation inside shows the window is already hidden at that moment,
    // not afterwards.
    login->onLoginAccepted = [&] {
        ++handedOver;
        EXPECT_FALSE(login->isVisible()); // hidden before the next window opens
    };
    type(login->userNameBox, "demo");
    type(login->passwordBox, "demo123");
    login->loginButton->click();
    settle(*login);

    EXPECT_EQ(handedOver, 1);
    EXPECT_TRUE(recording.messages.empty());
    const core::SessionState& session = core::session();
    EXPECT_EQ(session.userName, "demo");
    EXPECT_EQ(session.remoteValue1, "kestrova-community");
    EXPECT_EQ(session.remoteValue8, "kestrova");
    EXPECT_EQ(session.remoteValue9, "kestrova");
    EXPECT_EQ(session.remoteValue11, "0");
    EXPECT_FALSE(login->isVisible());
    // After acceptance the button stays disabled even though the window is hidden: the window does
    // not take another login.
    EXPECT_FALSE(login->loginButton->isEnabled()); // the login window is done for good

    // Reads the same settings file the window wrote, through the same key the window uses.
    const core::RegistryHelper registry(settings);
    EXPECT_EQ(registry.readText(kRememberKey, "Qmzh"), "demo");
    EXPECT_EQ(registry.readText(kRememberKey, "Qmmm"), "demo123");
    EXPECT_EQ(registry.readText(kRememberKey, "Qmjz"), "1");

    // Login, then page 12, then 1, 8 (lower-case action), 9, 10, 11.
    EXPECT_EQ(sentPaths(), (std::vector<std::string>{
                               "/kestrova/oth1.asp?xAction=xChklogin",
                               "/kestrova/index.asp?xAction=xReadNews&NewsID=12",
                               "/kestrova/index.asp?xAction=xReadNews&NewsID=1",
                               "/kestrova/index.asp?xAction=xreadnews&NewsID=8",
                               "/kestrova/index.asp?xAction=xReadNews&NewsID=9",
                               "/kestrova/index.asp?xAction=xReadNews&NewsID=10",
                               "/kestrova/index.asp?xAction=xReadNews&NewsID=11",
                           }));

    // A new window (the next start) fills both boxes in.
    auto again = openLogin();
    // A second window on the same settings stands for the next program start: it reads what the
    // first one remembered.
    EXPECT_EQ(again->userNameBox->caption(), "demo");
    EXPECT_EQ(again->passwordBox->caption(), "demo123");
    EXPECT_TRUE(again->rememberCheck->isChecked());
}

TEST_F(AccountWindowsTest, ForgettingWritesEmptyValuesAndTheNextStartShowsThem)
{
    // Preloads a remembered login with the checkbox value "1", so the first window starts filled
    // in.
    ASSERT_TRUE(core::writeRememberedLogin({"demo", "demo123", "1"}, settings));
    auto login = openLogin();
    EXPECT_EQ(login->userNameBox->caption(), "demo");
    login->rememberCheck->setChecked(false);
    // logIn() is called directly, the same path the button takes, without clicking.
    login->logIn();
    settle(*login);
    ASSERT_EQ(core::session().userName, "demo");
    const core::RegistryHelper registry(settings);
    // Forgetting writes empty strings and "0" rather than removing the values; the next start
    // reads them and shows empty boxes and an unchecked box.
    EXPECT_EQ(registry.readText(kRememberKey, "Qmzh"), "");
    EXPECT_EQ(registry.readText(kRememberKey, "Qmmm"), "");
    EXPECT_EQ(registry.readText(kRememberKey, "Qmjz"), "0");
    auto again = openLogin();
    EXPECT_TRUE(again->userNameBox->caption().empty());
    EXPECT_TRUE(again->passwordBox->caption().empty());
    EXPECT_FALSE(again->rememberCheck->isChecked());
}

// Each case must end with exactly one exclamation message and a window left as the user had it:
// enabled, visible, the typed text kept, no session and no settings file.
TEST_F(AccountWindowsTest, RefusalsLeaveTheWindowUsableAndTheStoreUntouched)
{
    struct Case
    {
        const char* name;
        const char* user;
        const char* password;
        const char* notice12; // set before the login when not null
        const char* message;
    };
    // Order matters: the maintenance notice is set in the second case and never cleared, so the
    // wrong-password case has to run first.
    for (const Case& c :
         {Case{"wrong password", "demo", "nope", nullptr, "请输入正确的用户名和密码！点击这里返回重新输入！"},
          Case{"maintenance", "demo", "demo123", "0",
               "很抱歉！系统维护中，请稍后再试，给您带来不便敬请谅解！"}}) {
        // With page 12 set to "0" the login is expected to be refused with the maintenance message
        // even though the password is right.
        if (c.notice12)
            stack.store().setNews(12, c.notice12, stack.clock().now());
        // Cleared per case so the count of one belongs to this case alone.
        recording.messages.clear();
        // A fresh window per case; the previous case's window is destroyed at the end of its
        // iteration.
        auto login = openLogin();
        type(login->userNameBox, c.user);
        type(login->passwordBox, c.password);
        bool handedOver = false;
        login->onLoginAccepted = [&] { handedOver = true; };
        login->loginButton->click();
        settle(*login);
        EXPECT_FALSE(handedOver) << c.name;
        ASSERT_EQ(recording.messages.size(), 1u) << c.name;
        EXPECT_EQ(recording.messages[0].text, text::toGbk(c.message)) << c.name;
        EXPECT_EQ(recording.messages[0].caption, GBK("温馨提示"));
        EXPECT_EQ(recording.messages[0].flags, ui::kIconExclamation);
        // Every control the user can touch must be enabled again once the refusal is shown.
        for (QWidget* control : std::initializer_list<QWidget*>{
                 login.get(), login->loginButton, login->userNameBox, login->passwordBox,
                 login->rememberCheck, login->credentialsGroup, login->registerLink,
                 login->forgotPasswordLink})
            EXPECT_TRUE(control->isEnabled()) << c.name << " " << control->objectName().toStdString();
        EXPECT_EQ(login->passwordBox->caption(), text::toGbk(c.password)); // typed texts stay
        EXPECT_TRUE(login->isVisible());
        EXPECT_TRUE(core::session().userName.empty());
        EXPECT_FALSE(fs::exists(settings.path())) << c.name; // nothing remembered
    }
}

// Two ways of not reaching the service end in the same message: no service path to post to, and a
// gateway nobody answers on.
TEST_F(AccountWindowsTest, AServiceThatCannotBeReachedIsSaidSoAndNothingIsPosted)
{
    // No service path was found at start, and the profile page still does not answer: nothing to
    // post to.
    auto login = openLogin();
    // With the path cleared and the lookup returning empty, the login has nowhere to post;
    // forgetSent drops the requests made while opening, so an empty sent() proves nothing was
    // posted.
    core::session().servicePath.clear();
    login->lookUpServicePath = [] { return Text(); };
    forgetSent();
    type(login->userNameBox, "demo");
    type(login->passwordBox, "demo123");
    login->logIn();
    settle(*login);
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(recording.messages.size(), 1u);
    EXPECT_EQ(recording.messages[0].text, GBK("无法连接帐号服务器，请检查网络后重试！"));
    EXPECT_EQ(recording.messages[0].flags, ui::kIconExclamation);
    EXPECT_TRUE(login->loginButton->isEnabled());
    EXPECT_FALSE(fs::exists(settings.path()));

    // The stack gone: the request finds nobody.
    core::session().servicePath = "kestrova";
    net::Deployment values = net::deployment();
    // The gateway is moved to an address where the test expects no answer; the service path is set
    // again first so the login does try to post.
    values.gateway = "127.0.0.1:9";
    net::setDeployment(values);
    recording.messages.clear();
    login->logIn();
    settle(*login);
    ASSERT_EQ(recording.messages.size(), 1u);
    EXPECT_EQ(recording.messages[0].text, GBK("无法连接帐号服务器，请检查网络后重试！"));
    EXPECT_TRUE(core::session().userName.empty());
    EXPECT_FALSE(fs::exists(settings.path()));
}

// A start while the service was not up found no service path; once it answers, the next login
// looks the path up again and goes through without a restart.
TEST_F(AccountWindowsTest, ALoginLooksUpTheServicePathTheStartCouldNotFind)
{
    auto login = openLogin();
    core::session().servicePath.clear();
    int lookUps = 0;
    const std::function<Text()> realLookUp = login->lookUpServicePath;
    // realLookUp is captured by value because lookUpServicePath is being replaced; a reference to
    // the member would make the wrapper call itself.
    login->lookUpServicePath = [&lookUps, realLookUp] {
        ++lookUps;
        return realLookUp();
    };
    type(login->userNameBox, "demo");
    type(login->passwordBox, "demo123");
    login->logIn();
    settle(*login);
    EXPECT_TRUE(recording.messages.empty()) << lastMessage();
    // Exactly one lookup: the login fetches the missing path once and then posts with it.
    EXPECT_EQ(lookUps, 1);
    EXPECT_EQ(core::session().servicePath, "kestrova");
    EXPECT_EQ(core::session().userName, GBK("demo"));
}

TEST_F(AccountWindowsTest, ABusyServerIsNotTakenForAnAnswer)
{
    // Answers every request with a raw 503 whose Content-Length of 4 matches the body "busy", so
    // the client reads a complete reply rather than a broken connection.
    test::RecordingServer busy([](const test::RawRequest&) {
        return std::string("HTTP/1.1 503 Service Unavailable\r\nRetry-After: 5\r\nContent-Length: 4\r\n"
                           "Connection: close\r\n\r\nbusy");
    });
    auto login = openLogin();
    net::Deployment values = net::deployment();
    // Only the gateway changes; every later request of the login, registration and recovery
    // windows goes to the busy server.
    values.gateway = busy.address();
    net::setDeployment(values);
    type(login->userNameBox, "demo");
    type(login->passwordBox, "demo123");
    bool handedOver = false;
    login->onLoginAccepted = [&] { handedOver = true; };
    login->logIn();
    settle(*login);
    EXPECT_FALSE(handedOver);
    ASSERT_FALSE(recording.messages.empty());
    EXPECT_EQ(lastMessage(), GBK("服务器繁忙，请稍后再试！"));
    EXPECT_TRUE(login->loginButton->isEnabled());
    EXPECT_FALSE(fs::exists(settings.path()));

    // Registration and recovery say the same instead of blaming the name or the answer.
    QPointer<RegisterWindow> regWindow = new RegisterWindow(*login);
    RegisterWindow& reg = *regWindow;
    ASSERT_TRUE(reg.open());
    type(reg.regUserNameBox, "someone");
    reg.registerUser();
    settle(reg);
    EXPECT_EQ(lastMessage(), GBK("服务器繁忙，请稍后再试！"));
    EXPECT_TRUE(reg.registerGroup->isEnabled());
    QPointer<RecoverWindow> recoverWindow = new RecoverWindow(*login);
    RecoverWindow& recover = *recoverWindow;
    ASSERT_TRUE(recover.open());
    type(recover.recUserNameBox, "demo");
    recover.checkUser();
    settle(recover);
    EXPECT_EQ(lastMessage(), GBK("服务器繁忙，请稍后再试！"));
    // The check button still showing means recovery stayed at step one instead of moving on.
    EXPECT_TRUE(recover.checkUserButton->isVisible());
}

TEST_F(AccountWindowsTest, TheFormBodyCarriesThePasswordAsTyped)
{
    // A password with "&", "=" and a space: the expected body below shows it sent as typed,
    // unescaped, next to an already encoded Submit value, and the stack still accepts it.
    addUser("erin", "a&b=c d", "q", "a", "f");
    auto login = openLogin();
    type(login->userNameBox, "erin");
    type(login->passwordBox, "a&b=c d");
    login->logIn();
    settle(*login);
    EXPECT_EQ(core::session().userName, "erin");
    ASSERT_FALSE(sent().empty());
    EXPECT_TRUE(sent()[0].post);
    EXPECT_EQ(sent()[0].body, "UserName=erin&Passwd=a&b=c d&Submit=%B5%C7%C2%BC");
}

TEST_F(AccountWindowsTest, EnterLogsInFromThePasswordBoxOnly)
{
    auto login = openLogin();
    type(login->userNameBox, "demo");
    type(login->passwordBox, "demo123");
    int handedOver = 0;
    login->onLoginAccepted = [&] { ++handedOver; };
    // Return and Enter in the name box must not log in; settle is still called in case a request
    // started.
    QTest::keyClick(login->userNameBox, Qt::Key_Return);
    settle(*login);
    QTest::keyClick(login->userNameBox, Qt::Key_Enter);
    settle(*login);
    EXPECT_EQ(handedOver, 0);
    EXPECT_TRUE(core::session().userName.empty());
    // Other keys go to the box: the "a" is appended and Backspace removes it again, so Return then
    // sends the right password.
    QTest::keyClick(login->passwordBox, Qt::Key_A);
    EXPECT_EQ(handedOver, 0);
    EXPECT_EQ(login->passwordBox->caption(), "demo123a"); // other keys are the box's own
    QTest::keyClick(login->passwordBox, Qt::Key_Backspace);
    QTest::keyClick(login->passwordBox, Qt::Key_Return);
    settle(*login);
    EXPECT_EQ(handedOver, 1);
    EXPECT_EQ(core::session().userName, "demo");
}

// Pages 7 and 13 come from their own thread, which keeps working after the login window is hidden.
TEST_F(AccountWindowsTest, TheAnnouncementsArriveFromTheirThreadEvenAfterTheLogin)
{
    stack.store().setNews(7, "欢迎使用 Kestrova 驾考练习", stack.clock().now());
    stack.store().setNews(13, "Kestrova 1.0 关于", stack.clock().now());
    auto login = openLogin();
    // "关于" before the about page has arrived may show an empty text; after, the announcement.
    type(login->userNameBox, "demo");
    type(login->passwordBox, "demo123");
    login->logIn();
    settle(*login);
    ASSERT_FALSE(login->isVisible());
    // Polled because the announcement thread's answer may come before or after the login; page 7
    // ends up in the notice label.
    EXPECT_TRUE(waitFor([&] { return login->noticeLabel->caption() == GBK("欢迎使用 Kestrova 驾考练习"); }))
        << text::fromGbk(login->noticeLabel->caption());
    // Page 13 ends up in the session's announcement text, which the help menu's about entry shows.
    EXPECT_TRUE(waitFor([] { return core::session().announcementText == GBK("Kestrova 1.0 关于"); }));
    EXPECT_EQ(core::session().userName, "demo"); // nothing else changed
}

TEST_F(AccountWindowsTest, AnEmptyMarqueeEmptiesTheLabel)
{
    // An empty page 7 must clear the label rather than leave it as it was.
    stack.store().setNews(7, "", stack.clock().now());
    auto login = openLogin();
    EXPECT_TRUE(waitFor([&] { return login->noticeLabel->caption().empty(); }));
}

TEST_F(AccountWindowsTest, RegistrationCopiesTheNewNameIntoTheLoginWindow)
{
    // A remembered login is written first so the test can show registration leaves it alone.
    ASSERT_TRUE(core::writeRememberedLogin({"demo", "demo123", "1"}, settings));
    auto login = openLogin();
    QPointer<RegisterWindow> regWindow = new RegisterWindow(*login);
    RegisterWindow& reg = *regWindow;
    ASSERT_TRUE(reg.open());
    // Every registration box starts grey.
    for (ui::EditBox* box :
         {reg.regUserNameBox, reg.regPasswordBox, reg.regQuestionBox, reg.regAnswerBox, reg.regRealNameBox})
        EXPECT_EQ(box->backgroundColour(), kEditBoxGrey);
    type(reg.regUserNameBox, "新学员");
    type(reg.regPasswordBox, "pw&1234");
    type(reg.regQuestionBox, "最喜欢的颜色？");
    type(reg.regAnswerBox, "蓝色");
    type(reg.regRealNameBox, "王五");
    reg.registerButton->click();
    settle(reg);
    ASSERT_EQ(recording.messages.size(), 1u);
    EXPECT_EQ(recording.messages[0].text,
              GBK("恭喜您！会员注册成功！现在您可以从首页的会员登录处登录发表您的文章！"));
    EXPECT_EQ(recording.messages[0].flags, ui::kIconInformation);
    // A successful registration ends the window; the new name is copied into the login window and
    // the password box emptied.
    EXPECT_TRUE(gone(regWindow));
    EXPECT_EQ(login->userNameBox->caption(), GBK("新学员"));
    EXPECT_TRUE(login->passwordBox->caption().empty());
    // Name, password, question, answer and full name go as typed GBK bytes without escaping; the
    // remaining fields are fixed values, some of them already percent-encoded.
    EXPECT_EQ(sent().back().body, "username=" + GBK("新学员") +
                                      "&passwd=pw&1234&passwd2=pw&1234&question=" + GBK("最喜欢的颜色？") +
                                      "&answer=" + GBK("蓝色") + "&fullname=" + GBK("王五") +
                                      "&sex=%CF%C8%C9%FA&birthyear=000&birthmonth=1&birthday=1&tel=000"
                                      "&email=member@kestrova.test&content=&cmdOk=+%C8%B7+%B6%A8+");
    // The remembered login is not touched.
    EXPECT_EQ(core::readRememberedLogin(settings).userName, "demo");

    // The new account logs in.
    type(login->passwordBox, "pw&1234");
    login->logIn();
    settle(*login);
    EXPECT_EQ(core::session().userName, GBK("新学员"));
}

TEST_F(AccountWindowsTest, ARefusedRegistrationKeepsWhatWasTyped)
{
    auto login = openLogin();
    QPointer<RegisterWindow> regWindow = new RegisterWindow(*login);
    RegisterWindow& reg = *regWindow;
    ASSERT_TRUE(reg.open());
    // demo exists since SetUp, so the service refuses the name and the window keeps everything
    // typed.
    type(reg.regUserNameBox, "demo"); // taken
    type(reg.regPasswordBox, "secret1");
    type(reg.regQuestionBox, "q");
    type(reg.regAnswerBox, "a");
    type(reg.regRealNameBox, "f");
    reg.registerUser();
    settle(reg);
    ASSERT_EQ(recording.messages.size(), 1u);
    EXPECT_EQ(recording.messages[0].text, GBK("对不起，您需要的用户名已经被别人捷足先登了！另选一个吧。"));
    EXPECT_EQ(recording.messages[0].flags, ui::kIconInformation);
    EXPECT_FALSE(gone(regWindow));
    EXPECT_TRUE(reg.registerGroup->isEnabled());
    EXPECT_EQ(reg.regUserNameBox->caption(), "demo");

    // A password the service finds too short is said so, not blamed on the name.
    recording.messages.clear();
    type(reg.regUserNameBox, "newcomer");
    // A three-character password must get the service's own message about length, not the
    // taken-name message.
    type(reg.regPasswordBox, "abc");
    reg.registerUser();
    settle(reg);
    ASSERT_EQ(recording.messages.size(), 1u);
    EXPECT_EQ(recording.messages[0].text, GBK("密码太短，至少要 6 个字符。"));
    EXPECT_EQ(reg.regPasswordBox->caption(), "abc");
    EXPECT_TRUE(reg.registerGroup->isEnabled());

    // Cancel ends the window without a request.
    reg.regCancelButton->click();
    EXPECT_TRUE(gone(regWindow));
}

TEST_F(AccountWindowsTest, RecoveryRunsThroughAllThreeStepsAndTheNewPasswordLogsIn)
{
    auto login = openLogin();
    QPointer<RecoverWindow> recoverWindow = new RecoverWindow(*login);
    RecoverWindow& recover = *recoverWindow;
    ASSERT_TRUE(recover.open());
    // The new password box hides what is typed.
    EXPECT_EQ(recover.newPasswordBox->echoMode(), QLineEdit::Password);

    // Step one: an unknown user is refused and nothing moves.
    type(recover.recUserNameBox, "nobody");
    recover.checkUserButton->click();
    settle(recover);
    EXPECT_EQ(lastMessage(), GBK("对不起，您输入的用户不存在！"));
    EXPECT_TRUE(recover.checkUserButton->isVisible());
    EXPECT_FALSE(recover.recAnswerBox->isVisible());

    type(recover.recUserNameBox, "demo");
    recover.checkUserButton->click();
    settle(recover);
    EXPECT_EQ(core::session().recoveryUserName, "demo");
    // After step one the name box shows the stored question and is disabled; the answer and
    // full-name fields appear in place of the check button.
    EXPECT_EQ(recover.recUserNameBox->caption(), GBK("问题：您的驾校？"));
    EXPECT_FALSE(recover.recUserNameBox->isEnabled());
    EXPECT_FALSE(recover.checkUserButton->isVisible());
    EXPECT_FALSE(recover.recUserNameLabel->isVisible());
    for (QWidget* shown : std::initializer_list<QWidget*>{recover.recAnswerLabel, recover.recFullNameLabel,
                                                          recover.recAnswerBox, recover.recFullNameBox,
                                                          recover.checkAnswerButton})
        EXPECT_TRUE(shown->isVisible()) << shown->objectName().toStdString();
    EXPECT_EQ(recover.recAnswerLabel->caption(), GBK("问题答案："));
    EXPECT_EQ(recover.recFullNameLabel->caption(), GBK("真实姓名："));

    // Step two: a wrong answer leaves everything for another try.
    type(recover.recAnswerBox, "城西驾校");
    type(recover.recFullNameBox, "驾考学员");
    recover.checkAnswerButton->click();
    settle(recover);
    EXPECT_EQ(lastMessage(), GBK("对不起，您输入的答案或者真实姓名错误！"));
    EXPECT_TRUE(recover.recAnswerBox->isVisible());
    EXPECT_TRUE(recover.checkAnswerButton->isVisible());
    EXPECT_FALSE(recover.resetButton->isEnabled());

    type(recover.recAnswerBox, "城东驾校");
    recover.checkAnswerButton->click();
    settle(recover);
    EXPECT_TRUE(recover.newPasswordBox->isVisible());
    EXPECT_TRUE(recover.newPasswordLabel->isVisible());
    EXPECT_TRUE(recover.resetButton->isEnabled());
    for (QWidget* hidden : std::initializer_list<QWidget*>{recover.recAnswerLabel, recover.recFullNameLabel,
                                                           recover.recAnswerBox, recover.recFullNameBox,
                                                           recover.checkAnswerButton, recover.recUserNameBox})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    // The answer and the full name went percent-encoded, every byte; the user name in the address not.
    EXPECT_EQ(sent().back().url.substr(sent().back().url.find("/index.asp")),
              "/index.asp?xAction=getpwd3&xusername=demo");
    EXPECT_EQ(sent().back().body, "answer=" + text::percentEncode(GBK("城东驾校")) +
                                      "&fullname=" + text::percentEncode(GBK("驾考学员")) +
                                      "&submit=+%B5%BD%CF%C2%D2%BB%B2%BD+");

    // Step three: an empty password is refused before anything is sent.
    const std::size_t before = sent().size();
    recover.resetButton->click();
    settle(recover);
    EXPECT_EQ(lastMessage(), GBK("请输入新密码！"));
    EXPECT_EQ(sent().size(), before);

    // A new password mixing GBK text and "&" goes percent-encoded, unlike the login body, and the
    // login afterwards still accepts it.
    type(recover.newPasswordBox, "新的&pw12");
    recover.resetButton->click();
    settle(recover);
    EXPECT_EQ(lastMessage(), GBK("密码已重置，请用新密码登录。"));
    EXPECT_EQ(recording.messages.back().flags, ui::kIconInformation);
    EXPECT_EQ(sent().back().body,
              "passwd=" + text::percentEncode(GBK("新的&pw12")) + "&submit=+%B5%BD%CF%C2%D2%BB%B2%BD+");
    EXPECT_TRUE(gone(recoverWindow));
    // The recovered name is handed to the login window with the password box emptied, ready for
    // the new password.
    EXPECT_EQ(login->userNameBox->caption(), "demo");
    EXPECT_TRUE(login->passwordBox->caption().empty());

    type(login->passwordBox, "新的&pw12");
    login->logIn();
    settle(*login);
    EXPECT_EQ(core::session().userName, "demo");
}

// The grant from step two must still be valid when the new password is sent; an hour later the
// reset is refused and the window stays open for the user.
TEST_F(AccountWindowsTest, AResetAfterTheGrantHasLapsedFails)
{
    auto login = openLogin();
    QPointer<RecoverWindow> recoverWindow = new RecoverWindow(*login);
    RecoverWindow& recover = *recoverWindow;
    ASSERT_TRUE(recover.open());
    type(recover.recUserNameBox, "demo");
    recover.checkUser();
    settle(recover);
    type(recover.recAnswerBox, "城东驾校");
    type(recover.recFullNameBox, "驾考学员");
    recover.checkAnswer();
    settle(recover);
    ASSERT_TRUE(recover.resetButton->isEnabled());
    // Advances the stack's clock only; the window's state is untouched, so only the service can
    // tell the grant has lapsed.
    stack.clock().advance(std::chrono::hours(1));
    type(recover.newPasswordBox, "late1234");
    recover.resetPassword();
    settle(recover);
    EXPECT_EQ(lastMessage(), GBK("对不起，密码重置失败，请重新找回密码。"));
    EXPECT_EQ(recording.messages.back().flags, ui::kIconExclamation);
    EXPECT_FALSE(gone(recoverWindow));
}

TEST_F(AccountWindowsTest, TheHelpMenuOpensAddressesThenCopies)
{
    auto login = openLogin();
    // The menu bar and its one menu are found by type, as the window builds them.
    QMenuBar* bar = login->findChild<QMenuBar*>();
    ASSERT_TRUE(bar);
    QMenu* menu = bar->findChild<QMenu*>();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), QString::fromUtf8("帮助中心"));
    QStringList entries;
    for (QAction* action : menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(entries.join('|'), QString::fromUtf8("使用教程|-|客服中心|-|官方|-|关于"));
    // Fires every action whose text matches; each name is used by one entry here.
    const auto trigger = [&](const char* name) {
        for (QAction* action : menu->actions())
            if (action->text() == QString::fromUtf8(name))
                action->trigger();
    };
    const net::Deployment& values = net::deployment();

#ifdef KESTROVA_BROWSER_ENGINE
    // Through a gateway the help pages open in the client's own window (the desktop's browser
    // would not know the names); without one the desktop gets them.
    auto helpWindows = [] {
        std::vector<ui::HelpWindow*> found;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* help = dynamic_cast<ui::HelpWindow*>(widget); help && !help->isDestroyed())
                found.push_back(help);
        }
        return found;
    };
    // The test stack runs with a gateway, which is what makes help pages open in the client's own
    // window.
    ASSERT_FALSE(values.gateway.empty());
    trigger("使用教程");
    // Nothing goes to the desktop: one HelpWindow opens on the tutorial address and no message is
    // shown.
    EXPECT_TRUE(recording.openedUrls.empty());
    ASSERT_EQ(helpWindows().size(), 1u);
    EXPECT_EQ(helpWindows().front()->pageView->address(), "http://www.kestrova.test/JC.htm");
    EXPECT_TRUE(recording.messages.empty());
    trigger("官方");
    ASSERT_EQ(helpWindows().size(), 2u);
    // The official entry opens a second HelpWindow and also copies its address to the clipboard
    // with a message.
    EXPECT_EQ(lastMessage(), GBK("官方连接已经复制剪切板！请粘贴使用。"));
    EXPECT_EQ(recording.clipboard, values.makerSiteUrl);
    // Help windows are destroyed and the deferred deletes flushed, so the later check for no help
    // windows starts from none.
    for (ui::HelpWindow* help : helpWindows())
        help->destroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

#else
    // Built without the browser engine there is no window for pages: the desktop gets them.
    trigger("使用教程");
    ASSERT_EQ(recording.openedUrls.size(), 1u);
    recording.openedUrls.clear();
    recording.messages.clear();
#endif
    // A copy with no gateway: from here on, pages go to the desktop through the recording
    // platform.
    net::Deployment direct = values;
    direct.gateway.clear();
    net::setDeployment(direct);
    trigger("使用教程");
    ASSERT_EQ(recording.openedUrls.size(), 1u);
    EXPECT_EQ(recording.openedUrls[0], "http://www.kestrova.test/JC.htm");

    // The message comes first; the clipboard is filled after it was closed.
    recording.clipboard = "before";
    Text clipboardWhileShown;
    recording.onMessage = [&](const ui::RecordedMessage&) { clipboardWhileShown = recording.clipboard; };
    trigger("客服中心");
    // The opened address is built from the deployment's messenger scheme and service number, with
    // the site name in GBK.
    EXPECT_EQ(recording.openedUrls.back(), values.messengerScheme + "message/?uin=" + values.serviceNumber +
                                               "&Site=" + GBK("Kestrova客服") + "&Menu=yes");
    EXPECT_EQ(lastMessage(), GBK("开通连接已经复制剪切板！请粘贴使用。"));
    EXPECT_EQ(clipboardWhileShown, "before");
    EXPECT_EQ(recording.clipboard, GBK("客服QQ：") + values.serviceNumber);

    trigger("官方");
    EXPECT_EQ(recording.openedUrls.back(), values.makerSiteUrl);
#ifdef KESTROVA_BROWSER_ENGINE
    EXPECT_TRUE(helpWindows().empty()); // without a gateway no window of our own opens
#endif
    EXPECT_EQ(lastMessage(), GBK("官方连接已经复制剪切板！请粘贴使用。"));
    EXPECT_EQ(recording.clipboard, values.makerSiteUrl); // exactly the address that was opened

    // The about entry shows the session's announcement text as it is, an empty message included.
    core::session().announcementText.clear();
    trigger("关于");
    EXPECT_EQ(recording.messages.back().text, "");
    EXPECT_EQ(recording.messages.back().caption, GBK("信息："));
    EXPECT_EQ(recording.messages.back().flags, ui::kIconInformation);
    core::session().announcementText = GBK("关于 Kestrova");
    trigger("关于");
    EXPECT_EQ(lastMessage(), GBK("关于 Kestrova"));
}

} // namespace
} // namespace kestrova::account

namespace kestrova::account {
namespace {

// A slow service: every POST is answered two seconds late, as over a bad line.
core::WebExchange slowPosts(core::WebExchange real)
{
    // GETs pass straight through; each POST sleeps two seconds in whatever thread runs the
    // exchange, so the window's own thread must stay free.
    return [real = std::move(real)](const std::string& url, bool post, const Text& body) {
        if (post)
            std::this_thread::sleep_for(std::chrono::seconds(2));
        return real(url, post, body);
    };
}

// A 10 ms timer would tick about 200 times in the two-second delay if the UI thread keeps running;
// more than 50 ticks is the bar, well clear of the one or zero a blocked thread would give.
TEST_F(AccountWindowsTest, TheWindowKeepsRunningWhileALoginIsOut)
{
    auto login = openLogin();
    login->exchange = slowPosts(recordingExchange());
    type(login->userNameBox, "demo");
    type(login->passwordBox, "demo123");
    bool handedOver = false;
    login->onLoginAccepted = [&] { handedOver = true; };
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();

    login->logIn();
    EXPECT_TRUE(login->busy());
    // The button is disabled as soon as the request goes out, not when it ends.
    EXPECT_FALSE(login->loginButton->isEnabled()) << "no second login while one is out";
    // Called again while the first is out; the count of one login request below proves it started
    // nothing.
    login->logIn(); // a second press while the first is out starts nothing
    settle(*login);
    EXPECT_TRUE(handedOver);
    const std::vector<std::string> paths = sentPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/kestrova/oth1.asp?xAction=xChklogin"), 1);
    // A blocked UI thread would have run the timer once or not at all in those two seconds.
    EXPECT_GT(ticks, 50);
}

// A login window and a registration window are destroyed while their POSTs are out; the answers
// arriving later must not hand over, show a message or set a session.
TEST_F(AccountWindowsTest, AWindowClosedWhileItsRequestIsOutDropsTheAnswer)
{
    auto login = openLogin();
    login->exchange = slowPosts(recordingExchange());
    type(login->userNameBox, "demo");
    type(login->passwordBox, "demo123");
    bool handedOver = false;
    login->onLoginAccepted = [&] { handedOver = true; };
    login->logIn();
    // Destroys the window two seconds before its login answer arrives.
    login.reset();

    auto again = openLogin();
    auto* reg = new RegisterWindow(*again);
    ASSERT_TRUE(reg->open());
    again->exchange = slowPosts(recordingExchange());
    // The registration window reads the login window's exchange when it asks.
    type(reg->regUserNameBox, "late");
    type(reg->regPasswordBox, "late123");
    type(reg->regQuestionBox, "q");
    type(reg->regAnswerBox, "a");
    type(reg->regRealNameBox, "f");
    reg->registerUser();
    // Deleted while its registration POST is sleeping in the slow exchange.
    delete reg;

    // 2.5 seconds covers the two-second delay of both requests, so both answers have come back
    // before the checks.
    QTest::qWait(2500); // both answers arrive meanwhile and find nobody
    EXPECT_FALSE(handedOver);
    EXPECT_TRUE(core::session().userName.empty());
    EXPECT_TRUE(recording.messages.empty());
}

} // namespace
} // namespace kestrova::account

// LoginWindow with the password in a real desktop keyring (a gnome-keyring-daemon of the test's
// own): a password left in the settings file moves there at login, the next window fills the
// password box when the keyring answers, and what the user typed before that answer stays.
#include "PrivateKeyring.h"
#include "StackFixture.h"

#include <QCoreApplication>
#include <QTest>
#include <account/LoginWindow.h>
#include <core/SessionState.h>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <keyring/DesktopKeyring.h>
#include <ui/RecordingPlatform.h>
#include <unistd.h>

namespace kestrova::account {
namespace {

namespace fs = std::filesystem;

// The desktop keyring with its read answers held back until the test lets them through, so the test
// can act while the window waits for one.
class HeldKeyring final : public core::PasswordKeyring
{
public:
    keyring::DesktopKeyring real{"kestrova-test-login-window"};
    bool holding = false;
    int readsAnswered = 0;

    void read(const Text& userName, Answer done) override
    {
        real.read(userName, [this, done](core::KeyringAnswer answer, const Text& password) {
            auto deliver = [this, done, answer, password] {
                ++readsAnswered;
                done(answer, password);
            };
            if (holding)
                m_held.push_back(deliver);
            else
                deliver();
        });
    }
    void write(const Text& userName, const Text& password, Answer done) override
    {
        real.write(userName, password, std::move(done));
    }
    void remove(const Text& userName, Answer done) override { real.remove(userName, std::move(done)); }

    bool answerHeld()
    {
        if (!QTest::qWaitFor([this] { return !m_held.empty(); }, 20000))
            return false;
        for (; !m_held.empty(); m_held.pop_front())
            m_held.front()();
        return true;
    }

private:
    std::deque<std::function<void()>> m_held;
};

class LoginKeyringTest : public ::testing::Test
{
protected:
    test::TestStack stack;
    ui::RecordingPlatform recording;
    fs::path dir =
        fs::temp_directory_path() / ("kestrova-login-keyring-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    core::SettingsFile settings{dir / "settings"};
    std::shared_ptr<HeldKeyring> keyring;

    void SetUp() override
    {
        if (!test::PrivateKeyring::installed())
            GTEST_SKIP()
                << "gnome-keyring-daemon or dbus-daemon is not installed (scripts/packages.txt lists "
                   "gnome-keyring and dbus-daemon): the keyring is not tested";
        const test::PrivateKeyring& own = test::PrivateKeyring::instance();
        ASSERT_TRUE(own.ready()) << own.why();
        keyring = std::make_shared<HeldKeyring>();
        fs::remove_all(dir);
        core::resetSession();
        ASSERT_FALSE(services::createAccount(stack.store(), {"demo", "demo123", "问题", "答案", "学员"}, true,
                                             false, services::HashCost::minimal()));
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fs::remove_all(dir);
    }

    std::unique_ptr<LoginWindow> openLogin()
    {
        auto login = std::make_unique<LoginWindow>();
        login->settings = settings;
        login->keyring = keyring;
        EXPECT_TRUE(login->open());
        EXPECT_TRUE(QTest::qWaitForWindowActive(login.get(), 5000));
        // The service path is looked up off the UI thread; the login button waits for it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !login->busy(); }, 10000));
        return login;
    }

    Text inKeyring(const Text& user)
    {
        std::optional<Text> found;
        keyring->real.read(user, [&](core::KeyringAnswer answer, const Text& password) {
            found = answer == core::KeyringAnswer::Done ? password : Text("(none)");
        });
        return QTest::qWaitFor([&] { return found.has_value(); }, 20000) ? *found : "(no answer)";
    }
};

TEST_F(LoginKeyringTest, APasswordLeftInTheFileMovesIntoTheKeyringAndComesBackFromIt)
{
    ASSERT_TRUE(
        core::writeRememberedLogin({"demo", "demo123", "1"}, settings)); // as an older version left it
    auto login = openLogin();
    EXPECT_EQ(login->passwordBox->caption(), "demo123"); // from the file, at once
    EXPECT_EQ(keyring->readsAnswered, 0);                // the keyring was not asked
    login->loginButton->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return core::session().userName == "demo"; }, 20000));
    // Once the keyring holds it, the file keeps only the user name and the choice.
    EXPECT_TRUE(QTest::qWaitFor([&] { return core::readRememberedLogin(settings).password.empty(); }, 20000));
    EXPECT_EQ(core::readRememberedLogin(settings).userName, "demo");
    EXPECT_EQ(core::readRememberedLogin(settings).remember, "1");
    EXPECT_EQ(inKeyring("demo"), "demo123");

    // The next start shows the user name at once and the password when the keyring answers.
    keyring->holding = true;
    auto again = openLogin();
    EXPECT_EQ(again->userNameBox->caption(), "demo");
    EXPECT_TRUE(again->passwordBox->caption().empty());
    ASSERT_TRUE(keyring->answerHeld());
    EXPECT_EQ(again->passwordBox->caption(), "demo123");

    // A password typed before the answer stays; so does the box of a user name changed meanwhile.
    auto typed = openLogin();
    QTest::keyClicks(typed->passwordBox, "other");
    ASSERT_TRUE(keyring->answerHeld());
    EXPECT_EQ(typed->passwordBox->caption(), "other");
    auto renamed = openLogin();
    renamed->userNameBox->setCaption("someone");
    ASSERT_TRUE(keyring->answerHeld());
    EXPECT_TRUE(renamed->passwordBox->caption().empty());
    // A window closed before the answer is simply not filled.
    auto closed = openLogin();
    closed.reset();
    EXPECT_TRUE(keyring->answerHeld());
}

} // namespace
} // namespace kestrova::account

// The desktop keyring against a real gnome-keyring-daemon on a private session bus, and without any
// session bus. The answers arrive through the event loop; the tests wait for them there.
#include "PrivateKeyring.h"

#include <QTest>
#include <core/LoginMemory.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <keyring/DesktopKeyring.h>
#include <optional>
#include <unistd.h>

namespace kestrova::keyring {
namespace {

namespace fs = std::filesystem;
using core::KeyringAnswer;
using core::Text;

struct Answered
{
    KeyringAnswer answer;
    Text password;
};

// Runs one request and waits for its answer (a request that never answers fails the test).
template <typename Request> Answered ask(Request request)
{
    auto answered = std::make_shared<std::optional<Answered>>();
    request([answered](KeyringAnswer answer, const Text& password) {
        *answered = Answered{answer, password};
    });
    if (!QTest::qWaitFor([&] { return answered->has_value(); }, 20000))
        ADD_FAILURE() << "the keyring did not answer";
    return answered->value_or(Answered{KeyringAnswer::Failed, "(no answer)"});
}

class DesktopKeyringTest : public ::testing::Test
{
protected:
    fs::path dir =
        fs::temp_directory_path() / ("kestrova-keyring-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    core::SettingsFile file{dir / "settings"};
    // Entries of this test only, under a service name of its own.
    std::shared_ptr<DesktopKeyring> keyring = std::make_shared<DesktopKeyring>(
        std::string("kestrova-test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());

    void SetUp() override { fs::remove_all(dir); }
    void TearDown() override { fs::remove_all(dir); }

    // The private keyring, or the reason this test cannot run.
    static void needKeyring()
    {
        if (!test::PrivateKeyring::installed())
            GTEST_SKIP()
                << "gnome-keyring-daemon or dbus-daemon is not installed (scripts/packages.txt lists "
                   "gnome-keyring and dbus-daemon): the keyring is not tested";
        const test::PrivateKeyring& own = test::PrivateKeyring::instance();
        ASSERT_TRUE(own.ready()) << own.why();
    }

    Answered read(const Text& user)
    {
        return ask([&](auto done) { keyring->read(user, done); });
    }
};

// Defined first: run as one binary, it meets no bus a later test started.
TEST_F(DesktopKeyringTest, WithoutASessionBusThereIsNoKeyringAndThePasswordStaysInTheFile)
{
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DISPLAY"); // nor a bus started on demand for an X display
    EXPECT_EQ(ask([&](auto done) { keyring->write("demo", "demo123", done); }).answer,
              KeyringAnswer::NoKeyring);
    EXPECT_EQ(read("demo").answer, KeyringAnswer::NoKeyring);

    std::optional<KeyringAnswer> settled;
    core::rememberLogin(file, keyring, true, "demo", "demo123",
                        [&](KeyringAnswer answer) { settled = answer; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled.has_value(); }, 20000));
    EXPECT_EQ(*settled, KeyringAnswer::NoKeyring);
    const core::RememberedLogin inFile = core::readRememberedLogin(file);
    EXPECT_EQ(inFile.userName, "demo");
    EXPECT_EQ(inFile.password, "demo123");
    EXPECT_EQ(inFile.remember, "1");
}

TEST_F(DesktopKeyringTest, PasswordsAreKeptPerUserByteForByte)
{
    needKeyring();
    if (IsSkipped() || HasFatalFailure())
        return;
    const Text zhang = GBK("张三");
    const Text password = GBK("密码") + "&=1 \x80\xff"; // GBK bytes, a stray byte included
    for (const auto& [user, secret] : {std::pair<Text, Text>{zhang, password}, {"demo", "demo123"}}) {
        EXPECT_EQ(ask([&](auto done) { keyring->write(user, secret, done); }).answer, KeyringAnswer::Done);
    }
    Answered found = read(zhang);
    EXPECT_EQ(found.answer, KeyringAnswer::Done);
    EXPECT_EQ(found.password, password);

    // Writing again replaces; removing one user leaves the other.
    EXPECT_EQ(ask([&](auto done) { keyring->write("demo", "changed", done); }).answer, KeyringAnswer::Done);
    EXPECT_EQ(ask([&](auto done) { keyring->remove(zhang, done); }).answer, KeyringAnswer::Done);
    EXPECT_EQ(read(zhang).answer, KeyringAnswer::Missing);
    found = read("demo");
    EXPECT_EQ(found.answer, KeyringAnswer::Done);
    EXPECT_EQ(found.password, "changed");
    EXPECT_EQ(read("nobody").answer, KeyringAnswer::Missing);
    // Another program's entries (another service name) are not ours.
    DesktopKeyring other("kestrova-test-someone-else");
    EXPECT_EQ(ask([&](auto done) { other.read("demo", done); }).answer, KeyringAnswer::Missing);
}

TEST_F(DesktopKeyringTest, TheLoginMovesAPasswordLeftInTheFileIntoTheKeyring)
{
    needKeyring();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(core::writeRememberedLogin({"demo", "demo123", "1"}, file)); // as an older version left it
    std::optional<KeyringAnswer> settled;
    core::rememberLogin(file, keyring, true, "demo", "demo123",
                        [&](KeyringAnswer answer) { settled = answer; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled.has_value(); }, 20000));
    EXPECT_EQ(*settled, KeyringAnswer::Done);
    const core::RememberedLogin inFile = core::readRememberedLogin(file);
    EXPECT_EQ(inFile.userName, "demo");
    EXPECT_EQ(inFile.password, "");
    EXPECT_EQ(inFile.remember, "1");

    // The next start finds it there.
    std::optional<Text> filled;
    core::recallPassword(inFile, keyring, [&](const Text& user, const Text& password) {
        EXPECT_EQ(user, "demo");
        filled = password;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return filled.has_value(); }, 20000));
    EXPECT_EQ(*filled, "demo123");

    // Forgetting removes it from the keyring too.
    settled.reset();
    core::rememberLogin(file, keyring, false, "demo", "demo123",
                        [&](KeyringAnswer answer) { settled = answer; });
    ASSERT_TRUE(settled);
    EXPECT_TRUE(QTest::qWaitFor([&] { return read("demo").answer == KeyringAnswer::Missing; }, 20000));
}

} // namespace
} // namespace kestrova::keyring

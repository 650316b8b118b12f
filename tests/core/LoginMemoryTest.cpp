// The remembered login split between the settings file and the keyring: which store holds the
// password, the move of a password left in the file, and the file's state while the keyring has
// not answered yet. The keyring here is a fake that keeps its answers until the test releases them.
#include <core/LoginMemory.h>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace kestrova::core {

bool operator==(const RememberedLogin& a, const RememberedLogin& b)
{
    return a.userName == b.userName && a.password == b.password && a.remember == b.remember;
}

void PrintTo(const RememberedLogin& login, std::ostream* out)
{
    *out << "{" << login.userName << ", " << login.password << ", " << login.remember << "}";
}

namespace {

namespace fs = std::filesystem;

// Passwords by user; every request waits in a queue until answer() runs it. Without a service
// (present false) every request answers NoKeyring; refusing makes writes fail.
class FakeKeyring final : public PasswordKeyring
{
public:
    std::map<Text, Text> entries;
    bool present = true;
    bool refusing = false;
    std::vector<std::string> requests;

    void read(const Text& userName, Answer done) override
    {
        requests.push_back("read " + userName);
        m_pending.push_back([this, userName, done] {
            if (!present)
                return done(KeyringAnswer::NoKeyring, {});
            const auto found = entries.find(userName);
            if (found == entries.end())
                return done(KeyringAnswer::Missing, {});
            done(KeyringAnswer::Done, found->second);
        });
    }
    void write(const Text& userName, const Text& password, Answer done) override
    {
        requests.push_back("write " + userName);
        m_pending.push_back([this, userName, password, done] {
            if (!present)
                return done(KeyringAnswer::NoKeyring, {});
            if (refusing)
                return done(KeyringAnswer::Failed, {});
            entries[userName] = password;
            done(KeyringAnswer::Done, {});
        });
    }
    void remove(const Text& userName, Answer done) override
    {
        requests.push_back("remove " + userName);
        m_pending.push_back([this, userName, done] {
            if (!present)
                return done(KeyringAnswer::NoKeyring, {});
            done(entries.erase(userName) ? KeyringAnswer::Done : KeyringAnswer::Missing, {});
        });
    }

    // Runs every waiting request, in order.
    void answer()
    {
        while (!m_pending.empty()) {
            auto next = std::move(m_pending.front());
            m_pending.pop_front();
            next();
        }
    }
    bool waiting() const { return !m_pending.empty(); }

private:
    std::deque<std::function<void()>> m_pending;
};

class LoginMemoryTest : public ::testing::Test
{
protected:
    fs::path dir =
        fs::temp_directory_path() / ("kestrova-login-memory-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    SettingsFile file{dir / "settings"};
    std::shared_ptr<FakeKeyring> keyring = std::make_shared<FakeKeyring>();

    void SetUp() override { fs::remove_all(dir); }
    void TearDown() override { fs::remove_all(dir); }

    RememberedLogin inFile() const { return readRememberedLogin(file); }

    // What first activation shows: the file's password at once, then the keyring's when it answers.
    struct Shown
    {
        Text userName;
        Text password;
    };
    Shown recall(const std::shared_ptr<PasswordKeyring>& from)
    {
        const RememberedLogin remembered = readRememberedLogin(file);
        Shown shown{remembered.userName, remembered.password};
        auto filled = std::make_shared<Shown>();
        recallPassword(remembered, from, [filled](const Text& user, const Text& password) {
            *filled = {user, password};
        });
        keyring->answer();
        if (!filled->userName.empty()) {
            EXPECT_EQ(filled->userName, shown.userName); // the password belongs to the user shown
            shown.password = filled->password;
        }
        return shown;
    }
};

TEST_F(LoginMemoryTest, WithAKeyringOnlyTheUserNameAndTheChoiceAreInTheFile)
{
    std::optional<KeyringAnswer> settled;
    rememberLogin(file, keyring, true, "demo", "p&w=1", [&](KeyringAnswer answer) { settled = answer; });
    EXPECT_EQ(inFile(), (RememberedLogin{"demo", "", "1"})); // never in the file, even before the answer
    EXPECT_FALSE(settled);
    keyring->answer();
    EXPECT_EQ(settled, KeyringAnswer::Done);
    EXPECT_EQ(keyring->entries, (std::map<Text, Text>{{"demo", "p&w=1"}}));
    EXPECT_EQ(inFile(), (RememberedLogin{"demo", "", "1"}));

    const Shown shown = recall(keyring);
    EXPECT_EQ(shown.userName, "demo");
    EXPECT_EQ(shown.password, "p&w=1");
}

TEST_F(LoginMemoryTest, WithoutAKeyringThePasswordStaysInTheFile)
{
    keyring->present = false;
    for (const std::shared_ptr<PasswordKeyring>& none :
         {std::shared_ptr<PasswordKeyring>(keyring), std::shared_ptr<PasswordKeyring>()}) {
        fs::remove_all(dir);
        std::optional<KeyringAnswer> settled;
        rememberLogin(file, none, true, GBK("张三"), "secret",
                      [&](KeyringAnswer answer) { settled = answer; });
        keyring->answer();
        EXPECT_EQ(settled, KeyringAnswer::NoKeyring);
        EXPECT_EQ(inFile(), (RememberedLogin{GBK("张三"), "secret", "1"}));
        EXPECT_EQ(fs::status(file.path()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        keyring->requests.clear();
        const Shown shown = recall(none);
        EXPECT_EQ(shown.password, "secret");
        EXPECT_TRUE(keyring->requests.empty()); // the file had it: the keyring is not asked
    }
}

TEST_F(LoginMemoryTest, APasswordLeftInTheFileMovesIntoTheKeyringAtTheNextLogin)
{
    // As an older version wrote it.
    ASSERT_TRUE(writeRememberedLogin({"demo", "demo123", "1"}, file));
    Shown shown = recall(keyring);
    EXPECT_EQ(shown.password, "demo123");
    EXPECT_TRUE(keyring->requests.empty());

    rememberLogin(file, keyring, true, "demo", "demo123");
    // Until the keyring holds it, the file keeps it: a keyring that never answers loses nothing.
    EXPECT_EQ(inFile().password, "demo123");
    keyring->answer();
    EXPECT_EQ(keyring->entries["demo"], "demo123");
    EXPECT_EQ(inFile(), (RememberedLogin{"demo", "", "1"}));

    shown = recall(keyring);
    EXPECT_EQ(shown.password, "demo123");
}

TEST_F(LoginMemoryTest, AKeyringThatRefusesLeavesNoPasswordInTheFile)
{
    keyring->refusing = true;
    rememberLogin(file, keyring, true, "demo", "new");
    keyring->answer();
    EXPECT_EQ(inFile(), (RememberedLogin{"demo", "", "1"})); // a keyring exists: not in clear
    EXPECT_TRUE(recall(keyring).password.empty());

    // A file entry waiting to move stays where it is when the move is refused.
    ASSERT_TRUE(writeRememberedLogin({"demo", "old", "1"}, file));
    rememberLogin(file, keyring, true, "demo", "old");
    keyring->answer();
    EXPECT_EQ(inFile(), (RememberedLogin{"demo", "old", "1"}));
}

TEST_F(LoginMemoryTest, AStalePasswordInTheFileGoesAtOnce)
{
    // The file's password is not the one just used (changed since, or another user's).
    for (const RememberedLogin& before :
         {RememberedLogin{"demo", "old", "1"}, RememberedLogin{"other", "new", "1"}}) {
        ASSERT_TRUE(writeRememberedLogin(before, file));
        rememberLogin(file, keyring, true, "demo", "new");
        EXPECT_EQ(inFile(), (RememberedLogin{"demo", "", "1"})) << before.userName;
        keyring->answer();
    }
}

TEST_F(LoginMemoryTest, ForgettingAndSwitchingUsersRemoveTheOldKeyringEntries)
{
    keyring->entries = {{"alice", "a"}, {"bob", "b"}, {"carol", "c"}};
    ASSERT_TRUE(writeRememberedLogin({"alice", "", "1"}, file));
    rememberLogin(file, keyring, true, "bob", "b2");
    keyring->answer();
    EXPECT_EQ(keyring->entries, (std::map<Text, Text>{{"bob", "b2"}, {"carol", "c"}}));

    std::optional<KeyringAnswer> settled;
    rememberLogin(file, keyring, false, "carol", "c", [&](KeyringAnswer answer) { settled = answer; });
    EXPECT_EQ(settled, KeyringAnswer::Done);
    keyring->answer();
    EXPECT_TRUE(keyring->entries.empty()); // the remembered user's and the one logging in
    EXPECT_EQ(inFile(), (RememberedLogin{"", "", "0"}));
    keyring->requests.clear();
    EXPECT_TRUE(recall(keyring).password.empty());
    EXPECT_TRUE(keyring->requests.empty());
}

TEST_F(LoginMemoryTest, OnlyARememberedUserWithoutAPasswordInTheFileAsksTheKeyring)
{
    struct Case
    {
        RememberedLogin file;
        std::optional<Text> asked;
    };
    for (const Case& c : {Case{{"demo", "", "1"}, Text("demo")}, Case{{"demo", "", ""}, Text("demo")},
                          Case{{"demo", "", "0"}, std::nullopt}, Case{{"demo", "pw", "1"}, std::nullopt},
                          Case{{"", "", "1"}, std::nullopt}, Case{{"", "", ""}, std::nullopt}})
        EXPECT_EQ(keyringUserToRead(c.file), c.asked) << c.file.userName << "/" << c.file.remember;
}

TEST_F(LoginMemoryTest, AnAnswerForAUserTheFileNoLongerRemembersChangesNothing)
{
    rememberLogin(file, keyring, true, "alice", "a"); // its answer is delayed...
    keyring->present = false;
    rememberLogin(file, keyring, false, "alice", "a"); // ...past a login that forgets
    keyring->answer();
    EXPECT_EQ(inFile(), (RememberedLogin{"", "", "0"}));

    EXPECT_EQ(fileEntryAfterKeyring({"bob", "", "1"}, "alice", "a", KeyringAnswer::NoKeyring), std::nullopt);
    EXPECT_EQ(fileEntryAfterKeyring({"alice", "a", "1"}, "alice", "a", KeyringAnswer::Missing), std::nullopt);
}

} // namespace
} // namespace kestrova::core

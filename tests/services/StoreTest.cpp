// The store, on both backends from one suite so that they cannot drift: migrations, persistence
// across opens, all-or-nothing bank replacement, recovery grants, sessions, failure and event
// counts, pruning, and writes from many threads at once.
#include "store/Store.h"

#include "ScratchDatabase.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <pqxx/pqxx>
#include <set>
#include <thread>

namespace kestrova::test {
namespace {

using namespace kestrova::services;

Question makeQuestion(int index, std::string text)
{
    Question q;
    q.index = index;
    q.subject = "科目一";
    q.text = std::move(text);
    q.answer = "1";
    q.explanation = "e";
    return q;
}

class StoreTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        KESTROVA_NEED_DATABASE(m_database);
        m_store = open();
        ASSERT_TRUE(m_store);
    }

    std::unique_ptr<Store> open()
    {
        std::string error;
        auto store = openStore(m_database.location(), 8, error);
        EXPECT_TRUE(store) << error;
        return store;
    }

    Store& store() { return *m_store; }

    std::int64_t addUser(const std::string& name)
    {
        EXPECT_TRUE(store().addUser({name, "h", "q", "a", "f", false}));
        return store().findUser(name)->id;
    }

    ScratchDatabase m_database{GetParam()};
    std::unique_ptr<Store> m_store;
};

TEST_P(StoreTest, ReopeningKeepsDataAndMigratesOnce)
{
    ASSERT_TRUE(store().addUser({"kim", "hash", "q", "a", "f", false}));
    store().setNews(7, "hello", 1);
    m_store.reset();
    m_store = open();
    ASSERT_TRUE(m_store);
    EXPECT_EQ(store().findUser("kim")->passwordHash, "hash");
    EXPECT_EQ(store().news(7), "hello");
    EXPECT_FALSE(store().addUser({"kim", "other", "", "", "", false}));
    EXPECT_FALSE(store().news(8));
}

TEST_P(StoreTest, TextsKeepEveryCharacter)
{
    const std::string name = "张三";
    ASSERT_TRUE(store().addUser({name, "h", "您的驾校？", "城东'驾校\"", "张三丰", true}));
    const auto user = store().findUser(name);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->question, "您的驾校？");
    EXPECT_EQ(user->answer, "城东'驾校\"");
    EXPECT_TRUE(user->chatAdmin);
    EXPECT_FALSE(store().findUser("张"));
}

TEST_P(StoreTest, AFailingBankReplacementChangesNothing)
{
    BankReplacement first;
    first.sources = {{"科目一", "d1"}};
    first.questions = {makeQuestion(1, "one")};
    store().replaceBank(first, 1);
    const auto version = store().bankVersion();

    BankReplacement broken;
    broken.sources = {{"科目一", "d2"}};
    broken.questions = {makeQuestion(2, "two"), makeQuestion(2, "two again")}; // same key twice
    EXPECT_THROW(store().replaceBank(broken, 2), StoreError);
    EXPECT_EQ(store().bankVersion(), version);
    EXPECT_EQ(store().bankDigest("科目一"), "d1");
    ASSERT_TRUE(store().question(1));
    EXPECT_EQ(store().question(1)->text, "one");
    EXPECT_FALSE(store().question(2));
}

// Instances started at once all import the bank: every replacement succeeds, one after another.
TEST_P(StoreTest, BankReplacementsAtOnceFromSeveralInstancesAllSucceed)
{
    BankReplacement bank;
    bank.sources = {{"科目一", "d1"}};
    for (int index = 1; index <= 200; ++index)
        bank.questions.push_back(makeQuestion(index, "question " + std::to_string(index)));
    std::vector<std::unique_ptr<Store>> instances;
    for (int i = 0; i < 4; ++i)
        instances.push_back(open());
    std::atomic<int> failures{0};
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> starting;
        for (auto& instance : instances)
            starting.emplace_back([&, store = instance.get()] {
                try {
                    store->replaceBank(bank, round);
                } catch (const StoreError&) {
                    ++failures;
                }
            });
        for (auto& thread : starting)
            thread.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(store().questions("科目一").size(), 200u);
}

TEST_P(StoreTest, PicturesNoQuestionUsesAreDropped)
{
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16); // binary, NUL bytes included
    BankReplacement bank;
    bank.sources = {{"科目一", "d"}};
    bank.questions = {makeQuestion(1, "one")};
    bank.questions[0].picture = "a/b.svg";
    bank.pictures = {{"a/b.svg", "<svg/>", png}, {"a/unused.svg", "<svg/>", "png"}};
    store().replaceBank(bank, 1);
    EXPECT_EQ(store().picturePng("a/b.svg"), png);
    EXPECT_EQ(store().picture("a/b.svg")->svg, "<svg/>");
    EXPECT_FALSE(store().picturePng("a/unused.svg"));
    EXPECT_EQ(store().questions("科目一").size(), 1u);
}

TEST_P(StoreTest, SessionsExpireAndPasswordChangesEndThem)
{
    ASSERT_TRUE(store().addUser({"lee", "h", "q", "a", "f", false}));
    const auto user = store().findUser("lee");
    store().createSession("s1", user->id, 1000, 2000);
    EXPECT_TRUE(store().touchSession("s1", 1500));
    EXPECT_FALSE(store().touchSession("s1", 2000));
    store().createSession("s2", user->id, 1000, 1'000'000);
    ASSERT_TRUE(store().setPassword("lee", "h2"));
    EXPECT_FALSE(store().touchSession("s2", 1500));
    EXPECT_FALSE(store().setPassword("nobody", "h"));
}

TEST_P(StoreTest, OnlineCountsUsersNotSessionsAndLoginsKeepOnlyTheNewest)
{
    const auto first = addUser("one");
    const auto second = addUser("two");
    const Millis now = 10'000'000;
    for (int i = 0; i < 5; ++i)
        store().createSession("one-" + std::to_string(i), first, now, now + 60'000);
    store().createSession("two-0", second, now, now + 60'000);
    EXPECT_EQ(store().countActiveSessions(now - 1, now), 2);

    store().limitSessions(first, 2);
    EXPECT_FALSE(store().touchSession("one-0", now));
    EXPECT_FALSE(store().touchSession("one-2", now));
    EXPECT_TRUE(store().touchSession("one-3", now));
    EXPECT_TRUE(store().touchSession("one-4", now));
    EXPECT_TRUE(store().touchSession("two-0", now));
}

TEST_P(StoreTest, SeenMarksAreWrittenAtMostOncePerInterval)
{
    const auto user = addUser("pat");
    const Millis start = 10'000'000;
    store().createSession("s", user, start, start + 3'600'000);
    const Millis soon = start + Store::kTouchInterval / 2;
    EXPECT_TRUE(store().touchSession("s", soon));
    EXPECT_EQ(store().countActiveSessions(start + 1, soon), 0); // still marked at the start
    const Millis later = start + Store::kTouchInterval + 1;
    EXPECT_TRUE(store().touchSession("s", later));
    EXPECT_EQ(store().countActiveSessions(later, later), 1);
}

TEST_P(StoreTest, RecoveryGrantsAreSingleUseTimedAndBoundToTheirToken)
{
    ASSERT_TRUE(store().addUser({"max", "old", "q", "a", "f", false}));
    const auto other = addUser("eve");
    EXPECT_FALSE(store().completeRecovery("max", "t1", "new", 0));
    store().grantRecovery(store().findUser("max")->id, "t1", 1000);
    store().grantRecovery(other, "t-eve", 1000);
    EXPECT_FALSE(store().completeRecovery("max", "t1", "new", 1001)); // too old
    EXPECT_FALSE(store().completeRecovery("max", "t2", "new", 0));    // nobody holds that token
    EXPECT_FALSE(store().completeRecovery("max", "t-eve", "new", 0)); // another user's token
    store().createSession("max-session", store().findUser("max")->id, 1000, 1'000'000);
    EXPECT_TRUE(store().completeRecovery("max", "t1", "new", 1000));
    EXPECT_EQ(store().findUser("max")->passwordHash, "new");
    EXPECT_FALSE(store().touchSession("max-session", 1500));
    EXPECT_FALSE(store().completeRecovery("max", "t1", "newer", 0));
    EXPECT_TRUE(store().completeRecovery("eve", "t-eve", "eve's", 0));
}

TEST_P(StoreTest, FailureCounts)
{
    EXPECT_EQ(store().failures("k").failures, 0);
    store().recordFailure("k", "g", 10, 0);
    const auto count = store().recordFailure("k", "g", 20, 0);
    EXPECT_EQ(count.failures, 2);
    EXPECT_EQ(count.lastFailureAt, 20);
    store().clearFailures("k");
    EXPECT_EQ(store().failures("k").failures, 0);
}

TEST_P(StoreTest, OldFailuresAreForgottenAndGroupsClearTogether)
{
    store().recordFailure("a", "name", 100, 0);
    store().recordFailure("a", "name", 200, 0);
    // The last failure (200) is older than what is remembered: counting starts again.
    EXPECT_EQ(store().recordFailure("a", "name", 1000, 500).failures, 1);

    store().recordFailure("b", "name", 1000, 0);
    store().recordFailure("c", "other", 1000, 0);
    store().clearFailureGroup("name");
    EXPECT_EQ(store().failures("a").failures, 0);
    EXPECT_EQ(store().failures("b").failures, 0);
    EXPECT_EQ(store().failures("c").failures, 1);
}

TEST_P(StoreTest, EventCountsRestartWithEachWindow)
{
    EXPECT_EQ(store().countEvent("chat:1.2.3.4", 1000, 60'000), 1);
    EXPECT_EQ(store().countEvent("chat:1.2.3.4", 2000, 60'000), 2);
    EXPECT_EQ(store().countEvent("chat:5.6.7.8", 2000, 60'000), 1);
    EXPECT_EQ(store().countEvent("chat:1.2.3.4", 60'999, 60'000), 3);
    EXPECT_EQ(store().countEvent("chat:1.2.3.4", 61'000, 60'000), 1); // the window opened at 1000 is over
    EXPECT_EQ(store().countEvent("chat:1.2.3.4", 61'500, 60'000), 2);
}

TEST_P(StoreTest, PruneRemovesWhatNoLongerDecidesAnything)
{
    const auto user = addUser("ann");
    store().recordFailure("old", "", 100, 0);
    store().recordFailure("new", "", 900, 0);
    store().countEvent("old-counter", 100, 1'000'000);
    store().countEvent("new-counter", 900, 1'000'000);
    store().grantRecovery(user, "old-grant", 100);
    store().grantRecovery(user, "new-grant", 900);
    store().createSession("expired", user, 100, 500);

    store().prune({1000, 500, 500, 500});
    EXPECT_EQ(store().failures("old").failures, 0);
    EXPECT_EQ(store().failures("new").failures, 1);
    // A pruned counter starts again although its (long) window is not over.
    EXPECT_EQ(store().countEvent("old-counter", 1000, 1'000'000), 1);
    EXPECT_EQ(store().countEvent("new-counter", 1000, 1'000'000), 2);
    EXPECT_FALSE(store().completeRecovery("ann", "old-grant", "x", 0));
    EXPECT_TRUE(store().completeRecovery("ann", "new-grant", "x", 0));
}

TEST_P(StoreTest, PlainRecoveryDetailsAreFoundAndReplacedOnlyWhileUnchanged)
{
    ASSERT_TRUE(store().addUser({"plain", "h", "q", "红色", "李四", false}));
    ASSERT_TRUE(store().addUser({"hashed", "h", "q", "$argon2id$v=19$a", "$argon2id$v=19$b", false}));
    ASSERT_TRUE(store().addUser({"none", "h", "", "", "", false}));
    const auto plain = store().usersWithPlainRecoveryDetails(10);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].name, "plain");

    EXPECT_FALSE(store().replaceRecoveryDetails(plain[0].id, "蓝色", "李四", "$argon2id$x", "$argon2id$y"));
    EXPECT_TRUE(store().replaceRecoveryDetails(plain[0].id, "红色", "李四", "$argon2id$x", "$argon2id$y"));
    EXPECT_EQ(store().findUser("plain")->answer, "$argon2id$x");
    EXPECT_TRUE(store().usersWithPlainRecoveryDetails(10).empty());
}

TEST_P(StoreTest, ChatLinesNewestFirstAfterAnId)
{
    const auto first = store().addChatLine(1, "a", "s", 10);
    const auto second = store().addChatLine(1, "b", "s", 20);
    store().addChatLine(4, "other room", "s", 30);
    const auto third = store().addChatLine(1, "c\r\nd", "s", 40);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    const auto lines = store().recentChatLines(1, first, 10);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "c\r\nd");
    EXPECT_EQ(lines[0].postedAt, 40);
    EXPECT_EQ(lines[1].message, "b");
    EXPECT_EQ(store().recentChatLines(1, 0, 1).size(), 1u);
}

TEST_P(StoreTest, WritesFromManyThreadsAllLandAndANameIsTakenOnce)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 25;
    // Posts at once are stored together; texts that quote, escape or list must arrive as sent.
    auto message = [](int t, int i) {
        return std::to_string(t) + "-" + std::to_string(i) + " \"引号\" \\ {a,b} NULL '";
    };
    std::atomic<int> accepted{0};
    std::vector<std::vector<std::int64_t>> idsOf(kThreads);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                idsOf[t].push_back(store().addChatLine(1, message(t, i), "s" + std::to_string(t), i));
            if (store().addUser({"race", "h" + std::to_string(t), "", "", "", false}))
                ++accepted;
        });
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(accepted, 1);
    const auto lines = store().recentChatLines(1, 0, kThreads * kLines + 10);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::map<std::int64_t, ChatLine> byId;
    for (const auto& line : lines)
        byId.emplace(line.id, line);
    EXPECT_EQ(byId.size(), lines.size());
    // Each post's id is its own line's, and one writer's posts are numbered in the order it made them.
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            const auto found = byId.find(idsOf[t][i]);
            ASSERT_NE(found, byId.end());
            EXPECT_EQ(found->second.message, message(t, i));
            EXPECT_EQ(found->second.sender, "s" + std::to_string(t));
            EXPECT_EQ(found->second.postedAt, i);
            if (i > 0) {
                EXPECT_LT(idsOf[t][i - 1], idsOf[t][i]);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& testCase) { return backendName(testCase.param); });

// Chat posts that arrive while others commit are written together after them. A post the database
// will not take (text that is not UTF-8) fails alone: the others of its group are stored.
TEST(Store, APostThePostgresDatabaseRefusesFailsAloneInItsGroup)
{
    ScratchDatabase database(Backend::Postgres);
    KESTROVA_NEED_DATABASE(database);
    std::string error;
    auto store = openStore(database.location(), 8, error);
    ASSERT_TRUE(store) << error;
    // The table held by another session keeps the first group waiting, so the posts after it
    // gather into one group.
    pqxx::connection holder(database.location());
    pqxx::work hold(holder);
    hold.exec("LOCK TABLE chat_lines IN EXCLUSIVE MODE");
    constexpr int kPosts = 6;
    constexpr int kRefused = 3;
    std::atomic<int> stored{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> posters;
    for (int i = 0; i < kPosts; ++i) {
        posters.emplace_back([&, i] {
            try {
                store->addChatLine(1, i == kRefused ? std::string("\xff\xfe") : "line " + std::to_string(i),
                                   "s", i);
                ++stored;
            } catch (const StoreError&) {
                ++refused;
            }
        });
        if (i == 0) {
            // The first post's group is waiting for the table before the others start.
            pqxx::connection watcher(database.location());
            for (int tries = 0; tries < 2000; ++tries) {
                pqxx::nontransaction look(watcher);
                if (look.exec(
                            "SELECT 1 FROM pg_locks WHERE relation = 'chat_lines'::regclass AND NOT granted")
                        .size() > 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    // Give the others a moment to join the queue behind the waiting group, then let it go.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    hold.commit();
    for (auto& poster : posters)
        poster.join();
    EXPECT_EQ(stored, kPosts - 1);
    EXPECT_EQ(refused, 1);
    std::set<std::string> messages;
    for (const auto& line : store->recentChatLines(1, 0, 100))
        messages.insert(line.message);
    EXPECT_EQ(messages, (std::set<std::string>{"line 0", "line 1", "line 2", "line 4", "line 5"}));
}

TEST(Store, UnopenableDatabasesAreErrorValues)
{
    std::string error;
    EXPECT_FALSE(openSqliteStore("/proc/no/such/dir/s.sqlite", error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(openStore("postgresql://nobody@/nothing?host=/proc/no/such/dir", 2, error));
    EXPECT_NE(error.find("PostgreSQL"), std::string::npos) << error;
}

TEST(Store, LocationsNameTheirBackend)
{
    EXPECT_TRUE(isPostgresLocation("postgresql://u@db.example/kestrova"));
    EXPECT_TRUE(isPostgresLocation("postgres:///kestrova?host=/run/postgresql"));
    EXPECT_FALSE(isPostgresLocation("/var/lib/kestrova/stack.sqlite"));
    EXPECT_FALSE(isPostgresLocation("postgresql.sqlite"));
}

} // namespace
} // namespace kestrova::test

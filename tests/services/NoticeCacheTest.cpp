// The notices each PostgreSQL instance keeps: a change made through one instance reaches the other
// through the database's announcement, and an instance whose listener is gone stops serving its
// copies once the bound has passed. Each instance's monotonic clock is the test's and stands still
// unless the test moves it, so only an announcement (or the bound, when the clock is moved past
// it) can make an instance drop a copy it holds.
#include "ScratchDatabase.h"
#include "store/Store.h"

#include <atomic>
#include <gtest/gtest.h>
#include <pqxx/pqxx>
#include <thread>

namespace kestrova::test {
namespace {

using namespace kestrova::services;
using namespace std::chrono_literals;

constexpr int kNotice = 7;
constexpr auto kBound = 1000ms;
// How long a poll waits for what the listener should bring in a moment; far above what it takes.
constexpr auto kPatience = 20s;

template <class Condition> bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

class NoticeCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KESTROVA_NEED_DATABASE(m_database);
        m_first = open();
        m_second = open();
        ASSERT_TRUE(m_first && m_second);
        m_admin = std::make_unique<pqxx::connection>(m_database.location());
        // A database cannot be closed to new connections from inside itself.
        m_server = std::make_unique<pqxx::connection>(*testPostgresServer());
    }

    void TearDown() override
    {
        if (m_server && m_admin)
            pqxx::nontransaction(*m_server).exec(allowConnections(true));
    }

    std::string allowConnections(bool allow) const
    {
        return std::string("ALTER DATABASE ") + m_admin->dbname() + " ALLOW_CONNECTIONS " +
               (allow ? "true" : "false");
    }

    std::unique_ptr<Store> open()
    {
        PostgresOptions options;
        options.connections = 2;
        options.cacheBound = kBound;
        options.monotonicMillis = [this] { return m_now.load(); };
        std::string error;
        auto store = openPostgresStore(m_database.location(), options, error);
        EXPECT_TRUE(store) << error;
        return store;
    }

    // Writes the notice behind every instance's back: no announcement goes out.
    void setUnannounced(const std::string& body)
    {
        pqxx::work tx(*m_admin);
        tx.exec("ALTER TABLE news DISABLE TRIGGER news_changed");
        tx.exec_params("UPDATE news SET body = $1 WHERE id = $2", body, kNotice);
        tx.exec("ALTER TABLE news ENABLE TRIGGER news_changed");
        tx.commit();
    }

    // Writes the notice as any writer does: the instances hear of it.
    void setAnnounced(const std::string& body)
    {
        pqxx::nontransaction(*m_admin).exec_params("UPDATE news SET body = $1 WHERE id = $2", body, kNotice);
    }

    // Waits until the store answers the notice from its own copy (value) while the database holds
    // something else; the database then holds value again.
    bool servedFromCopy(Store& store, const std::string& value)
    {
        return eventually([&] {
            setUnannounced(value);
            if (store.news(kNotice) != value) {
                // A copy of "elsewhere" from an earlier round, read just after the listener came into
                // step and kept, rightly, as nothing announced a change since: one announced now
                // makes the store drop it.
                setAnnounced(value);
                return false;
            }
            // The store keeps value, when in step.
            setUnannounced("elsewhere");
            const bool fromCopy = store.news(kNotice) == value;
            setUnannounced(value);
            return fromCopy;
        });
    }

    void cutListenersOff()
    {
        pqxx::nontransaction tx(*m_server);
        const std::string name = tx.quote(m_admin->dbname());
        tx.exec(allowConnections(false));
        tx.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                "WHERE datname = " +
                name + " AND application_name = 'kestrova-listener'");
        // Gone for good before anything else happens: none can hear a later change.
        ASSERT_TRUE(eventually([&] {
            return tx
                .exec("SELECT 1 FROM pg_stat_activity WHERE datname = " + name +
                      " AND application_name = 'kestrova-listener'")
                .empty();
        }));
    }

    ScratchDatabase m_database{Backend::Postgres};
    std::atomic<std::int64_t> m_now{1'000'000};
    std::unique_ptr<Store> m_first;
    std::unique_ptr<Store> m_second;
    std::unique_ptr<pqxx::connection> m_admin;  // to the scratch database
    std::unique_ptr<pqxx::connection> m_server; // to the server's own database
};

TEST_F(NoticeCache, AChangeThroughOneInstanceReachesTheOthersCopy)
{
    m_second->setNews(kNotice, "one", 1);
    ASSERT_TRUE(servedFromCopy(*m_first, "one"));

    m_second->setNews(kNotice, "two", 2);
    EXPECT_TRUE(eventually([&] { return m_first->news(kNotice) == "two"; }));
    // The writer's own copy is never behind its write.
    EXPECT_EQ(m_second->news(kNotice), "two");

    // Every kind of change is announced, a notice removed too.
    ASSERT_TRUE(servedFromCopy(*m_first, "two"));
    pqxx::nontransaction(*m_admin).exec_params("DELETE FROM news WHERE id = $1", kNotice);
    EXPECT_TRUE(eventually([&] { return !m_first->news(kNotice).has_value(); }));
}

TEST_F(NoticeCache, AnInstanceWithoutItsListenerServesNoCopyPastTheBound)
{
    m_second->setNews(kNotice, "one", 1);
    ASSERT_TRUE(servedFromCopy(*m_first, "one"));

    ASSERT_NO_FATAL_FAILURE(cutListenersOff());
    m_second->setNews(kNotice, "two", 2);
    // Within the bound the copy may still be served; this shows there is one to go stale.
    ASSERT_EQ(m_first->news(kNotice), "one");
    m_now += kBound.count() + 1;
    EXPECT_EQ(m_first->news(kNotice), "two");
    EXPECT_EQ(m_first->news(kNotice), "two");

    // Once it can connect again the listener comes back, in step, and copies are served again.
    pqxx::nontransaction(*m_server).exec(allowConnections(true));
    ASSERT_TRUE(servedFromCopy(*m_first, "two"));
    m_second->setNews(kNotice, "three", 3);
    EXPECT_TRUE(eventually([&] { return m_first->news(kNotice) == "three"; }));
}

} // namespace
} // namespace kestrova::test

#include "ScratchDatabase.h"

#include <atomic>
#include <cstdlib>
#include <pqxx/pqxx>
#include <random>
#include <unistd.h>

namespace kestrova::test {

namespace {

// The admin URI with its database name replaced: "postgresql://user@/postgres?host=/x" with
// "kt_1" gives "postgresql://user@/kt_1?host=/x".
std::string withDatabase(const std::string& uri, const std::string& name)
{
    const std::size_t authority = uri.find("://") + 3;
    const std::size_t query = uri.find('?', authority);
    std::size_t path = uri.find('/', authority);
    if (path == std::string::npos || (query != std::string::npos && path > query))
        path = query == std::string::npos ? uri.size() : query;
    return uri.substr(0, path) + "/" + name + (query == std::string::npos ? "" : uri.substr(query));
}

} // namespace

std::string backendName(Backend backend)
{
    return backend == Backend::Sqlite ? "Sqlite" : "Postgres";
}

std::optional<std::string> testPostgresServer()
{
    const char* uri = std::getenv("KESTROVA_TEST_POSTGRES");
    if (!uri || !*uri)
        return std::nullopt;
    return std::string(uri);
}

bool postgresRequired()
{
    const char* required = std::getenv("KESTROVA_REQUIRE_POSTGRES");
    return required && std::string(required) == "1";
}

ScratchDatabase::ScratchDatabase(Backend backend) : m_backend(backend)
{
    if (backend == Backend::Sqlite) {
        m_location = (m_dir.path() / "sub" / "scratch.sqlite").string(); // its folder is made on open
        return;
    }
    const auto server = testPostgresServer();
    if (!server) {
        m_whyNot =
            "no PostgreSQL server for the tests: KESTROVA_TEST_POSTGRES is not set (scripts/test starts one)";
        return;
    }
    static std::atomic<int> counter{0};
    std::random_device random;
    m_name = "kt_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
             std::to_string(random() % 100000);
    try {
        pqxx::connection admin(*server);
        pqxx::nontransaction(admin).exec("CREATE DATABASE " + m_name);
        m_location = withDatabase(*server, m_name);
    } catch (const std::exception& e) {
        m_whyNot = std::string("cannot make a test database on ") + *server + ": " + e.what();
        m_name.clear();
    }
}

ScratchDatabase::~ScratchDatabase()
{
    if (m_name.empty())
        return;
    try {
        pqxx::connection admin(*testPostgresServer());
        pqxx::nontransaction(admin).exec("DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
    } catch (const std::exception&) {
        // The cluster goes away with the test run anyway.
    }
}

} // namespace kestrova::test

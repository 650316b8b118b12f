// A fresh, empty database for one test on either backend: a SQLite file in a temporary folder, or
// a database of its own in the PostgreSQL server that scripts/test starts (named by
// KESTROVA_TEST_POSTGRES), dropped again at the end.
#pragma once

#include "StackFixture.h"

#include <optional>
#include <ostream>
#include <string>

namespace kestrova::test {

enum class Backend
{
    Sqlite,
    Postgres
};

std::string backendName(Backend backend);
inline std::ostream& operator<<(std::ostream& out, Backend backend)
{
    return out << backendName(backend);
}

// The test server's libpq URI, or nullopt when there is none.
std::optional<std::string> testPostgresServer();
// Whether a missing PostgreSQL server fails the tests that need one (scripts/test says so)
// instead of skipping them.
bool postgresRequired();

class ScratchDatabase
{
public:
    explicit ScratchDatabase(Backend backend);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    // Empty when the backend is not available; then whyNot() says why.
    const std::string& location() const { return m_location; }
    bool available() const { return !m_location.empty(); }
    const std::string& whyNot() const { return m_whyNot; }

private:
    Backend m_backend;
    TempDir m_dir;
    std::string m_name; // PostgreSQL database name
    std::string m_location;
    std::string m_whyNot;
};

// In a fixture's SetUp or a test: skips (or, when PostgreSQL is required, fails) the test when
// the database is not available.
#define KESTROVA_NEED_DATABASE(database)                                                                     \
    do {                                                                                                     \
        if (!(database).available()) {                                                                       \
            if (::kestrova::test::postgresRequired())                                                        \
                GTEST_FAIL() << (database).whyNot();                                                         \
            GTEST_SKIP() << (database).whyNot();                                                             \
        }                                                                                                    \
    } while (false)

} // namespace kestrova::test

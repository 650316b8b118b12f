// The command line: usage errors, user and news commands, bank import refusal, and every
// command on a PostgreSQL database given by URI.
#include "app/Cli.h"

#include "ScratchDatabase.h"

#include <gtest/gtest.h>
#include <sstream>

namespace kestrova::test {
namespace {

using namespace kestrova::services;

struct CliRun
{
    int status;
    std::string out;
    std::string err;
};

CliRun run(std::vector<std::string> args, const std::string& input = {})
{
    std::ostringstream out, err;
    std::istringstream in(input);
    const int status = runCli(args, out, err, in);
    return {status, out.str(), err.str()};
}

TEST(Cli, UsageErrorsAreClear)
{
    EXPECT_EQ(run({}).status, 2);
    EXPECT_EQ(run({"--help"}).status, 0);
    const CliRun unknown = run({"frobnicate"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown command \"frobnicate\""), std::string::npos);
    EXPECT_EQ(run({"serve", "--help"}).status, 0);
    EXPECT_NE(run({"serve", "--port", "70000"}).err.find("--port"), std::string::npos);
    EXPECT_NE(run({"serve", "--colour"}).err.find("unknown option --colour"), std::string::npos);
    EXPECT_NE(run({"serve", "--db"}).err.find("--db needs a value"), std::string::npos);
}

TEST(Cli, VersionIsTheProjectsAndNeedsNoDatabase)
{
    const CliRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kestrova-services " KESTROVA_VERSION "\n");
    EXPECT_EQ(version.err, "");
    EXPECT_NE(run({"--help"}).out.find("kestrova-services --version"), std::string::npos);
}

TEST(Cli, UsersAndNews)
{
    TempDir dir;
    const std::string db = (dir.path() / "s.sqlite").string();
    EXPECT_EQ(run({"user", "add", "demo", "--db", db}, "secret\n").status, 0);
    const CliRun again = run({"user", "add", "demo", "--password", "x", "--db", db});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("捷足先登"), std::string::npos);
    EXPECT_EQ(run({"user", "add", "bad name", "--password", "x", "--db", db}).status, 1);
    EXPECT_EQ(run({"user", "admin", "demo", "on", "--db", db}).status, 0);
    EXPECT_EQ(run({"user", "admin", "ghost", "on", "--db", db}).status, 1);
    EXPECT_EQ(run({"user", "admin", "demo", "maybe", "--db", db}).status, 2);

    EXPECT_EQ(run({"news", "set", "12", "0", "--db", db}).status, 0);
    EXPECT_EQ(run({"news", "set", "11", "1", "--db", db}).status, 2);
    EXPECT_EQ(run({"news", "set", "5", "x", "--db", db}).status, 2);
    EXPECT_EQ(run({"news", "set", "7", "<b>bold</b>", "--db", db}).status, 2);

    std::string error;
    auto store = openSqliteStore(db, error);
    ASSERT_TRUE(store);
    const auto user = store->findUser("demo");
    ASSERT_TRUE(user);
    EXPECT_TRUE(user->chatAdmin);
    EXPECT_TRUE(verifyPassword(user->passwordHash, "secret"));
    EXPECT_EQ(store->news(12), "0");
}

TEST(Cli, BankImportRefusalChangesNothing)
{
    TempDir dir;
    const std::string db = (dir.path() / "s.sqlite").string();
    writeFile(dir.path() / "subject1.json", R"({"subject": "科目一", "questions": [{"index": 1}]})");
    const CliRun refused = run({"bank", "import", (dir.path() / "subject1.json").string(), "--db", db});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("question 1 (index 1)"), std::string::npos);
    EXPECT_EQ(run({"bank", "import", "--db", db}).status, 2);
    EXPECT_EQ(run({"bank", "export", (dir.path() / "out").string(), "--db", db}).status, 0);
}

TEST(Cli, OptionsGoAnywhereAndTheLastValueWins)
{
    TempDir dir;
    const std::string db = (dir.path() / "s.sqlite").string();
    // A user may be called like a command word; --db may come before the word, after it, or twice.
    EXPECT_EQ(run({"user", "add", "admin", "--password", "pw", "--db=" + db}).status, 0);
    EXPECT_EQ(run({"user", "--db", "/nowhere/else.sqlite", "admin", "admin", "on", "--db", db}).status, 0);
    EXPECT_NE(run({"user", "frob", "x", "--db", db}).err.find("unknown user command \"frob\""),
              std::string::npos);
    EXPECT_NE(run({"user", "admin", "admin", "on", "--password", "x", "--db", db})
                  .err.find("unknown option --password"),
              std::string::npos);
    EXPECT_EQ(run({"bank", "export", (dir.path() / "out").string(), "--pictures", "p", "--db", db}).status,
              2);
    EXPECT_NE(run({"serve", "--access-log-size", "12Q"}).err.find("--access-log-size"), std::string::npos);
    for (const auto& [option, value] : {std::pair{"--max-unsent", "lots"},
                                        {"--min-write-rate", "4X"},
                                        {"--write-stall", "0"},
                                        {"--write-stall", "3601"}}) {
        const auto refused = run({"serve", option, value});
        EXPECT_EQ(refused.status, 2) << option << " " << value;
        EXPECT_NE(refused.err.find(option), std::string::npos) << refused.err;
    }
    std::string error;
    auto store = openSqliteStore(db, error);
    ASSERT_TRUE(store) << error;
    EXPECT_TRUE(store->findUser("admin")->chatAdmin);
}

TEST(Cli, EveryCommandTakesAPostgresUri)
{
    ScratchDatabase database(Backend::Postgres);
    KESTROVA_NEED_DATABASE(database);
    const std::string db = database.location();
    TempDir dir;
    writeFile(dir.path() / "subject1.json",
              R"({"subject": "科目一", "questions": [{"index": 1, "question": "实习期是多长时间？",
                 "options": ["6个月", "12个月", "16个月", "18个月"], "answer": "2", "picture": "",
                 "explanation": "初次申领的，实习期为12个月。", "topic": "licence"}]})");
    EXPECT_EQ(run({"user", "add", "demo", "--password", "pw", "--question", "q", "--answer", "a",
                   "--full-name", "f", "--db", db})
                  .status,
              0);
    EXPECT_EQ(run({"user", "admin", "demo", "on", "--db", db}).status, 0);
    EXPECT_EQ(run({"news", "set", "7", "欢迎", "--db=" + db}).status, 0);
    const CliRun imported = run({"bank", "import", (dir.path() / "subject1.json").string(), "--db", db});
    EXPECT_EQ(imported.status, 0) << imported.err;
    const CliRun exported = run({"bank", "export", (dir.path() / "out").string(), "--db", db});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "subject1.json"));

    std::string error;
    auto store = openStore(db, 2, error);
    ASSERT_TRUE(store) << error;
    EXPECT_TRUE(store->findUser("demo")->chatAdmin);
    EXPECT_EQ(store->news(7), "欢迎");
    ASSERT_TRUE(store->question(1));
    EXPECT_EQ(store->question(1)->text, "实习期是多长时间？");
}

// A URI is never taken for a file path: an unreachable server is an error, and no folder named
// "postgresql:" appears where the command ran.
TEST(Cli, AnUnreachableDatabaseUriIsAnErrorNotAFolder)
{
    TempDir dir;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const CliRun result = run({"news", "set", "7", "x", "--db",
                               "postgresql://nobody@/kestrova?host=" + (dir.path() / "none").string()});
    std::filesystem::current_path(before);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("PostgreSQL"), std::string::npos) << result.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
} // namespace kestrova::test

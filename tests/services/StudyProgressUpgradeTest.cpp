// Upgrading a database an older release left behind, on both backends: study records stored
// before the store kept each user's progress per question come out of the upgrade with the
// progress they would have had if it had been kept record by record, user by user, and the
// study pages read it.
#include "ScratchDatabase.h"
#include "StudyHttp.h"
#include "account/Passwords.h"
#include "store/Store.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <pqxx/pqxx>
#include <sqlite3.h>
#include <tuple>

namespace kestrova::test {
namespace {

using namespace kestrova::services;
using nlohmann::json;

// The last schema step before per-user progress.
constexpr int kStepBeforeProgress = 4;

// One record as an older release stored it.
struct OldRecord
{
    const char* user;
    const char* key;
    const char* kind; // "answer", "exam" or "favourite"
    int subject;
    int index;
    bool correct;
    const char* mode;
    Millis time;
};

// Records in the order they arrived. Times are out of order on purpose where a late record or
// an equal time decides what comes after the last wrong answer.
const OldRecord kRecords[] = {
    // ann, subject 1.
    {"ann", "a1", "answer", 1, 1, false, "walk", 100}, // wrong, then right twice: out of the book
    {"ann", "a2", "answer", 1, 1, true, "sequential", 200},
    {"ann", "a3", "answer", 1, 1, true, "random", 300},
    {"ann", "a4", "answer", 1, 2, true, "walk", 100}, // right, then wrong: in the book
    {"ann", "a5", "answer", 1, 2, false, "random", 200},
    {"ann", "a6", "answer", 1, 3, true, "sequential", 300}, // the wrong one arrives late but is older
    {"ann", "a7", "answer", 1, 3, false, "sequential", 200},
    {"ann", "a8", "answer", 1, 4, false, "random", 400}, // equal times: the later arrival is after
    {"ann", "a9", "answer", 1, 4, true, "random", 400},
    {"ann", "a10", "answer", 1, 5, true, "random", 500}, // equal times the other way round
    {"ann", "a11", "answer", 1, 5, false, "random", 500},
    {"ann", "a12", "answer", 1, 6, false, "book", 700}, // the later of two wrongs counts, though it
    {"ann", "a13", "answer", 1, 6, false, "book", 600}, // arrived first
    {"ann", "a14", "answer", 1, 6, true, "book", 650},
    {"ann", "a15", "answer", 1, 6, true, "book", 800},
    {"ann", "e1", "exam", 1, 0, false, "", 900}, // not answers: no progress
    {"ann", "f1", "favourite", 1, 3, false, "", 950},
    // ann, subject 4.
    {"ann", "b1", "answer", 4, 1536, false, "walk", 100},
    // ben, subject 1: the same keys and questions as ann's, his own answers.
    {"ben", "a1", "answer", 1, 1, true, "walk", 100},
    {"ben", "a2", "answer", 1, 2, false, "sequential", 100},
    {"ben", "a3", "answer", 1, 2, false, "sequential", 150},
};

// What studyProgress tells, but the row that orders equal times (its numbering is the backend's).
using Progress =
    std::tuple<int, int, int, int, Millis, int>; // index, answered, correct, wrong, lastWrong, right since
std::vector<Progress> shown(const std::vector<QuestionProgress>& progress)
{
    std::vector<Progress> out;
    for (const QuestionProgress& p : progress)
        out.emplace_back(p.index, p.answered, p.correct, p.wrong, p.lastWrong, p.rightSinceWrong);
    return out;
}

// Runs statements on the database without a store: it is at an older step, which the store's
// own statements do not fit.
void execute(Backend backend, const std::string& location, const std::string& sql)
{
    if (backend == Backend::Postgres) {
        pqxx::connection connection(location);
        pqxx::work work(connection);
        work.exec(sql);
        work.commit();
        return;
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(location.c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    char* message = nullptr;
    const int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &message);
    const std::string error = message ? message : "";
    sqlite3_free(message);
    ASSERT_EQ(rc, SQLITE_OK) << error;
}

std::string insertOldRecords()
{
    std::string sql;
    for (const OldRecord& r : kRecords) {
        const std::string answer = std::string(r.kind) == "answer" ? (r.correct ? "'A'" : "'B'") : "''";
        sql += "INSERT INTO study_records (user_id, record_key, kind, subject, idx, chosen, right_answer, "
               "correct, "
               "mode, made_at, score, passed, seconds, received_at, mock, starred) VALUES ((SELECT id FROM "
               "users "
               "WHERE name = '" +
               std::string(r.user) + "'), '" + r.key + "', '" + r.kind + "', " + std::to_string(r.subject) +
               ", " + std::to_string(r.index) + ", " + answer + ", " +
               (std::string(r.kind) == "answer" ? "'A'" : "''") + ", " + (r.correct ? "TRUE" : "FALSE") +
               ", '" + r.mode + "', " + std::to_string(r.time) + ", 0, FALSE, 0, 1, FALSE, FALSE);\n";
    }
    return sql;
}

StudyRecord asRecord(const OldRecord& old)
{
    StudyRecord r;
    r.key = old.key;
    r.kind = std::string(old.kind) == "exam"        ? StudyKind::Exam
             : std::string(old.kind) == "favourite" ? StudyKind::Favourite
                                                    : StudyKind::Answer;
    r.subject = old.subject;
    r.time = old.time;
    r.index = old.index;
    if (r.kind == StudyKind::Answer) {
        r.chosen = old.correct ? "A" : "B";
        r.right = "A";
        r.correct = old.correct;
        r.mode = old.mode;
    }
    return r;
}

// Subject 1: indexes 1 to 6; subject 4: 1536 and 1537.
BankReplacement smallBank()
{
    BankReplacement bank;
    bank.sources = {{"科目一", "d1"}, {"科目四", "d4"}};
    for (int index : {1, 2, 3, 4, 5, 6, 1536, 1537}) {
        Question q;
        q.index = index;
        q.subject = index < 1000 ? "科目一" : "科目四";
        q.text = "question " + std::to_string(index);
        q.answer = "1";
        q.explanation = "e";
        q.topic = "signs";
        bank.questions.push_back(q);
    }
    return bank;
}

std::vector<int> bookIndexes(const json& reply)
{
    std::vector<int> out;
    for (const json& question : reply["questions"])
        out.push_back(question["index"].get<int>());
    std::sort(out.begin(), out.end());
    return out;
}

class StudyProgressUpgrade : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override { KESTROVA_NEED_DATABASE(m_database); }

    ScratchDatabase m_database{GetParam()};
};

TEST_P(StudyProgressUpgrade, RecordsStoredBeforeProgressWasKeptComeOutWithTheirProgress)
{
    const std::string& location = m_database.location();
    ASSERT_EQ(migrateStoreTo(location, kStepBeforeProgress), "");
    const auto hash = hashPassword("pw", HashCost::minimal());
    ASSERT_TRUE(hash);
    std::string users;
    for (const char* name : {"ann", "ben"})
        users += "INSERT INTO users (name, password_hash, question, answer, full_name) VALUES ('" +
                 std::string(name) + "', '" + *hash + "', '', '', '');\n";
    execute(GetParam(), location, users + insertOldRecords());

    // Opening the store as the new release does upgrades the database.
    StackSetup setup;
    setup.database = location;
    TestStack stack(TestStack::defaultOptions(), setup);
    Store& store = stack.store();
    const std::int64_t ann = store.findUser("ann")->id;
    const std::int64_t ben = store.findUser("ben")->id;
    const std::vector<Progress> annOne = {
        {1, 3, 2, 1, 100, 2}, {2, 2, 1, 1, 200, 0}, {3, 2, 1, 1, 200, 1},
        {4, 2, 1, 1, 400, 1}, {5, 2, 1, 1, 500, 0}, {6, 4, 2, 2, 700, 1},
    };
    const std::vector<Progress> annFour = {{1536, 1, 0, 1, 100, 0}};
    const std::vector<Progress> benOne = {{1, 1, 1, 0, 0, 0}, {2, 2, 0, 2, 150, 0}};
    EXPECT_EQ(shown(store.studyProgress(ann, 1)), annOne);
    EXPECT_EQ(shown(store.studyProgress(ann, 4)), annFour);
    EXPECT_EQ(shown(store.studyProgress(ben, 1)), benOne);
    EXPECT_EQ(shown(store.studyProgress(ben, 4)), std::vector<Progress>{});

    // The same records stored one by one on a new database give the same progress.
    ScratchDatabase fresh(GetParam());
    std::string error;
    auto kept = openStore(fresh.location(), 2, error);
    ASSERT_TRUE(kept) << error;
    for (const char* name : {"ann", "ben"})
        ASSERT_TRUE(kept->addUser({name, "h", "", "", "", false}));
    for (const OldRecord& r : kRecords)
        kept->addStudyRecords(kept->findUser(r.user)->id, {asRecord(r)}, 1);
    const std::int64_t keptAnn = kept->findUser("ann")->id;
    const std::int64_t keptBen = kept->findUser("ben")->id;
    EXPECT_EQ(shown(kept->studyProgress(keptAnn, 1)), annOne);
    EXPECT_EQ(shown(kept->studyProgress(keptAnn, 4)), annFour);
    EXPECT_EQ(shown(kept->studyProgress(keptBen, 1)), benOne);

    // The study pages read the upgraded progress, and new answers carry on from it.
    store.replaceBank(smallBank(), 1);
    const std::string annToken = studyLogin(stack, "ann", "pw");
    const std::string benToken = studyLogin(stack, "ben", "pw");
    ASSERT_FALSE(annToken.empty());
    ASSERT_FALSE(benToken.empty());
    EXPECT_EQ(bookIndexes(studyGet(stack, annToken, "/study/book?subject=1").body),
              (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(bookIndexes(studyGet(stack, annToken, "/study/book?subject=4").body), std::vector<int>{1536});
    EXPECT_EQ(bookIndexes(studyGet(stack, benToken, "/study/book?subject=1").body), std::vector<int>{2});
    EXPECT_EQ(studyGet(stack, annToken, "/study/progress?subject=1").body,
              (json{{"subject", 1}, {"total", 6}, {"done", 2}, {"next", 3}}));
    EXPECT_EQ(studyGet(stack, benToken, "/study/progress?subject=1").body,
              (json{{"subject", 1}, {"total", 6}, {"done", 1}, {"next", 2}}));
    // Question 4 had one right answer after its last wrong one: one more takes it out of the book.
    ASSERT_EQ(studyPost(stack, annToken, json::array({answerRecord("n1", 4, 1000, true)})).status, 200);
    EXPECT_EQ(bookIndexes(studyGet(stack, annToken, "/study/book?subject=1").body),
              (std::vector<int>{2, 3, 5, 6}));
}

// Exams stored before the store knew of exams left unfinished read as finished ones, their count of
// answered questions unknown (0); exams stored after it keep both.
TEST_P(StudyProgressUpgrade, ExamsStoredBeforeTheUnfinishedMarkReadAsFinished)
{
    const std::string& location = m_database.location();
    // The last step before the mark: the two backends number their steps apart.
    const int stepBefore = GetParam() == Backend::Sqlite ? 6 : 7;
    ASSERT_EQ(migrateStoreTo(location, stepBefore), "");
    execute(
        GetParam(), location,
        "INSERT INTO users (name, password_hash, question, answer, full_name) "
        "VALUES ('ann', 'h', '', '', '');\n"
        "INSERT INTO study_records (user_id, record_key, kind, subject, idx, chosen, right_answer, correct, "
        "mode, made_at, score, passed, seconds, received_at, mock, starred) VALUES ((SELECT id FROM users "
        "WHERE name = 'ann'), 'old', 'exam', 4, 0, '', '', FALSE, '', 10, 92, TRUE, 900, 1, FALSE, FALSE);");
    std::string error;
    auto store = openStore(location, 2, error);
    ASSERT_TRUE(store) << error;
    const std::int64_t ann = store->findUser("ann")->id;
    StudyRecord left;
    left.key = "left";
    left.kind = StudyKind::Exam;
    left.subject = 4;
    left.time = 20;
    left.score = 8;
    left.seconds = 300;
    left.finished = false;
    left.answered = 6;
    ASSERT_EQ(store->addStudyRecords(ann, {left}, 2).stored, 1);
    const auto exams = store->studyRecords(ann, StudyKind::Exam, 4);
    ASSERT_EQ(exams.size(), 2u);
    EXPECT_EQ(exams[0].key, "old");
    EXPECT_TRUE(exams[0].finished);
    EXPECT_EQ(exams[0].answered, 0);
    EXPECT_EQ(exams[0].score, 92);
    EXPECT_EQ(exams[1].key, "left");
    EXPECT_FALSE(exams[1].finished);
    EXPECT_EQ(exams[1].answered, 6);
}

INSTANTIATE_TEST_SUITE_P(Backends, StudyProgressUpgrade,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& backend) { return backendName(backend.param); });

} // namespace
} // namespace kestrova::test

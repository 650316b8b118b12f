// The study records in the store, on both backends: each key once per user (within a batch,
// across batches, and when two instances post the same batch at once), users apart, every field
// read back in record order, and records kept across reopening.
#include "ScratchDatabase.h"
#include "store/Store.h"

#include <gtest/gtest.h>
#include <thread>

namespace kestrova::test {
namespace {

using namespace kestrova::services;

// Builds an answer record whose chosen option equals the right one ("A") only when correct is
// true; subject defaults to 1 and mode to "random".
StudyRecord answer(std::string key, int index, Millis time, bool correct, int subject = 1)
{
    StudyRecord r;
    r.key = std::move(key);
    r.kind = StudyKind::Answer;
    r.subject = subject;
    r.time = time;
    r.index = index;
    r.chosen = correct ? "A" : "B";
    r.right = "A";
    r.correct = correct;
    r.mode = "random";
    return r;
}

// Builds an exam record that counts as passed from a score of 90 up, so 96 passes and 70 or 80
// fail; seconds is fixed at 1234, which the read-back test checks.
StudyRecord exam(std::string key, Millis time, int score, int subject = 1)
{
    StudyRecord r;
    r.key = std::move(key);
    r.kind = StudyKind::Exam;
    r.subject = subject;
    r.time = time;
    r.score = score;
    r.passed = score >= 90;
    r.seconds = 1234;
    return r;
}

// Keeps the store's return order, so comparing with a Keys list checks order as well as which keys
// came back.
std::vector<std::string> keysOf(const std::vector<StudyRecord>& records)
{
    std::vector<std::string> keys;
    for (const StudyRecord& r : records)
        keys.push_back(r.key);
    return keys;
}

using Keys = std::vector<std::string>;

// Each test runs once per backend given by GetParam; SetUp opens a store and keeps the ids of two
// users, ann and ben.
class StudyStoreTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        KESTROVA_NEED_DATABASE(m_database);
        m_store = open();
        ASSERT_TRUE(m_store);
        ASSERT_TRUE(store().addUser({"ann", "h", "", "", "", false}));
        ASSERT_TRUE(store().addUser({"ben", "h", "", "", "", false}));
        m_ann = store().findUser("ann")->id;
        m_ben = store().findUser("ben")->id;
    }

    // Opens another Store on the same scratch location, which lets a test reopen it or run a
    // second instance beside the first; on failure the error is reported and a null pointer
    // returned.
    std::unique_ptr<Store> open()
    {
        std::string error;
        auto store = openStore(m_database.location(), 8, error);
        EXPECT_TRUE(store) << error;
        return store;
    }

    Store& store() { return *m_store; }

    // Declared before m_store, so it is destroyed after it and the store is closed before its
    // database goes.
    ScratchDatabase m_database{GetParam()};
    std::unique_ptr<Store> m_store;
    std::int64_t m_ann = 0;
    std::int64_t m_ben = 0;
};

TEST_P(StudyStoreTest, EachKeyIsStoredOncePerUser)
{
    // Twice in one batch: the second is a duplicate.
    auto added = store().addStudyRecords(
        m_ann, {answer("k1", 1, 10, false), answer("k1", 2, 11, true), answer("k2", 3, 12, true)}, 100);
    // The first "k1" of the batch is the one kept: records[0] below has index 1 and is wrong, not
    // the second k1's index 2.
    EXPECT_EQ(added.stored, 2);
    EXPECT_EQ(added.duplicates, 1);
    // Again in a later batch, whatever it now says: nothing changes.
    added = store().addStudyRecords(m_ann, {answer("k2", 9, 99, false), answer("k3", 4, 13, false)}, 200);
    EXPECT_EQ(added.stored, 1);
    EXPECT_EQ(added.duplicates, 1);
    const auto records = store().studyRecords(m_ann, StudyKind::Answer, 1);
    EXPECT_EQ(keysOf(records), (Keys{"k1", "k2", "k3"}));
    EXPECT_EQ(records[0].index, 1);
    EXPECT_FALSE(records[0].correct);
    EXPECT_EQ(records[1].index, 3);
    // receivedAt comes from the batch's last argument, not from the record's own time.
    EXPECT_EQ(records[1].receivedAt, 100);

    // Another user may use the same keys; each sees only their own.
    added = store().addStudyRecords(m_ben, {answer("k1", 5, 20, true)}, 300);
    EXPECT_EQ(added.stored, 1);
    EXPECT_EQ(keysOf(store().studyRecords(m_ben, StudyKind::Answer, 1)), (Keys{"k1"}));
    EXPECT_EQ(store().studyRecords(m_ben, StudyKind::Answer, 1)[0].index, 5);
    EXPECT_EQ(store().studyRecords(m_ann, StudyKind::Answer, 1).size(), 3u);
    // Subject 0 reads exams of every subject, as the exam checks below show; ben has none.
    EXPECT_TRUE(store().studyRecords(m_ben, StudyKind::Exam, 0).empty());
}

TEST_P(StudyStoreTest, RecordsReadBackWholeInRecordOrderByKindAndSubject)
{
    StudyRecord full = answer("a-late", 1540, 50, true, 4);
    full.chosen = "ACD";
    full.right = "ACD";
    full.mode = "chapter";
    store().addStudyRecords(m_ann,
                            {full, answer("a-early", 7, 5, false), answer("a-tie-1", 8, 20, true),
                             answer("a-tie-2", 9, 20, false), exam("e-2", 40, 96), exam("e-4", 30, 80, 4),
                             exam("e-1", 10, 70)},
                            1'765'555'555'000);
    // Equal times in the order they arrived.
    store().addStudyRecords(m_ann, {answer("a-tie-0", 10, 20, true)}, 1'765'555'556'000);

    // Ordered by time: a-early (5), then the three at time 20 in arrival order, so a-tie-0 from
    // the later batch comes last though its key sorts first; a-late is subject 4 and absent.
    EXPECT_EQ(keysOf(store().studyRecords(m_ann, StudyKind::Answer, 1)),
              (Keys{"a-early", "a-tie-1", "a-tie-2", "a-tie-0"}));
    const auto four = store().studyRecords(m_ann, StudyKind::Answer, 4);
    ASSERT_EQ(four.size(), 1u);
    EXPECT_EQ(four[0].kind, StudyKind::Answer);
    EXPECT_EQ(four[0].subject, 4);
    EXPECT_EQ(four[0].time, 50);
    EXPECT_EQ(four[0].index, 1540);
    EXPECT_EQ(four[0].chosen, "ACD");
    EXPECT_EQ(four[0].right, "ACD");
    EXPECT_TRUE(four[0].correct);
    EXPECT_EQ(four[0].mode, "chapter");
    EXPECT_EQ(four[0].receivedAt, 1'765'555'555'000);

    // Subject 0 takes both subjects' exams, ordered by time: e-1 (10), e-4 (30), e-2 (40).
    EXPECT_EQ(keysOf(store().studyRecords(m_ann, StudyKind::Exam, 0)), (Keys{"e-1", "e-4", "e-2"}));
    const auto exams = store().studyRecords(m_ann, StudyKind::Exam, 1);
    ASSERT_EQ(keysOf(exams), (Keys{"e-1", "e-2"}));
    EXPECT_EQ(exams[1].kind, StudyKind::Exam);
    EXPECT_EQ(exams[1].score, 96);
    EXPECT_TRUE(exams[1].passed);
    EXPECT_FALSE(exams[0].passed);
    EXPECT_EQ(exams[1].seconds, 1234);

    // Still there after reopening (the schema step runs once).
    m_store.reset();
    m_store = open();
    ASSERT_TRUE(m_store);
    // Five answers over both subjects: a-late plus the four of subject 1.
    EXPECT_EQ(store().studyRecords(m_ann, StudyKind::Answer, 0).size(), 5u);
    // Keys are still recognised after reopening, so the old key is a duplicate.
    EXPECT_EQ(store().addStudyRecords(m_ann, {answer("a-early", 7, 5, false)}, 0).duplicates, 1);
}

TEST_P(StudyStoreTest, TheSameBatchFromTwoInstancesAtOnceIsStoredOnce)
{
    // A client whose post timed out sends the batch again, and another instance takes it.
    std::vector<StudyRecord> batch;
    for (int i = 0; i < 200; ++i)
        batch.push_back(answer(std::to_string(i) + "-key", i + 1, i, i % 3 == 0));
    // A second Store instance on the same database, so both posts below run through separate
    // instances at once.
    auto second = open();
    ASSERT_TRUE(second);
    StudyAddResult first;
    StudyAddResult other;
    std::thread a([&] { first = store().addStudyRecords(m_ann, batch, 1); });
    std::thread b([&] { other = second->addStudyRecords(m_ann, batch, 2); });
    a.join();
    b.join();
    // Whatever the interleaving, each of the 200 keys is stored by exactly one instance and
    // counted as a duplicate by the other, so the sums are 200 and 200.
    EXPECT_EQ(first.stored + other.stored, 200);
    EXPECT_EQ(first.duplicates + other.duplicates, 200);
    EXPECT_EQ(store().studyRecords(m_ann, StudyKind::Answer, 1).size(), 200u);
}

INSTANTIATE_TEST_SUITE_P(Backends, StudyStoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& testCase) { return backendName(testCase.param); });

} // namespace
} // namespace kestrova::test

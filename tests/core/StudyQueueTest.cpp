// The local queue of study records: what is appended is on disk at once and survives a restart,
// the file stays private, appends from one thread and removals from another lose nothing, a
// damaged file is set aside, and the cap makes room with answers, never with exams.
#include <algorithm>
#include <core/StudyQueue.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kestrova::core {
namespace {

namespace fs = std::filesystem;

StudyRecord answer(const std::string& key, int index = 1)
{
    StudyRecord record;
    record.key = key;
    record.subject = 1;
    record.time = 1765555555000 + index;
    record.index = index;
    record.chosen = "2";
    record.right = "3";
    record.mode = StudyMode::Random;
    return record;
}

StudyRecord exam(const std::string& key)
{
    StudyRecord record;
    record.key = key;
    record.kind = StudyRecord::Kind::Exam;
    record.subject = 4;
    record.time = 1765555555000;
    record.score = 92;
    record.passed = true;
    record.seconds = 1234;
    return record;
}

std::vector<std::string> keysOf(const std::vector<StudyRecord>& records)
{
    std::vector<std::string> keys;
    for (const StudyRecord& record : records)
        keys.push_back(record.key);
    return keys;
}

class StudyQueueTest : public ::testing::Test
{
protected:
    fs::path dir =
        fs::temp_directory_path() / ("kestrova-queue-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path file = dir / "kestrova" / "study-64656d6f.queue";

    void SetUp() override { fs::remove_all(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(StudyQueueTest, RecordsAreOnDiskAtOnceAndComeBackAfterARestart)
{
    {
        StudyQueue queue(file);
        EXPECT_TRUE(queue.append(answer("a", 12)));
        EXPECT_TRUE(queue.append(exam("b")));
        EXPECT_TRUE(queue.append(answer("c", 13)));
        EXPECT_TRUE(queue.append(answer("a", 99))); // a key already queued is taken once
        EXPECT_EQ(queue.remove({"c"}), 1u);
    }
    StudyQueue restarted(file);
    const std::vector<StudyRecord> records = restarted.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], answer("a", 12));
    EXPECT_EQ(records[1], exam("b"));

    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Nothing is left beside it from the atomic writes.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

// A skipped exam question (nothing chosen, wrong) and an exam left before its end keep what makes
// them so through the queue; an exam queued by an older version, without those fields, reads as a
// finished one.
TEST_F(StudyQueueTest, SkippedAnswersAndUnfinishedExamsComeBackAsTheyWere)
{
    StudyRecord skipped = answer("s", 14);
    skipped.chosen.clear();
    skipped.mode = StudyMode::Exam;
    StudyRecord left = exam("u");
    left.finished = false;
    left.answered = 7;
    {
        StudyQueue queue(file);
        ASSERT_TRUE(queue.append(skipped));
        ASSERT_TRUE(queue.append(left));
    }
    EXPECT_EQ(StudyQueue(file).records(), (std::vector<StudyRecord>{skipped, left}));

    fs::remove(file);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << R"({"records":[{"key":"old","kind":"exam","subject":4,"time":5,"score":92,"passed":true,"seconds":9}]})";
    const std::vector<StudyRecord> old = StudyQueue(file).records();
    ASSERT_EQ(old.size(), 1u);
    EXPECT_TRUE(old[0].finished);
    EXPECT_EQ(old[0].answered, 0);
}

TEST_F(StudyQueueTest, AppendsRacingWithRemovalsLoseNothing)
{
    // The UI thread appends while the sender takes the front and removes it; every record ends up
    // either removed once or still queued, in memory and on disk alike.
    StudyQueue queue(file);
    constexpr int kRecords = 300;
    std::vector<std::string> removed;
    std::atomic<bool> appending{true};
    std::thread sender([&] {
        while (appending || queue.size() > 0) {
            const std::vector<StudyRecord> batch = queue.front(7);
            if (batch.empty()) {
                std::this_thread::yield();
                continue;
            }
            const std::vector<std::string> keys = keysOf(batch);
            EXPECT_EQ(queue.remove(keys), keys.size());
            removed.insert(removed.end(), keys.begin(), keys.end());
            if (!appending)
                break;
        }
    });
    for (int i = 0; i < kRecords; ++i)
        queue.append(answer("k" + std::to_string(i), i + 1));
    appending = false;
    sender.join();

    std::vector<std::string> seen = removed;
    const std::vector<std::string> left = keysOf(queue.records());
    seen.insert(seen.end(), left.begin(), left.end());
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> expected;
    for (int i = 0; i < kRecords; ++i)
        expected.push_back("k" + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(keysOf(StudyQueue(file).records()), left);
}

TEST_F(StudyQueueTest, ADamagedFileIsSetAsideAndTheQueueGoesOn)
{
    fs::create_directories(file.parent_path());
    for (const char* damaged : {"{\"records\":[{\"key\":\"a\"", "not json",
                                "{\"records\":[{\"key\":\"a\",\"kind\":\"answer\"}]}"}) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
        StudyQueue queue(file);
        EXPECT_EQ(queue.size(), 0u) << damaged;
        EXPECT_TRUE(fs::exists(fs::path(file).concat(".damaged"))) << damaged;
        EXPECT_FALSE(fs::exists(file)) << damaged;
        EXPECT_TRUE(queue.append(answer("fresh")));
        EXPECT_EQ(StudyQueue(file).size(), 1u);
        fs::remove(file);
    }
}

TEST_F(StudyQueueTest, AFullQueueMakesRoomWithItsOldestAnswersAndKeepsExams)
{
    StudyQueue queue(file, 3);
    queue.append(exam("e1"));
    queue.append(answer("a1"));
    queue.append(answer("a2"));
    queue.append(answer("a3"));
    EXPECT_EQ(keysOf(queue.records()), (std::vector<std::string>{"e1", "a2", "a3"}));
    queue.append(exam("e2"));
    EXPECT_EQ(keysOf(queue.records()), (std::vector<std::string>{"e1", "a3", "e2"}));
}

TEST_F(StudyQueueTest, EveryUserHasAPlainFileOfTheirOwn)
{
    const fs::path home = dir / "data";
    const fs::path a = StudyQueue::fileFor("demo", home);
    const fs::path b = StudyQueue::fileFor("Demo", home);
    const fs::path odd = StudyQueue::fileFor("../x/" + text::toGbk("张三"), home);
    EXPECT_NE(a, b);
    for (const fs::path& path : {a, b, odd})
        EXPECT_EQ(path.parent_path(), home) << path;
    EXPECT_EQ(a.filename(), "study-64656d6f.queue");
}

} // namespace
} // namespace kestrova::core

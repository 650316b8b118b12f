// The study client against a stand-in for the stack's study service: records made with the
// injected clock and randomness, the queue kept through a stack that is down and a restart, no
// record stored twice when an answer is lost, batches within the service's limit, refused records
// out of the way, failures that keep everything, another login's session, the background sender,
// and the answers of the study pages read into values (texts into GBK).
#include <algorithm>
#include <core/StudyClient.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <unistd.h>

namespace kestrova::core {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Keeps records by key as the service does and answers as it does; a test sets how it behaves.
class FakeStudyService
{
public:
    // A test sets the behaviour by writing the public field. The exchange reads it afresh on every
    // call, so a test can switch it between passes and the next request sees the change.
    enum class Behaviour
    {
        Answer,          // stores and answers
        Down,            // no answer at all
        Busy,            // 503
        TooMany,         // 429: the user's records for the day are full
        NotLoggedIn,     // 401
        StoreButNoReply, // stores, then the answer is lost on the way
        Miscounted,      // answers 200 with counts that do not cover the batch
    };

    // The returned callable captures this, so the service must outlive every client built from it.
    // The fixture member does, since clients live inside each test body.
    StudyExchange exchange()
    {
        return [this](const std::string& url, bool post, const std::string& body) {
            // With a background sender, the exchange runs on the client's thread while the test
            // thread goes on. The lock serialises the fake's updates to its own fields.
            std::scoped_lock lock(m_mutex);
            // The URL is recorded before any behaviour is looked at, so a request the fake refuses
            // or drops still shows here. An empty list therefore means the client never called the
            // exchange.
            requests.push_back(url);
            // This default-constructed answer stands for no answer at all. Down returns it at
            // once, and StoreButNoReply returns it after storing.
            StudyAnswer answer;
            if (behaviour == Behaviour::Down)
                return answer;
            if (behaviour == Behaviour::Busy)
                return StudyAnswer{R"({"error":"busy"})", 503};
            if (behaviour == Behaviour::TooMany)
                return StudyAnswer{R"({"error":"too many records today: at most 5000 a day"})", 429};
            if (behaviour == Behaviour::NotLoggedIn)
                return StudyAnswer{R"({"error":"not logged in"})", 401};
            // A read is answered from reads, keyed by the part of the URL from "/study/" on, so
            // the host is ignored. For example, ".../study/progress?subject=1" looks up
            // "/study/progress?subject=1". An unknown key gets an empty body with 200, because
            // operator[] inserts an empty string.
            if (!post)
                return StudyAnswer{reads[url.substr(url.find("/study/"))], 200};
            // A balancer in front that takes only bodies up to a size.
            if (body.size() > largestBody) {
                refusedBodies.push_back(body.size());
                return StudyAnswer{"<html>413 Request Entity Too Large</html>", 413};
            }
            // The body is read back with the client's own recordsFromJson, so fake and client
            // share one wire form. A body that does not parse fails the test, and the loop below
            // then treats it as an empty batch.
            const auto records = recordsFromJson(body);
            EXPECT_TRUE(records) << body;
            // One entry is kept per posted batch that passed the size limit, in order. This
            // includes batches whose reply is later lost or miscounted.
            batchSizes.push_back(records ? records->size() : 0);
            // The reply carries all three fields because readPostAnswer takes an answer with
            // "stored" alone as BadAnswer.
            Json reply = {{"stored", 0}, {"duplicates", 0}, {"rejected", Json::array()}};
            // Records are judged in order: a refused key is never stored, and a key already stored
            // only counts as a duplicate. The first copy of a record is the one kept.
            for (const StudyRecord& record : records.value_or(std::vector<StudyRecord>{})) {
                if (refused.count(record.key)) {
                    reply["rejected"].push_back({{"key", record.key}, {"error", "index not in the subject"}});
                } else if (stored.count(record.key)) {
                    reply["duplicates"] = reply["duplicates"].get<int>() + 1;
                } else {
                    stored.emplace(record.key, record);
                    reply["stored"] = reply["stored"].get<int>() + 1;
                }
            }
            // The records above are already stored when the reply is dropped. The client sees a
            // failure while the service holds the data, which is what makes a retry produce
            // duplicates.
            if (behaviour == Behaviour::StoreButNoReply)
                return answer;
            // The records stay stored, but zero stored, zero duplicates and no rejections no
            // longer add up to the batch sent. The client counts that pass as Failed.
            if (behaviour == Behaviour::Miscounted)
                reply["stored"] = 0;
            return StudyAnswer{reply.dump(), 200};
        };
    }

    // Answer is the starting behaviour, so each test begins with a service that stores and
    // replies.
    Behaviour behaviour = Behaviour::Answer;
    // Records are keyed by their key; that key is the only thing the fake uses to tell a
    // duplicate.
    std::map<std::string, StudyRecord> stored;
    // Keys in this set are answered as rejected and never stored.
    std::set<std::string> refused;
    std::vector<std::size_t> batchSizes;
    // The largest value means no limit on body size until a test lowers it.
    std::size_t largestBody = std::numeric_limits<std::size_t>::max();
    // This holds the byte length of each body turned away with 413, in order.
    std::vector<std::size_t> refusedBodies;
    std::vector<std::string> requests;
    std::map<std::string, std::string> reads; // "/study/..." → body

private:
    // The mutex guards only the work inside the exchange; tests read the public fields directly
    // once the client has returned.
    std::mutex m_mutex;
};

class StudyClientTest : public ::testing::Test
{
protected:
    // The directory name joins the process id and the running test's name, so tests and parallel
    // runs never share a queue file. The name is available here because gtest builds a new fixture
    // for each test.
    fs::path dir =
        fs::temp_directory_path() / ("kestrova-study-client-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    FakeStudyService service;
    // The clock returns now and then steps it by one, so every record gets a distinct time. The
    // first record made in a test gets exactly 1765555555000.
    std::int64_t now = 1765555555000;
    // Each random call yields this word and then increments it. A key takes two words, so the
    // first key is 0123456789abcdef followed by 0123456789abcdf0.
    std::uint64_t nextWord = 0x0123456789abcdefULL;
    // The token is read through sessionToken on every use. Assigning a new value mid-test stands
    // for another login.
    std::string session = "token-of-demo";

    // Removing the directory first clears leftovers from an earlier run with the same pid and
    // name, so a restart test starts from an empty queue.
    void SetUp() override { fs::remove_all(dir); }
    void TearDown() override { fs::remove_all(dir); }

    // Every call builds fresh options over the same queue file, service, clock, randomness and
    // session. A second client made with options() therefore models a restart reading the queue
    // the first one left. Without the background flag, sending happens only through sendPending.
    StudyClientOptions options(bool background = false)
    {
        StudyClientOptions o;
        // ALongQueueGoesInBatchesTheServiceTakes writes this path directly, so the two names must
        // stay in step.
        o.queueFile = dir / "study-64656d6f.queue";
        o.accountHostUrl = "http://account.kestrova.test/";
        o.exchange = service.exchange();
        o.clock = [this] { return now++; };
        o.random = [this] { return nextWord++; };
        o.sessionToken = [this] { return session; };
        o.sendInBackground = background;
        return o;
    }

    // Only the index and the correctness vary. Subject, mode, the chosen "13" and the right "134"
    // are fixed, and they appear on the wire as subject 4 and mode "random".
    static CheckedAnswer checked(int index, bool correct)
    {
        return {text::toGbk("科目四"), text::toGbk("随机"), index, "13", "134", correct};
    }
};

TEST_F(StudyClientTest, RecordsCarryTheEventTheClockAndAFreshKey)
{
    // The key and time checks below depend on this client being the first to call the fixture's
    // clock and randomness.
    StudyClient client(options());
    const auto answer = client.recordAnswer(checked(1600, false));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->key, "0123456789abcdef0123456789abcdf0"); // two 64-bit words, lower-case hex
    EXPECT_EQ(answer->time, 1765555555000);
    const auto exam = client.recordExam({text::toGbk("科目一"), {91, true}, 1500});
    ASSERT_TRUE(exam);
    // The exam's key comes from the next two random words, so it cannot equal the answer's key.
    EXPECT_NE(exam->key, answer->key);

    ASSERT_EQ(client.sendPending(), StudyClient::SendOutcome::Sent);
    // Both records travel in a single POST. The trailing slash of accountHostUrl does not produce
    // a doubled slash.
    ASSERT_EQ(service.requests, (std::vector<std::string>{"http://account.kestrova.test/study/records"}));
    // The wire form of the two, field by field.
    const Json sent = Json::parse(recordsToJson({*answer, *exam}));
    EXPECT_EQ(sent["records"][0], Json::parse(R"({"key":"0123456789abcdef0123456789abcdf0","kind":"answer",
        "subject":4,"time":1765555555000,"index":1600,"chosen":"13","right":"134","correct":false,"mode":"random"})"));
    EXPECT_EQ(sent["records"][1]["kind"], "exam");
    EXPECT_EQ(sent["records"][1]["subject"], 1);
    EXPECT_EQ(sent["records"][1]["score"], 91);
    EXPECT_EQ(sent["records"][1]["passed"], true);
    EXPECT_EQ(sent["records"][1]["seconds"], 1500);
    // The record the fake parsed and stored equals the one the client returned, so nothing is lost
    // between the record and its JSON form.
    EXPECT_EQ(service.stored.at(answer->key), *answer);
}

TEST_F(StudyClientTest, WhatCannotBeRecordedIsNotQueued)
{
    StudyClient client(options());
    const Text one = text::toGbk("科目一");
    const Text random = text::toGbk("随机");
    struct Case
    {
        CheckedAnswer answer;
        const char* why;
    };
    // Each case breaks one rule, and recordAnswer refuses it without queueing anything.
    for (const Case& c : {
             Case{{text::toGbk("科目二"), random, 5, "1", "2", false}, "another subject"},
             Case{{one, text::toGbk("练习"), 5, "1", "2", false}, "an unknown mode"},
             Case{{one, random, 0, "1", "2", false}, "no index"},
             Case{{one, random, 5, "", "2", true}, "nothing chosen, yet right"},
             Case{{one, random, 5, std::string(17, '1'), "2", false}, "too long an answer"},
             Case{{one, random, 5, "A", "2", false}, "not digits"},
         })
        EXPECT_FALSE(client.recordAnswer(c.answer)) << c.why;
    // A subject-two exam is refused like a subject-two answer.
    EXPECT_FALSE(client.recordExam({text::toGbk("科目二"), {92, true}, 10}));
    EXPECT_EQ(client.pendingCount(), 0u);

    // Exams keep their figures within what the service takes.
    const auto longRun = client.recordExam({text::toGbk("科目四"), {92.4, true}, 99999});
    ASSERT_TRUE(longRun);
    EXPECT_EQ(longRun->score, 92);
    EXPECT_EQ(longRun->seconds, kMaxExamSeconds);
}

TEST_F(StudyClientTest, TheExamClockTellsTheTimeUsed)
{
    struct Case
    {
        const char* start;
        int minutes;
        int seconds;
        bool timeUp;
        int used;
    };
    // The cases fit a clock that starts at the given minutes and 59 seconds. For "29", 20:00 left
    // gives 29*60+59-1200 = 599 seconds used. A finished clock counts start+1 whole minutes, so
    // "44" gives 2700. A reading above the start gives 0.
    for (const Case& c :
         {Case{"44", 0, 0, true, 2700}, Case{"29", 0, 0, true, 1800}, Case{"29", 29, 59, false, 0},
          Case{"29", 20, 0, false, 599}, Case{"44", 50, 0, false, 0}})
        EXPECT_EQ(examSecondsUsed(c.start, c.minutes, c.seconds, c.timeUp), c.used)
            << c.start << " " << c.minutes << ":" << c.seconds;
}

TEST_F(StudyClientTest, RecordsWaitThroughAStackThatIsDownAndARestartAndAreStoredOnce)
{
    std::vector<std::string> keys;
    {
        StudyClient client(options());
        // Even indices are recorded as correct and odd ones as wrong; the keys are kept to check
        // what the service ends up holding.
        for (int index : {1540, 1541, 1542})
            keys.push_back(client.recordAnswer(checked(index, index % 2 == 0))->key);
        // Down, Busy, TooMany and Miscounted all give Failed and keep all three records. Only a
        // 401 is reported apart, as NotLoggedIn.
        for (FakeStudyService::Behaviour down :
             {FakeStudyService::Behaviour::Down, FakeStudyService::Behaviour::Busy,
              FakeStudyService::Behaviour::TooMany, FakeStudyService::Behaviour::Miscounted}) {
            service.behaviour = down;
            EXPECT_EQ(client.sendPending(), StudyClient::SendOutcome::Failed);
            EXPECT_EQ(client.pendingCount(), 3u);
        }
        service.behaviour = FakeStudyService::Behaviour::NotLoggedIn;
        EXPECT_EQ(client.sendPending(), StudyClient::SendOutcome::NotLoggedIn);
        EXPECT_EQ(client.pendingCount(), 3u);
    } // the program ends

    // The miscounted answer had stored them already: sent again, they are duplicates, not new.
    service.behaviour = FakeStudyService::Behaviour::Answer;
    // The new client reads the three records back from the queue file the destroyed client left.
    StudyClient restarted(options());
    EXPECT_EQ(restarted.pendingCount(), 3u);
    EXPECT_EQ(restarted.sendPending(), StudyClient::SendOutcome::Sent);
    EXPECT_EQ(restarted.pendingCount(), 0u);
    // Three stored, not more: the resend after the miscounted pass only produced duplicates.
    EXPECT_EQ(service.stored.size(), 3u);
    for (const std::string& key : keys)
        EXPECT_TRUE(service.stored.count(key)) << key;
    // Reading the file directly shows the sent records are gone from disk, not only from the
    // client's memory.
    EXPECT_EQ(StudyQueue(restarted.queueFile()).size(), 0u);
}

TEST_F(StudyClientTest, ListenersHearWhatIsRecordedAndWhatTheStackStored)
{
    StudyClient client(options());
    std::vector<StudyChange> heard;
    // The returned id is what removeListener takes at the end of the test.
    const int id = client.addListener([&heard](const StudyChange& change) { heard.push_back(change); });
    const std::string answer = client.recordAnswer(checked(1600, false))->key;
    // This favourite is named for what happens later: the fake refuses its key on the first send.
    const std::string refused = client.recordFavourite(4, 1601, true)->key;
    const std::string dismissal = client.recordDismissal(4, 0)->key;
    // A default CheckedAnswer fails the checks, so no Recorded change is sent for it.
    EXPECT_FALSE(client.recordAnswer({})); // nothing recorded: nothing heard
    ASSERT_EQ(heard.size(), 3u);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].kind, StudyChange::Kind::Recorded);
        ASSERT_EQ(heard[i].records.size(), 1u);
        // There is one Recorded change per record, in the order they were made.
        EXPECT_EQ(heard[i].records[0].key, (std::vector<std::string>{answer, refused, dismissal}[i]));
    }

    // What the stack refused is not among what it stored.
    service.refused.insert(refused);
    ASSERT_EQ(client.sendPending(), StudyClient::SendOutcome::Sent);
    ASSERT_EQ(heard.size(), 4u);
    // A successful pass sends one Stored change listing only what the service stored; the refused
    // favourite is not in it.
    EXPECT_EQ(heard[3].kind, StudyChange::Kind::Stored);
    std::vector<std::string> stored;
    for (const StudyRecord& record : heard[3].records)
        stored.push_back(record.key);
    EXPECT_EQ(stored, (std::vector<std::string>{answer, dismissal}));
    // A pass with nothing to send tells nothing; a failed one neither.
    EXPECT_EQ(client.sendPending(), StudyClient::SendOutcome::Sent);
    // This new record adds a fifth change, Recorded. The failed pass that follows adds none.
    client.recordAnswer(checked(1602, true));
    service.behaviour = FakeStudyService::Behaviour::Down;
    EXPECT_EQ(client.sendPending(), StudyClient::SendOutcome::Failed);
    EXPECT_EQ(heard.size(), 5u);

    // A batch refused whole still moves the queue on: told, with nothing stored.
    service.behaviour = FakeStudyService::Behaviour::Answer;
    // The only pending record is the one just made. Refusing its key makes the whole batch a
    // rejection.
    service.refused.insert(client.pending().front().key);
    ASSERT_EQ(client.sendPending(), StudyClient::SendOutcome::Sent);
    ASSERT_EQ(heard.size(), 6u);
    EXPECT_EQ(heard[5].kind, StudyChange::Kind::Stored);
    EXPECT_TRUE(heard[5].records.empty());

    // After removal the listener gets nothing, so the count stays at six.
    client.removeListener(id);
    client.recordAnswer(checked(1603, true));
    EXPECT_EQ(heard.size(), 6u);
}

TEST_F(StudyClientTest, ADismissalFromTheBookWaitsInTheQueueLikeEveryRecord)
{
    {
        service.behaviour = FakeStudyService::Behaviour::Down;
        StudyClient client(options());
        // A dismissal names a subject and a question index.
        ASSERT_TRUE(client.recordDismissal(1, 12));
        ASSERT_TRUE(client.recordDismissal(4, 0)); // the whole book
        // A subject-two dismissal and a negative index are refused, like the other record kinds.
        EXPECT_FALSE(client.recordDismissal(2, 12));
        EXPECT_FALSE(client.recordDismissal(1, -1));
        // With the service down the pass fails. The block then ends with both dismissals still in
        // the queue file.
        EXPECT_EQ(client.sendPending(), StudyClient::SendOutcome::Failed);
    }
    service.behaviour = FakeStudyService::Behaviour::Answer;
    StudyClient restarted(options());
    const std::vector<StudyRecord> queued = restarted.pending();
    ASSERT_EQ(queued.size(), 2u);
    // The restarted client keeps the order in which the records were made.
    EXPECT_EQ(queued[0].kind, StudyRecord::Kind::Dismiss);
    EXPECT_EQ(queued[0].index, 12);
    EXPECT_EQ(queued[1].subject, 4);
    EXPECT_EQ(queued[1].index, 0);
    EXPECT_EQ(restarted.sendPending(), StudyClient::SendOutcome::Sent);
    ASSERT_EQ(service.stored.size(), 2u);
    // A dismissal's wire form has only key, kind, subject, time and index.
    EXPECT_EQ(Json::parse(recordsToJson({queued[0]}))["records"][0],
              Json::parse(R"({"key":")" + queued[0].key + R"(","kind":"dismiss","subject":1,"time":)" +
                          std::to_string(queued[0].time) + R"(,"index":12})"));
}

TEST_F(StudyClientTest, ALostAnswerMakesARetryThatStoresNothingTwice)
{
    StudyClient client(options());
    client.recordAnswer(checked(1600, true));
    client.recordAnswer(checked(1601, false));
    service.behaviour = FakeStudyService::Behaviour::StoreButNoReply;
    // The service stored both records but the reply was lost. The client reports Failed and keeps
    // both.
    EXPECT_EQ(client.sendPending(), StudyClient::SendOutcome::Failed);
    EXPECT_EQ(client.pendingCount(), 2u);
    service.behaviour = FakeStudyService::Behaviour::Answer;
    client.recordAnswer(checked(1602, false));
    EXPECT_EQ(client.sendPending(), StudyClient::SendOutcome::Sent);
    EXPECT_EQ(service.stored.size(), 3u);
    // The retry carries the two kept records plus the new one: three sent, three stored, none
    // stored twice.
    EXPECT_EQ(service.batchSizes, (std::vector<std::size_t>{2, 3}));
}

TEST_F(StudyClientTest, ALongQueueGoesInBatchesTheServiceTakes)
{
    // A queue left by a long time offline, written as the queue writes it.
    std::vector<StudyRecord> waiting;
    // This builds keys k0 to k1200 with times now+i, cycling the index through 1 to 974.
    for (int i = 0; i < 1201; ++i)
        waiting.push_back(*answerRecord(1, 1 + i % 974, "1", "2", false, StudyMode::Sequential,
                                        "k" + std::to_string(i), now + i));
    fs::create_directories(dir);
    // The file is written in recordsToJson form, the same form the client reads its queue from.
    std::ofstream(dir / "study-64656d6f.queue", std::ios::binary) << recordsToJson(waiting);

    StudyClient client(options());
    ASSERT_EQ(client.pendingCount(), 1201u);
    EXPECT_EQ(client.sendPending(), StudyClient::SendOutcome::Sent);
    // Batches hold at most 500 records, so 1201 splits into 500, 500 and 201.
    EXPECT_EQ(service.batchSizes, (std::vector<std::size_t>{500, 500, 201}));
    EXPECT_EQ(service.stored.size(), 1201u);
    // Sent oldest first.
    EXPECT_EQ(service.stored.at("k0").time, now);
}

TEST_F(StudyClientTest, ABatchRefusedForItsSizeGoesAgainInHalves)
{
    StudyClient client(options());
    for (int i = 0; i < 300; ++i)
        client.recordAnswer(checked(1540 + i % 50, i % 3 == 0));
    // This is the average body size per record. The limit below is about a hundred records,
    // leaving JSON overhead aside.
    const std::size_t oneRecord = recordsToJson(client.pending()).size() / 300;
    service.largestBody = oneRecord * 100; // about a hundred records a request
    EXPECT_EQ(client.sendPending(), StudyClient::SendOutcome::Sent);
    EXPECT_EQ(client.pendingCount(), 0u);
    EXPECT_EQ(service.stored.size(), 300u);
    EXPECT_EQ(service.refusedBodies.size(), 2u); // 300, then 150
    // The 300 are refused, then the first 150 are refused. Halves of 75 then fit, and the rest of
    // the pass keeps that size: the second 150 also goes as two batches of 75 and is never
    // refused. That makes two refusals and four batches.
    EXPECT_EQ(service.batchSizes, (std::vector<std::size_t>{75, 75, 75, 75}));

    // Not even one record fits: the pass fails and the record stays.
    service.largestBody = 10;
    client.recordAnswer(checked(1540, true));
    EXPECT_EQ(client.sendPending(), StudyClient::SendOutcome::Failed);
    EXPECT_EQ(client.pendingCount(), 1u);
}

TEST_F(StudyClientTest, RefusedRecordsLeaveTheQueueWithoutHoldingUpTheRest)
{
    StudyClient client(options());
    const std::string refused = client.recordAnswer(checked(1600, false))->key;
    client.recordAnswer(checked(1601, false));
    service.refused.insert(refused);
    // The refused record leaves the queue, and its neighbour is still stored in the same pass.
    EXPECT_EQ(client.sendPending(), StudyClient::SendOutcome::Sent);
    EXPECT_EQ(client.pendingCount(), 0u);
    EXPECT_EQ(service.stored.size(), 1u);
    EXPECT_FALSE(service.stored.count(refused));
}

TEST_F(StudyClientTest, AfterAnotherLoginNothingIsSentWithItsSession)
{
    StudyClient client(options());
    client.recordAnswer(checked(1600, false));
    // The token now reads differently from the one the client had. The client refuses to send the
    // queued record, keeps it, and makes no request at all.
    session = "token-of-someone-else";
    EXPECT_EQ(client.sendPending(), StudyClient::SendOutcome::SessionChanged);
    EXPECT_TRUE(service.requests.empty());
    EXPECT_EQ(client.pendingCount(), 1u);
}

TEST_F(StudyClientTest, TheSenderThreadSendsInTheBackground)
{
    {
        service.behaviour = FakeStudyService::Behaviour::Down;
        StudyClient client(options(true));
        client.recordAnswer(checked(1600, false));
        client.recordAnswer(checked(1601, true));
        // With no answer from the service, the queue never empties, so the wait reports false.
        EXPECT_FALSE(client.waitUntilSent(std::chrono::seconds(30), {}));
        EXPECT_EQ(client.pendingCount(), 2u);
    }
    // Started again with the stack up, the sender sends what the queue held without being asked.
    service.behaviour = FakeStudyService::Behaviour::Answer;
    StudyClient client(options(true));
    // No record is made here: the sender sends the two records left in the queue by the client
    // above on its own.
    EXPECT_TRUE(client.waitUntilSent(std::chrono::seconds(30), {}));
    client.recordExam({text::toGbk("科目四"), {96, true}, 600});
    EXPECT_TRUE(client.waitUntilSent(std::chrono::seconds(30), {}));
    // Three stored: the two from the earlier queue and the exam recorded here.
    EXPECT_EQ(service.stored.size(), 3u);
}

TEST(StudyApiTest, DeliveryAndAnswersOfTheStudyPages)
{
    struct Case
    {
        int status;
        StudyStatus expected;
    };
    // The status decides before the body: 0, 503 and 429 count as Unreachable, 401 as NotLoggedIn,
    // and 400 and 404 as BadAnswer, even with a valid body.
    for (const Case& c : {Case{0, StudyStatus::Unreachable}, Case{401, StudyStatus::NotLoggedIn},
                          Case{503, StudyStatus::Unreachable}, Case{429, StudyStatus::Unreachable},
                          Case{404, StudyStatus::BadAnswer}, Case{400, StudyStatus::BadAnswer}})
        EXPECT_EQ(readBook({R"({"subject":1,"questions":[]})", c.status}).status, c.expected) << c.status;
    // A 200 is still refused when the body is empty, not JSON, missing questions, or has an index
    // given as a string.
    for (const char* body : {"", "<html>", R"({"subject":1})", R"({"questions":[{"index":"12"}]})"})
        EXPECT_EQ(readBook({body, 200}).status, StudyStatus::BadAnswer) << body;

    const auto book = readBook({R"({"subject":1,"questions":[{"index":12,"topic":"signs","wrong":3,"streak":1,
        "lastWrong":1765555555000}]})",
                                200});
    ASSERT_TRUE(book.ok());
    ASSERT_EQ(book.value.size(), 1u);
    EXPECT_EQ(book.value[0].index, 12);
    EXPECT_EQ(book.value[0].wrong, 3);
    EXPECT_EQ(book.value[0].streak, 1);
    EXPECT_EQ(book.value[0].lastWrong, 1765555555000);

    const auto chapters = readChapters({R"({"subject":4,"chapters":[{"topic":"first-aid","title":"伤员急救",
        "questions":[1700,1701],"answered":3,"correct":2}]})",
                                        200});
    ASSERT_TRUE(chapters.ok());
    ASSERT_EQ(chapters.value.size(), 1u);
    EXPECT_EQ(chapters.value[0].title, text::toGbk("伤员急救")); // UTF-8 on the wire, GBK inside
    EXPECT_EQ(chapters.value[0].questions, (std::vector<int>{1700, 1701}));

    const auto exams = readExams({R"({"exams":[{"key":"x","time":5,"subject":4,"score":92,"passed":true,
        "seconds":1234}]})",
                                  200});
    ASSERT_TRUE(exams.ok());
    EXPECT_EQ(exams.value[0].score, 92);
    EXPECT_TRUE(exams.value[0].passed);

    // Rejections come back as key and error pairs, in the order sent.
    const PostOutcome posted =
        readPostAnswer({R"({"stored":1,"duplicates":2,"rejected":[{"key":"k","error":"bad"}]})", 200});
    EXPECT_EQ(posted.status, StudyStatus::Ok);
    EXPECT_EQ(posted.rejected, (std::vector<std::pair<std::string, std::string>>{{"k", "bad"}}));
    // A reply carrying only "stored" lacks the duplicates and rejected fields, so it is BadAnswer.
    EXPECT_EQ(readPostAnswer({R"({"stored":1})", 200}).status, StudyStatus::BadAnswer);
}

TEST(StudyApiTest, AddressesAndTheSessionCookie)
{
    // The name goes under "/study/", and a subject becomes the query. The base URL gives a single
    // slash whether or not it ends with one.
    EXPECT_EQ(studyAddress("http://account.kestrova.test/", "book", 4),
              "http://account.kestrova.test/study/book?subject=4");
    EXPECT_EQ(studyAddress("http://account.kestrova.test", "exams"),
              "http://account.kestrova.test/study/exams");
    EXPECT_EQ(sessionCookieValue("KestrovaSession=abc"), "abc");
    EXPECT_EQ(sessionCookieValue("x=1; KestrovaSession=abc; y=2"), "abc");
    // Only the whole cookie name counts: a longer name containing it, or one it begins, yields
    // nothing. An empty header yields an empty value too.
    EXPECT_EQ(sessionCookieValue("NotKestrovaSession=abc; KestrovaSessionX=d"), "");
    EXPECT_EQ(sessionCookieValue(""), "");
}

} // namespace
} // namespace kestrova::core

namespace kestrova::core {
namespace {

// Every new read of the study service: a good answer read into values, and each of the ways an
// answer can be bad (not logged in, the service in trouble, a body that is not what it sends).
TEST(StudyApiTest, TheStudyCentresReadsTakeGoodAnswersAndRefuseBadOnes)
{
    // Each reader is wrapped to return just its status, so the loop below runs the same checks on
    // all seven.
    struct Reader
    {
        const char* name;
        std::function<StudyStatus(const StudyAnswer&)> status;
        const char* good;
        std::vector<const char*> malformed;
    };
    // Each malformed body lacks a required field, gives a field the wrong type, or has a value out
    // of range: done 975 above total 974, minutes 0, probability 63, or "today" as a word.
    const std::vector<Reader> readers = {
        {"progress",
         [](const StudyAnswer& a) { return readProgress(a).status; },
         R"({"subject":1,"total":974,"done":312,"next":313})",
         {R"({"subject":1,"total":974,"done":312})", R"({"subject":1,"total":974,"done":975,"next":1})",
          R"({"subject":1,"total":"974","done":1,"next":2})", "[]"}},
        {"drill",
         [](const StudyAnswer& a) { return readDrill(a).status; },
         R"({"subject":1,"kind":"hard","questions":[{"index":5,"rate":0.42,"answers":57},{"index":6,"rate":null,"answers":2}]})",
         {R"({"questions":[{"index":5,"answers":57}]})",
          R"({"questions":[{"index":5,"rate":"x","answers":1}]})", R"({"kind":"hard"})"}},
        {"favourites",
         [](const StudyAnswer& a) { return readFavourites(a).status; },
         R"({"subject":1,"questions":[{"index":12,"time":1765555555000,"question":"驾驶机动车"}]})",
         {R"({"questions":[{"index":12}]})", R"({"questions":{}})",
          R"({"questions":[{"index":12,"time":1,"question":7}]})"}},
        {"search",
         [](const StudyAnswer& a) { return readSearch(a).status; },
         R"({"q":"安全带","results":[{"index":12,"subject":1,"field":"option","snippet":"系好安全带"}]})",
         {R"({"results":[{"index":12,"subject":1,"field":"option"}]})", R"({"q":"x"})"}},
        {"mock",
         [](const StudyAnswer& a) { return readMock(a).status; },
         R"({"subject":4,"minutes":30,"pointsEach":2,"questions":[{"index":1536,"kind":"truefalse"}]})",
         {R"({"subject":4,"minutes":30,"pointsEach":2,"questions":[]})",
          R"({"subject":4,"minutes":0,"pointsEach":2,"questions":[{"index":1536,"kind":"single"}]})",
          R"({"subject":4,"minutes":30,"questions":[{"index":1536,"kind":"single"}]})"}},
        {"review",
         [](const StudyAnswer& a) { return readReview(a).status; },
         R"({"subject":1,"due":[{"index":7,"box":2,"dueDay":20435}],"dueToday":1,"scheduled":4})",
         {R"({"due":[{"index":7,"box":2}],"dueToday":1,"scheduled":4})", R"({"due":[],"scheduled":4})",
          R"({"due":[],"dueToday":0,"scheduled":4,"today":"monday"})"}},
        {"readiness",
         [](const StudyAnswer& a) { return readReadiness(a).status; },
         R"({"subject":1,"basis":120,"minimum":50,"probability":0.63,"expected":88.4,
             "raise":[{"topic":"signs","title":"交通标志","accuracy":0.7,"gain":0.08,"points":4.2}]})",
         {R"({"basis":120,"minimum":50,"probability":63,"expected":88.4,"raise":[]})",
          R"({"basis":120,"minimum":50,"probability":0.6,"expected":88.4,
              "raise":[{"topic":"signs","title":"t","accuracy":0.7,"gain":0.08,"points":"many"}]})",
          R"({"basis":120,"minimum":50,"expected":88.4,"raise":[]})",
          R"({"basis":120,"minimum":50,"probability":null,"expected":null,"raise":[{"topic":"signs"}]})"}},
    };
    for (const Reader& reader : readers) {
        EXPECT_EQ(reader.status({reader.good, 200}), StudyStatus::Ok) << reader.name;
        EXPECT_EQ(reader.status({R"({"error":"not logged in"})", 401}), StudyStatus::NotLoggedIn)
            << reader.name;
        EXPECT_EQ(reader.status({R"({"error":"busy"})", 503}), StudyStatus::Unreachable) << reader.name;
        // A good body with status 0 is still Unreachable, so the status is judged before the body
        // is read.
        EXPECT_EQ(reader.status({reader.good, 0}), StudyStatus::Unreachable) << reader.name;
        EXPECT_EQ(reader.status({R"({"error":"no such subject"})", 400}), StudyStatus::BadAnswer)
            << reader.name;
        EXPECT_EQ(reader.status({"<html>", 200}), StudyStatus::BadAnswer) << reader.name;
        for (const char* body : reader.malformed)
            EXPECT_EQ(reader.status({body, 200}), StudyStatus::BadAnswer) << reader.name << ": " << body;
    }
}

TEST(StudyApiTest, TheStudyCentresReadsCarryTheirValues)
{
    const auto progress = readProgress({R"({"subject":1,"total":974,"done":312,"next":313})", 200});
    EXPECT_EQ(progress.value.done, 312);
    EXPECT_EQ(progress.value.next, 313);

    // A null rate is allowed and read as an empty optional, while the answer count is still read.
    const auto drill = readDrill({R"({"questions":[{"index":5,"rate":0.42,"answers":57},
        {"index":6,"rate":null,"answers":2}]})",
                                  200});
    ASSERT_EQ(drill.value.size(), 2u);
    EXPECT_DOUBLE_EQ(drill.value[0].rate.value_or(-1), 0.42);
    EXPECT_FALSE(drill.value[1].rate);
    EXPECT_EQ(drill.value[1].answers, 2);

    const auto hits = readSearch({R"({"q":"安全带","results":[{"index":12,"subject":1,"field":"option",
        "snippet":"系好安全带"}]})",
                                  200});
    ASSERT_EQ(hits.value.size(), 1u);
    EXPECT_EQ(hits.value[0].snippet, text::toGbk("系好安全带"));
    EXPECT_EQ(hits.value[0].field, "option");

    // A favourite's question text in GBK; a stack that does not send it leaves it empty.
    const auto favourites = readFavourites(
        {R"({"questions":[{"index":12,"time":5,"question":"驾驶机动车"},{"index":13,"time":4}]})", 200});
    ASSERT_EQ(favourites.value.size(), 2u);
    EXPECT_EQ(favourites.value[0].question, text::toGbk("驾驶机动车"));
    EXPECT_TRUE(favourites.value[1].question.empty());

    const auto paper = readMock({R"({"subject":4,"minutes":30,"pointsEach":2,
        "questions":[{"index":1536,"kind":"truefalse"},{"index":1600,"kind":"multiple"}]})",
                                 200});
    EXPECT_EQ(paper.value.minutes, 30);
    EXPECT_EQ(paper.value.pointsEach, 2);
    ASSERT_EQ(paper.value.questions.size(), 2u);
    EXPECT_EQ(paper.value.questions[1].kind, "multiple");

    const auto review = readReview(
        {R"({"due":[{"index":7,"box":2,"dueDay":20435}],"dueToday":1,"scheduled":4,"today":20436})", 200});
    EXPECT_EQ(review.value.dueToday, 1);
    EXPECT_EQ(review.value.today, 20436);
    EXPECT_EQ(review.value.due[0].box, 2);

    const auto ready =
        readReadiness({R"({"basis":20,"minimum":50,"probability":null,"expected":null,"raise":[]})", 200});
    ASSERT_TRUE(ready.ok());
    EXPECT_FALSE(ready.value.probability);
    const auto estimate = readReadiness({R"({"basis":120,"minimum":50,"probability":0.63,"expected":88.4,
        "raise":[{"topic":"signs","title":"交通标志","accuracy":0.7,"gain":0.08}]})",
                                         200});
    EXPECT_DOUBLE_EQ(estimate.value.probability.value_or(-1), 0.63);
    EXPECT_EQ(estimate.value.raise[0].title, text::toGbk("交通标志"));

    // The exam history tells mock exams apart; a service without them says nothing, and that is no mock.
    const auto exams =
        readExams({R"({"exams":[{"key":"a","time":5,"subject":1,"score":92,"passed":true,"seconds":9,
        "mock":true},{"key":"b","time":6,"subject":1,"score":80,"passed":false,"seconds":9}]})",
                   200});
    ASSERT_EQ(exams.value.size(), 2u);
    EXPECT_TRUE(exams.value[0].mock);
    EXPECT_FALSE(exams.value[1].mock);
    // A mock field that is not a boolean makes the whole history BadAnswer.
    EXPECT_EQ(readExams({R"({"exams":[{"key":"a","time":5,"subject":1,"score":92,"passed":true,"seconds":9,
        "mock":"yes"}]})",
                         200})
                  .status,
              StudyStatus::BadAnswer);
}

TEST_F(StudyClientTest, TheStudyCentresRequestsAndRecords)
{
    StudyClient client(options());
    // Each read gets an empty object with 200; the test checks only the addresses the client asks
    // for.
    for (const char* path : {"/study/progress?subject=1", "/study/drill?subject=4&kind=multiple",
                             "/study/mock?subject=4&seed=77", "/study/review?subject=1",
                             "/study/readiness?subject=1", "/study/favourites?subject=4"})
        service.reads[path] = "{}";
    client.progress(1);
    client.drill(4, DrillKind::Multiple);
    client.mock(4, 77);
    client.review(1);
    client.readiness(1);
    client.favourites(4);
    // The query travels as percent-escaped UTF-8: no character of it can end the value.
    client.search(text::toGbk("安全带&x=1"), 1);
    const std::string host = "http://account.kestrova.test";
    EXPECT_EQ(service.requests,
              (std::vector<std::string>{
                  host + "/study/progress?subject=1",
                  host + "/study/drill?subject=4&kind=multiple",
                  host + "/study/mock?subject=4&seed=77",
                  host + "/study/review?subject=1",
                  host + "/study/readiness?subject=1",
                  host + "/study/favourites?subject=4",
                  host + "/study/search?q=%E5%AE%89%E5%85%A8%E5%B8%A6%26%78%3D%31&subject=1",
              }));

    // A star and a mock exam go through the queue like every record.
    service.requests.clear();
    const auto star = client.recordFavourite(1, 12, true);
    ASSERT_TRUE(star);
    // A favourite of subject two and one with index 0 are refused like other records.
    EXPECT_FALSE(client.recordFavourite(2, 12, true));
    EXPECT_FALSE(client.recordFavourite(1, 0, true));
    // The fourth field marks this exam as a mock exam.
    const auto mock = client.recordExam({text::toGbk("科目四"), {92, true}, 1500, true});
    const auto answer = client.recordPractice(4, 1600, "13", "134", false, StudyMode::Mock);
    ASSERT_TRUE(mock && answer);
    // The queue file holds the star, the mock exam and the practice answer in the order they were
    // made.
    EXPECT_EQ(StudyQueue(client.queueFile()).records(), (std::vector<StudyRecord>{*star, *mock, *answer}));
    ASSERT_EQ(client.sendPending(), StudyClient::SendOutcome::Sent);
    const Json sent = Json::parse(recordsToJson({*star, *mock, *answer}));
    EXPECT_EQ(sent["records"][0], Json::parse(R"({"key":")" + star->key + R"(","kind":"favourite","subject":1,
        "time":)" + std::to_string(star->time) +
                                              R"(,"index":12,"on":true})"));
    EXPECT_EQ(sent["records"][1]["mock"], true);
    EXPECT_EQ(sent["records"][2]["mode"], "mock");
    EXPECT_EQ(service.stored.size(), 3u);
    // An exam of the exam window carries no mock field at all.
    EXPECT_FALSE(Json::parse(recordsToJson(
        {*client.recordExam({text::toGbk("科目四"), {92, true}, 1500})}))["records"][0]
                     .contains("mock"));
}

} // namespace
} // namespace kestrova::core

namespace kestrova::core {
namespace {

TEST(StudyClientLeaseTest, WorkOnOtherThreadsFinishesBeforeTheClientGoesAndFindsNothingAfter)
{
    const fs::path dir = fs::temp_directory_path() / ("kestrova-lease-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // inside tells the test the exchange has been entered; release lets the exchange return.
    std::promise<void> inside;
    std::promise<void> release;
    // The future is shared so that the exchange callable, which captures it by value, stays
    // copyable.
    std::shared_future<void> released = release.get_future().share();
    StudyClientOptions options;
    options.queueFile = dir / "queue";
    options.accountHostUrl = "http://account.kestrova.test/";
    options.sendInBackground = false;
    options.exchange = [&inside, released](const std::string&, bool, const std::string&) {
        inside.set_value();
        released.wait(); // a slow answer
        return StudyAnswer{R"({"subject":1,"total":974,"done":1,"next":2})", 200};
    };
    auto client = std::make_unique<StudyClient>(std::move(options));
    // The lease is a shared pointer taken before the client goes, so it can still be used after
    // the reset.
    const std::shared_ptr<StudyClientLease> lease = client->lease();

    auto reading = std::async(std::launch::async,
                              [lease] { return lease->with([](StudyClient& c) { return c.progress(1); }); });
    // Waiting here means the reset below starts while the read is under way.
    inside.get_future().wait();
    auto ending = std::async(std::launch::async, [&client] { client.reset(); });
    // The client waits for the read under way: it cannot be gone while the answer is out.
    EXPECT_EQ(ending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release.set_value();
    // Once the read is released, the reset can finish.
    ending.get();
    const auto read = reading.get();
    // The read that was under way still returns its value, read through the client that was
    // ending.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value.next, 2);
    // Afterwards every use finds no client.
    EXPECT_FALSE(lease->with([](StudyClient& c) { return c.pendingCount(); }));
    // The queue directory is removed at the end, as the fixture's TearDown does for the other
    // tests.
    fs::remove_all(dir);
}

} // namespace
} // namespace kestrova::core

// The study service through HTTP on a stack in-process, on both backends: records posted and read
// back as the book, the chapters, the accuracy and the exam history; each key stored once; users
// apart; no answer without a live session; bad records refused one by one with a reason while
// the good ones of the batch are stored; and the chapters of the shipped bank.
#include "ScratchDatabase.h"
#include "StudyHttp.h"
#include "account/AccountService.h"
#include "app/Router.h"
#include "study/StudyBook.h"

#include <cstdio>
#include <deployment/DeploymentDefaults.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

namespace kestrova::test {
namespace {

using namespace kestrova::services;
using nlohmann::json;
namespace stack = kestrova::deployment::stack;

// Default content type for every call below; the refusal test passes "text/plain" or an empty type
// instead to get 415.
constexpr std::string_view kJson = "application/json; charset=utf-8";

// The study service as the client reaches it (StudyHttp), under the short names these tests use.
using Reply = StudyReply;

// Used where a test needs a method, a raw body or a content type that post and get do not give,
// for example a malformed body or a DELETE.
Reply call(const TestStack& stack, const std::string& method, const std::string& target,
           const std::string& token, const std::string& body = {}, std::string_view contentType = kJson)
{
    return studyCall(stack, method, target, token, body, contentType);
}

// Sends the given records in one batch for the user whose session token is passed; the reply body
// carries "stored", "duplicates" and "rejected".
Reply post(const TestStack& stack, const std::string& token, const json& records)
{
    return studyPost(stack, token, records);
}

Reply get(const TestStack& stack, const std::string& token, const std::string& target)
{
    return studyGet(stack, token, target);
}

std::string login(const TestStack& stack, const std::string& name, const std::string& password)
{
    return studyLogin(stack, name, password);
}

// Subject defaults to 1, so a subject 4 answer must pass 4 explicitly, as with question 1536
// below.
json answer(const std::string& key, int index, Millis time, bool correct, int subject = 1)
{
    return answerRecord(key, index, time, correct, subject);
}

// Builds an exam record with a fixed 1500 seconds and "passed" worked out from the score, so 92
// gives true and 80 gives false. It carries no question index, so it never feeds the book or the
// chapters.
json exam(const std::string& key, Millis time, int score, int subject = 1)
{
    return {{"key", key},     {"kind", "exam"},        {"subject", subject}, {"time", time},
            {"score", score}, {"passed", score >= 90}, {"seconds", 1500}};
}

// Turns one field of every item into text so whole lists compare against Texts. Strings are taken
// as they are, and any other value is dumped as JSON: 3 becomes "3", true becomes "true" and an
// index list becomes "[1,2,6]".
std::vector<std::string> field(const json& list, const char* name)
{
    std::vector<std::string> out;
    for (const json& item : list)
        out.push_back(item[name].is_string() ? item[name].get<std::string>() : item[name].dump());
    return out;
}

using Texts = std::vector<std::string>;

// Each test runs once per backend on a scratch database of its own, with two accounts, ann and
// ben, already logged in.
class StudyService : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        // Runs before anything is built, because the stack below is opened on this database's
        // location.
        KESTROVA_NEED_DATABASE(m_database);
        StackSetup setup;
        setup.database = m_database.location();
        // The stack runs the routes in-process on the scratch database, and the helpers reach it
        // over HTTP through its port.
        m_stack = std::make_unique<TestStack>(TestStack::defaultOptions(), setup);
        // Minimal hash cost keeps account creation quick; a false result from createAccount is
        // what the assertion takes as success.
        for (const char* name : {"ann", "ben"})
            ASSERT_FALSE(createAccount(store(), {name, "pw", "", "", ""}, false, false, HashCost::minimal()));
        // The session tokens are sent as the KestrovaSession cookie on every later request; an
        // empty token means the login failed, and the checks below stop the test there.
        m_ann = login(stack(), "ann", "pw");
        m_ben = login(stack(), "ben", "pw");
        ASSERT_FALSE(m_ann.empty());
        ASSERT_FALSE(m_ben.empty());
    }

    // A small bank: subject 1 has indexes 1 to 6, subject 4 has 1536 to 1538.
    void smallBank()
    {
        // Indexes below 1000 go to subject 1 and the rest to subject 4. Signs holds three
        // questions (1, 2, 6) and every other topic holds one, which the chapter counts below rely
        // on.
        const std::pair<int, const char*> questions[] = {
            {1, "signs"}, {2, "signs"},       {3, "licence"},      {4, "markings"},    {5, "points"},
            {6, "signs"}, {1536, "civility"}, {1537, "defensive"}, {1538, "first-aid"}};
        BankReplacement bank;
        bank.sources = {{"科目一", "d1"}, {"科目四", "d4"}};
        for (const auto& [index, topic] : questions) {
            // Every question gets answer "1" and the same text pattern; only index, subject and
            // topic matter to the study routes tested here.
            Question q;
            q.index = index;
            q.subject = index < 1000 ? "科目一" : "科目四";
            q.text = "question " + std::to_string(index);
            q.answer = "1";
            q.explanation = "e";
            q.topic = topic;
            bank.questions.push_back(q);
        }
        store().replaceBank(bank, 1);
    }

    // Both accessors assume SetUp got past building the stack.
    TestStack& stack() { return *m_stack; }
    Store& store() { return m_stack->store(); }

    // Built from the test parameter before SetUp runs, and declared before m_stack, so the
    // database is there when the stack opens it.
    ScratchDatabase m_database{GetParam()};
    std::unique_ptr<TestStack> m_stack;
    std::string m_ann;
    std::string m_ben;
};

// Eight answers: question 1 wrong then right, 2 wrong, 3 wrong then right twice, 4 right, and 1536
// of subject 4 wrong.
TEST_P(StudyService, PostedAnswersMakeTheBookTheChaptersAndTheAccuracy)
{
    smallBank();
    // The answer times are not in key order; the book sorts on time, not on arrival or key.
    const Reply posted =
        post(stack(), m_ann,
             {answer("a1", 1, 100, false), answer("a2", 1, 200, true), answer("a3", 2, 150, false),
              answer("a4", 3, 120, false), answer("a5", 3, 130, true), answer("a6", 3, 140, true),
              answer("a7", 4, 110, true), answer("a8", 1536, 300, false, 4)});
    ASSERT_EQ(posted.status, 200);
    EXPECT_EQ(posted.body["stored"], 8);
    EXPECT_EQ(posted.body["duplicates"], 0);
    EXPECT_TRUE(posted.body["rejected"].empty());

    // Question 3 left after two right answers, 4 was never wrong; newest wrong first.
    const Reply book = get(stack(), m_ann, "/study/book?subject=1");
    ASSERT_EQ(book.status, 200);
    EXPECT_EQ(book.body["subject"], 1);
    // Question 1 was wrong at 100 and right at 200, so wrong 1, streak 1, lastWrong 100. Question
    // 2 was wrong at 150, so its streak is 0. Question 2 comes first as the newer wrong.
    EXPECT_EQ(book.body["questions"],
              json::parse(R"([{"index":2,"topic":"signs","wrong":1,"streak":0,"lastWrong":150},
                              {"index":1,"topic":"signs","wrong":1,"streak":1,"lastWrong":100}])"));
    const Reply four = get(stack(), m_ann, "/study/book?subject=4");
    EXPECT_EQ(field(four.body["questions"], "index"), Texts{"1536"});
    EXPECT_EQ(field(four.body["questions"], "topic"), Texts{"civility"});

    const Reply chapters = get(stack(), m_ann, "/study/chapters?subject=1");
    ASSERT_EQ(chapters.status, 200);
    EXPECT_EQ(chapters.body["subject"], 1);
    const json& list = chapters.body["chapters"];
    // Chapters come in their fixed order, not alphabetical order, and a chapter with no answers
    // (points) is still listed.
    EXPECT_EQ(field(list, "topic"), (Texts{"licence", "points", "signs", "markings"}));
    EXPECT_EQ(field(list, "title"), (Texts{"驾驶证与机动车管理", "交通违法记分", "交通标志", "交通标线"}));
    EXPECT_EQ(field(list, "questions"), (Texts{"[3]", "[5]", "[1,2,6]", "[4]"}));
    // Signs counts a1, a2 and a3 over questions 1 and 2, so 3 answered and 1 correct. Licence
    // counts a4 to a6 on question 3, so 3 answered and 2 correct.
    EXPECT_EQ(field(list, "answered"), (Texts{"3", "0", "3", "1"}));
    EXPECT_EQ(field(list, "correct"), (Texts{"2", "0", "1", "1"}));

    // Weakest first, only chapters answered in: signs 1/3, licence 2/3, markings 1/1.
    const Reply accuracy = get(stack(), m_ann, "/study/accuracy?subject=1");
    ASSERT_EQ(accuracy.status, 200);
    EXPECT_EQ(field(accuracy.body["topics"], "topic"), (Texts{"signs", "licence", "markings"}));
    EXPECT_EQ(field(accuracy.body["topics"], "title"), (Texts{"交通标志", "驾驶证与机动车管理", "交通标线"}));
    EXPECT_EQ(field(accuracy.body["topics"], "answered"), (Texts{"3", "3", "1"}));
    EXPECT_EQ(field(accuracy.body["topics"], "correct"), (Texts{"1", "2", "1"}));
}

TEST_P(StudyService, ExamsComeOldestFirstForOneSubjectOrAll)
{
    // Posted out of time order (3000, 1000, 2000) to show that the list is sorted by time and not
    // by arrival.
    ASSERT_EQ(post(stack(), m_ann, {exam("e1", 3000, 92), exam("e2", 1000, 80, 4), exam("e3", 2000, 60)})
                  .body["stored"],
              3);
    const Reply all = get(stack(), m_ann, "/study/exams");
    ASSERT_EQ(all.status, 200);
    // mock false, finished true and answered 0 are what an exam record without those fields is
    // given.
    EXPECT_EQ(all.body["exams"], json::parse(R"([
        {"key":"e2","time":1000,"subject":4,"score":80,"passed":false,"seconds":1500,"mock":false,
         "finished":true,"answered":0},
        {"key":"e3","time":2000,"subject":1,"score":60,"passed":false,"seconds":1500,"mock":false,
         "finished":true,"answered":0},
        {"key":"e1","time":3000,"subject":1,"score":92,"passed":true,"seconds":1500,"mock":false,
         "finished":true,"answered":0}])"));
    EXPECT_EQ(field(get(stack(), m_ann, "/study/exams?subject=1").body["exams"], "key"), (Texts{"e3", "e1"}));
    EXPECT_EQ(field(get(stack(), m_ann, "/study/exams?subject=4").body["exams"], "key"), Texts{"e2"});
    // Only subjects 1 and 4 are accepted, so subject 2 is a bad request and not an empty list.
    EXPECT_EQ(get(stack(), m_ann, "/study/exams?subject=2").status, 400);
    // Exams are not answers: the book stays empty.
    EXPECT_TRUE(get(stack(), m_ann, "/study/book?subject=1").body["questions"].empty());
}

// An exam question skipped in the exam window comes as a wrong answer with nothing chosen and goes
// into the book; an exam left before its end is kept with its answered count, and an exam without
// those fields (an older client) is a finished one.
TEST_P(StudyService, SkippedQuestionsReachTheBookAndUnfinishedExamsKeepTheirCount)
{
    smallBank();
    // The sixth argument of answerRecord sets the record's mode to exam. The empty "chosen" stands
    // for a question skipped with nothing picked.
    json skipped = answerRecord("skip", 1537, 100, false, 4, "exam");
    skipped["chosen"] = "";
    // A score of 8 makes passed false; with finished false and answered 4 it stands for an exam
    // the user left early.
    json left = exam("left", 200, 8, 4);
    left["finished"] = false;
    left["answered"] = 4;
    json whole = exam("whole", 300, 92, 4);
    whole["answered"] = 50;
    // "old" has neither field and is timed 50, so it lists first and reads as finished with 0
    // answered.
    const Reply posted = post(stack(), m_ann, {skipped, left, whole, exam("old", 50, 70, 4)});
    ASSERT_EQ(posted.status, 200);
    EXPECT_EQ(posted.body["stored"], 4);
    EXPECT_TRUE(posted.body["rejected"].empty());
    EXPECT_EQ(field(get(stack(), m_ann, "/study/book?subject=4").body["questions"], "index"), Texts{"1537"});
    const json exams = get(stack(), m_ann, "/study/exams?subject=4").body["exams"];
    EXPECT_EQ(field(exams, "key"), (Texts{"old", "left", "whole"}));
    EXPECT_EQ(field(exams, "finished"), (Texts{"true", "false", "true"}));
    EXPECT_EQ(field(exams, "answered"), (Texts{"0", "4", "50"}));
}

TEST_P(StudyService, AKeyIsStoredOnceInOneBatchAndAcrossBatches)
{
    smallBank();
    // The second copy of "k" in the same batch counts as a duplicate, not as a second answer.
    const Reply first = post(stack(), m_ann, {answer("k", 1, 100, false), answer("k", 1, 100, false)});
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.body["stored"], 1);
    EXPECT_EQ(first.body["duplicates"], 1);
    // The client sends it again (its first answer never arrived), this time beside a new one.
    const Reply again = post(stack(), m_ann, {answer("k", 1, 100, false), answer("k2", 2, 300, false)});
    EXPECT_EQ(again.body["stored"], 1);
    EXPECT_EQ(again.body["duplicates"], 1);
    // A later record under a used key changes nothing either.
    EXPECT_EQ(post(stack(), m_ann, json::array({answer("k", 2, 400, true)})).body["duplicates"], 1);

    const Reply book = get(stack(), m_ann, "/study/book?subject=1");
    // Question 2 (wrong at 300) comes before question 1 (wrong at 100), and each holds one wrong,
    // so the later right answer under "k" was never counted.
    EXPECT_EQ(field(book.body["questions"], "index"), (Texts{"2", "1"}));
    EXPECT_EQ(field(book.body["questions"], "wrong"), (Texts{"1", "1"}));
    // Chapter 2 in the fixed order is signs, which holds questions 1 and 2: two answers, one under
    // "k" and one under "k2".
    EXPECT_EQ(get(stack(), m_ann, "/study/chapters?subject=1").body["chapters"][2]["answered"], 2);
}

TEST_P(StudyService, UsersSeeAndChangeOnlyTheirOwnRecords)
{
    smallBank();
    // Ann stores one answer and one exam, so that every read Ben makes below could show them if
    // users were not kept apart.
    ASSERT_EQ(
        post(stack(), m_ann, {answer("shared-key", 1, 100, false), exam("ann-exam", 200, 95)}).body["stored"],
        2);

    EXPECT_TRUE(get(stack(), m_ben, "/study/book?subject=1").body["questions"].empty());
    EXPECT_TRUE(get(stack(), m_ben, "/study/exams").body["exams"].empty());
    EXPECT_TRUE(get(stack(), m_ben, "/study/accuracy?subject=1").body["topics"].empty());
    const Reply chapters = get(stack(), m_ben, "/study/chapters?subject=1");
    // Ben still gets every chapter of the bank, each with zero answers.
    for (const json& chapter : chapters.body["chapters"])
        EXPECT_EQ(chapter["answered"], 0) << chapter["topic"];

    // Ann's key is free for Ben, and Ben's record does not touch Ann's.
    const Reply ben = post(stack(), m_ben, json::array({answer("shared-key", 2, 150, false)}));
    EXPECT_EQ(ben.body["stored"], 1);
    EXPECT_EQ(ben.body["duplicates"], 0);
    EXPECT_EQ(field(get(stack(), m_ben, "/study/book?subject=1").body["questions"], "index"), Texts{"2"});
    EXPECT_EQ(field(get(stack(), m_ann, "/study/book?subject=1").body["questions"], "index"), Texts{"1"});
    EXPECT_EQ(field(get(stack(), m_ann, "/study/exams").body["exams"], "key"), Texts{"ann-exam"});
}

TEST_P(StudyService, NothingIsAnsweredOrStoredWithoutALiveSession)
{
    smallBank();
    // Checks every read route for 401 with the exact error body, then a post. Each case posts
    // under its own key ("dead-" plus the reason), so a stored record could be told apart.
    const auto everyEndpoint = [&](const std::string& token, const std::string& why) {
        for (const char* target : {"/study/book?subject=1", "/study/chapters?subject=1",
                                   "/study/accuracy?subject=1", "/study/exams", "/study/exams?subject=4"}) {
            const Reply reply = get(stack(), token, target);
            EXPECT_EQ(reply.status, 401) << why << ": " << target;
            EXPECT_EQ(reply.body, json::parse(R"({"error":"not logged in"})")) << why << ": " << target;
        }
        // The answer is otherwise valid (question 1 exists), so a refusal here can only come from
        // the session.
        const Reply posted = post(stack(), token, json::array({answer("dead-" + why, 1, 1, false)}));
        EXPECT_EQ(posted.status, 401) << why;
    };
    everyEndpoint("", "no cookie");
    // A well-formed 32-character token that no session was ever given.
    everyEndpoint("0123456789abcdef0123456789abcdef", "unknown token");

    // Ben logs out: his token is dead.
    rawExchange(stack().port(),
                "POST /" + std::string(stack::kServicePath) +
                    "/oth1.asp?xAction=xLogout HTTP/1.1\r\nHost: " + std::string(stack::kAccountHost) +
                    "\r\nConnection: close\r\nContent-Length: 0\r\nCookie: KestrovaSession=" + m_ben +
                    "\r\n\r\n");
    // Ben's token worked in SetUp; after the logout exchange it must be refused on every route.
    everyEndpoint(m_ben, "logged out");

    // Ann's session ends with its lifetime.
    EXPECT_EQ(get(stack(), m_ann, "/study/exams").status, 200);
    // One millisecond past the default session lifetime on the stack's test clock.
    stack().clock().advance(TestStack::defaultOptions().account.sessionLifetime +
                            std::chrono::milliseconds(1));
    everyEndpoint(m_ann, "expired");

    // None of the refused posts was stored.
    const std::string fresh = login(stack(), "ann", "pw");
    EXPECT_TRUE(get(stack(), fresh, "/study/book?subject=1").body["questions"].empty());
}

// One record the service must refuse, with what the refusal must echo as key and a word its error
// text must contain.
struct BadRecord
{
    json record;
    // Empty where the record has no string key (missing, numeric or not an object at all), since
    // that is what the refusal echoes then.
    std::string echoedKey; // what the refusal names
    std::string reason;    // a word the reason holds
};

TEST_P(StudyService, BadRecordsAreRefusedOneByOneWhileTheGoodOnesAreStored)
{
    smallBank();
    // Both helpers take the record by value, so every bad record is a changed copy and good itself
    // stays whole.
    const auto with = [](json record, const char* name, json value) {
        record[name] = std::move(value);
        return record;
    };
    const auto without = [](json record, const char* name) {
        record.erase(name);
        return record;
    };
    const json good = answer("good", 1, 100, false);
    const json goodExam = exam("good-exam", 200, 90, 4);
    // Each bad record gets a key of its own so its refusal can be matched. The 65-character key is
    // one past the 64-character keys the batch test stores. 1536 is in the bank but under subject
    // 4, and 7 is in no subject.
    const std::vector<BadRecord> bad = {
        {with(with(good, "key", "bad-subject"), "subject", 2), "bad-subject", "subject"},
        {with(good, "key", "has space"), "has space", "key"},
        {with(good, "key", ""), "", "key"},
        {with(good, "key", std::string(65, 'k')), std::string(65, 'k'), "key"},
        {with(good, "key", "汉字"), "汉字", "key"},
        {with(good, "key", 12), "", "key"},
        {without(good, "key"), "", "key"},
        {with(with(good, "key", "index-of-subject-4"), "index", 1536), "index-of-subject-4", "index"},
        {with(with(good, "key", "no-such-index"), "index", 7), "no-such-index", "index"},
        {with(with(good, "key", "index-text"), "index", "1"), "index-text", "index"},
        {with(with(good, "key", "bad-kind"), "kind", "quiz"), "bad-kind", "kind"},
        {with(with(good, "key", "bad-mode"), "mode", "speed"), "bad-mode", "mode"},
        {with(with(good, "key", "long-chosen"), "chosen", "ABCDABCDABCDABCDA"), "long-chosen", "chosen"},
        {with(with(good, "key", "control-right"), "right", "A\n"), "control-right", "right"},
        {with(with(good, "key", "correct-text"), "correct", "yes"), "correct-text", "correct"},
        {with(with(good, "key", "float-time"), "time", 1.5), "float-time", "time"},
        {with(with(good, "key", "negative-time"), "time", -1), "negative-time", "time"},
        {without(with(good, "key", "no-time"), "time"), "no-time", "time"},
        {with(with(goodExam, "key", "score-101"), "score", 101), "score-101", "score"},
        {with(with(goodExam, "key", "seconds-7201"), "seconds", 7201), "seconds-7201", "seconds"},
        {without(with(goodExam, "key", "no-passed"), "passed"), "no-passed", "passed"},
        {with(with(goodExam, "key", "finished-text"), "finished", "no"), "finished-text", "finished"},
        {with(with(goodExam, "key", "answered-101"), "answered", 101), "answered-101", "answered"},
        {with(with(goodExam, "key", "exam-subject-2"), "subject", 2), "exam-subject-2", "subject"},
        {json(42), "", "object"},
    };
    // Good answer first, the bad ones in order, good exam last. The rejected list must come back
    // in the same order as the bad vector, since it is compared by position.
    json batch = json::array({good});
    for (const BadRecord& b : bad)
        batch.push_back(b.record);
    batch.push_back(goodExam);

    const Reply reply = post(stack(), m_ann, batch);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body["stored"], 2);
    EXPECT_EQ(reply.body["duplicates"], 0);
    const json& rejected = reply.body["rejected"];
    // Every bad record gets exactly one entry, whatever its kind of fault.
    ASSERT_EQ(rejected.size(), bad.size());
    for (std::size_t i = 0; i < bad.size(); ++i) {
        EXPECT_EQ(rejected[i]["key"], bad[i].echoedKey) << i;
        // Only a substring of the error text is checked, so the exact wording may change as long
        // as it names the field.
        EXPECT_NE(rejected[i]["error"].get<std::string>().find(bad[i].reason), std::string::npos)
            << i << ": " << rejected[i]["error"];
    }

    // Only the good ones are there.
    EXPECT_EQ(field(get(stack(), m_ann, "/study/book?subject=1").body["questions"], "index"), Texts{"1"});
    EXPECT_EQ(field(get(stack(), m_ann, "/study/exams").body["exams"], "key"), Texts{"good-exam"});
    // A refused record is refused for good: the same batch again gives the same answer.
    const Reply again = post(stack(), m_ann, batch);
    EXPECT_EQ(again.body["stored"], 0);
    EXPECT_EQ(again.body["duplicates"], 2);
    EXPECT_EQ(again.body["rejected"].size(), bad.size());
}

TEST_P(StudyService, RequestsTheServiceRefusesWhole)
{
    smallBank();
    // The body that post itself would send. Here it goes with a wrong content type or to a wrong
    // route, so that the valid record inside it must not be stored.
    const std::string records = json{{"records", json::array({answer("r", 1, 1, false)})}}.dump();
    struct Refusal
    {
        const char* method;
        const char* target;
        std::string body;
        std::string_view contentType;
        int status;
    };
    // Malformed or truncated JSON, a bare array, a missing "records" key or a non-array "records"
    // give 400; a wrong or missing content type gives 415; a known path with the wrong method
    // gives 405; an unknown path gives 404; a missing, unknown, zero-padded or empty subject gives
    // 400.
    const Refusal refusals[] = {
        {"POST", "/study/records", "not json", kJson, 400},
        {"POST", "/study/records", "{\"records\":[", kJson, 400},
        {"POST", "/study/records", "[]", kJson, 400},
        {"POST", "/study/records", "{\"recs\":[]}", kJson, 400},
        {"POST", "/study/records", "{\"records\":{}}", kJson, 400},
        {"POST", "/study/records", records, "text/plain", 415},
        {"POST", "/study/records", records, "", 415},
        {"GET", "/study/records", "", kJson, 405},
        {"POST", "/study/book?subject=1", records, kJson, 405},
        {"DELETE", "/study/exams", "", kJson, 405},
        {"GET", "/study/nothing", "", kJson, 404},
        {"GET", "/study/", "", kJson, 404},
        {"GET", "/study/book", "", kJson, 400},
        {"GET", "/study/book?subject=2", "", kJson, 400},
        {"GET", "/study/chapters?subject=01", "", kJson, 400},
        {"GET", "/study/accuracy?subject=", "", kJson, 400},
    };
    for (const Refusal& r : refusals) {
        const Reply reply = call(stack(), r.method, r.target, m_ann, r.body, r.contentType);
        EXPECT_EQ(reply.status, r.status) << r.method << " " << r.target << " " << r.body;
        // Every refusal, whatever its status, carries a JSON body with an "error" field.
        EXPECT_TRUE(reply.body.contains("error")) << r.method << " " << r.target << " " << r.body;
    }
    // The book stays empty, so none of the refused requests stored the "r" record.
    EXPECT_TRUE(get(stack(), m_ann, "/study/book?subject=1").body["questions"].empty());
}

TEST_P(StudyService, AFullBatchPassesTheUsualBodyLimitAndABiggerOneIsRefusedWhole)
{
    smallBank();
    // 500 records with long keys make far more than the 64 KiB other requests may bring.
    const auto batch = [](int count, const std::string& prefix) {
        json records = json::array();
        for (int i = 0; i < count; ++i) {
            std::string key = prefix + std::to_string(i);
            key += std::string(64 - key.size(), 'x');
            records.push_back(answer(key, 1 + i % 6, i, i % 2 == 0));
        }
        return records;
    };
    const json full = batch(500, "full-");
    // Proves the batch really passes the 64 KiB limit before relying on it being accepted.
    ASSERT_GT((json{{"records", full}}.dump().size()), 64u * 1024);
    const Reply stored = post(stack(), m_ann, full);
    ASSERT_EQ(stored.status, 200);
    EXPECT_EQ(stored.body["stored"], 500);

    // One more than a batch may hold: nothing is stored and nothing reported rejected, so the
    // client keeps every record for a smaller batch.
    const Reply tooMany = post(stack(), m_ann, batch(501, "more-"));
    EXPECT_EQ(tooMany.status, 413);
    EXPECT_FALSE(tooMany.body.contains("rejected"));
    // Records with index 3 are those with i % 6 == 2 (2, 8, …, 494): 83 of the 500.
    int onLicence = 0; // question 3 is the licence chapter's only one
    for (const json& record : full)
        onLicence += record["index"] == 3 ? 1 : 0;
    // Chapter 0 is licence. Its count equals the full batch's question 3 answers only, so none of
    // the 501 were stored.
    EXPECT_EQ(get(stack(), m_ann, "/study/chapters?subject=1").body["chapters"][0]["answered"], onLicence);

    // Past 1 MiB the transport refuses the body before it is read; elsewhere on the account host
    // the usual 64 KiB stay the limit.
    const std::string huge = "{\"records\":[],\"pad\":\"" + std::string(1024 * 1024, 'p') + "\"}";
    EXPECT_EQ(call(stack(), "POST", "/study/records", m_ann, huge).status, 413);
    // About 70 KiB of form data to the login route, which must keep the 64 KiB limit and not the
    // larger study one.
    const std::string form = "UserName=ann&Passwd=" + std::string(70 * 1024, 'p') + "&Submit=x";
    EXPECT_EQ(call(stack(), "POST", "/" + std::string(stack::kServicePath) + "/oth1.asp?xAction=xChklogin",
                   "", form, "application/x-www-form-urlencoded")
                  .status,
              413);
}

// A chunked body has no length up front: the limit of its target holds as the chunks arrive.
TEST(StudyBodies, ChunkedBodiesMeetTheLimitOfTheirTarget)
{
    // A default stack, not bound to the parameterized scratch database, is enough here: only body
    // size and routing are tested.
    TestStack stack;
    ASSERT_FALSE(createAccount(stack.store(), {"dan", "pw", "", "", ""}, false, false, HashCost::minimal()));
    const std::string token = login(stack, "dan", "pw");
    // Sends the body as 16 KiB chunks with no Content-Length, so the server can only enforce its
    // limit while reading the chunks, and returns the status of the raw reply.
    const auto chunked = [&](const std::string& target, const std::string& body) {
        std::string request = "POST " + target + " HTTP/1.1\r\nHost: " + std::string(stack::kAccountHost) +
                              "\r\nConnection: close\r\nCookie: KestrovaSession=" + token +
                              "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
        constexpr std::size_t kChunk = 16 * 1024;
        for (std::size_t at = 0; at < body.size(); at += kChunk) {
            const std::string piece = body.substr(at, kChunk);
            char size[32];
            // Chunk sizes go in hex, so a full 16384-byte chunk is announced as "4000".
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            request += size + piece + "\r\n";
        }
        // The zero-length chunk and the blank line end the chunked body.
        request += "0\r\n\r\n";
        return statusOf(rawExchange(stack.port(), request));
    };
    const auto padded = [](std::size_t bytes) {
        return "{\"records\":[],\"pad\":\"" + std::string(bytes, 'p') + "\"}";
    };
    // An empty records list padded to 200 KiB passes the study route: above 64 KiB, below its
    // larger limit.
    EXPECT_EQ(chunked("/study/records", padded(200 * 1024)), 200);
    EXPECT_EQ(chunked("/study/records", padded(1024 * 1024)), 413);
    // 100 KiB is under the study limit but over the login route's 64 KiB, so the limit follows the
    // target.
    EXPECT_EQ(
        chunked("/" + std::string(stack::kServicePath) + "/oth1.asp?xAction=xChklogin", padded(100 * 1024)),
        413);
}

// The book and the chapters come from what the store keeps per question as records arrive; they
// must say what the whole history says, whatever order the records come in: late records with
// older times, equal times, duplicates sent again.
TEST_P(StudyService, TheBookKeptPerQuestionSaysWhatTheWholeHistorySays)
{
    smallBank();
    // A fixed seed makes every run send the same batches, so a failing round can be reproduced.
    std::mt19937 random(20240611);
    // The reference history. Records sent again are not added here, because the store must ignore
    // them too.
    std::vector<AnswerEvent> history; // in arrival order, duplicates left out
    std::vector<json> sent;
    int next = 0;
    for (int round = 0; round < 12; ++round) {
        json batch = json::array();
        const int size = 1 + static_cast<int>(random() % 30);
        for (int i = 0; i < size; ++i) {
            // About one record in eight is a copy of an earlier one, sent under its old key.
            if (!sent.empty() && random() % 8 == 0) {
                batch.push_back(sent[random() % sent.size()]); // sent again: changes nothing
                continue;
            }
            const int index = 1 + static_cast<int>(random() % 6);
            // Times fall in 1000 to 1039 whatever the arrival order, so many are equal and many
            // arrive after newer ones.
            const Millis time = 1000 + static_cast<Millis>(random() % 40); // many equal, many late
            // About two answers in three are correct.
            const bool correct = random() % 3 != 0;
            json record = answer(std::string("r").append(std::to_string(next++)), index, time, correct);
            history.push_back({index, time, correct});
            sent.push_back(record);
            batch.push_back(std::move(record));
        }
        ASSERT_EQ(post(stack(), m_ann, batch).status, 200) << round;

        json expectedBook = json::array();
        // wrongQuestionBook, over the whole history kept in arrival order, gives the expected
        // book; each entry is compared as [index, wrong, streak, lastWrong], without the topic.
        for (const BookEntry& entry : wrongQuestionBook(std::span<const AnswerEvent>(history)))
            expectedBook.push_back({entry.index, entry.wrong, entry.streak, entry.lastWrong});
        json gotBook = json::array();
        const Reply book = get(stack(), m_ann, "/study/book?subject=1");
        ASSERT_EQ(book.status, 200) << book.body;
        for (const json& entry : book.body["questions"])
            gotBook.push_back({entry["index"], entry["wrong"], entry["streak"], entry["lastWrong"]});
        EXPECT_EQ(gotBook, expectedBook) << "round " << round;

        // The same subject 1 topics that smallBank stores.
        const std::vector<QuestionTopic> bank = {{1, "signs"},    {2, "signs"},  {3, "licence"},
                                                 {4, "markings"}, {5, "points"}, {6, "signs"}};
        json expectedChapters = json::array();
        // chaptersOf over the same history gives the expected chapters, compared as [topic,
        // answered, correct].
        for (const Chapter& chapter : chaptersOf(1, bank, std::span<const AnswerEvent>(history)))
            expectedChapters.push_back({chapter.topic, chapter.answered, chapter.correct});
        json gotChapters = json::array();
        const Reply chapters = get(stack(), m_ann, "/study/chapters?subject=1");
        for (const json& chapter : chapters.body["chapters"])
            gotChapters.push_back({chapter["topic"], chapter["answered"], chapter["correct"]});
        EXPECT_EQ(gotChapters, expectedChapters) << "round " << round;
    }
}

TEST_P(StudyService, RecordsPerDayAndPerUserAreBoundedAndABatchPastThemIsRefusedWhole)
{
    smallBank();
    // A second stack on the fixture's database with small limits: five records a day and eight in
    // all per user. Ann's and Ben's sessions and the small bank are expected to be usable on it.
    RouterOptions options = TestStack::defaultOptions();
    options.study.recordsPerDay = 5;
    options.study.recordsPerUser = 8;
    StackSetup setup;
    setup.database = m_database.location();
    TestStack limited(options, setup);
    // Day 20000 counted in milliseconds, plus one hour, so the clock reads 01:00 UTC and the next
    // day begins 23 hours later.
    limited.clock().set(Millis{20000} * 86'400'000 + 3'600'000); // 01:00 UTC
    const auto batch = [](int from, int count) {
        json records = json::array();
        for (int i = from; i < from + count; ++i)
            records.push_back(answer(std::string("b").append(std::to_string(i)), 1 + i % 6, 1000 + i, false));
        return records;
    };
    // Totals answered over all subject 1 chapters, which shows how many records were actually
    // stored.
    const auto answered = [&] {
        int total = 0;
        const Reply chapters = get(limited, m_ann, "/study/chapters?subject=1");
        for (const json& chapter : chapters.body["chapters"])
            total += chapter["answered"].get<int>();
        return total;
    };
    ASSERT_EQ(post(limited, m_ann, batch(0, 3)).status, 200);
    // Three more would pass the day's five: refused whole, with the wait until the next day.
    const std::string raw = rawExchange(
        limited.port(), "POST /study/records HTTP/1.1\r\nHost: " + std::string(stack::kAccountHost) +
                            "\r\nConnection: close\r\nCookie: KestrovaSession=" + m_ann +
                            "\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(json{{"records", batch(3, 3)}}.dump().size()) + "\r\n\r\n" +
                            json{{"records", batch(3, 3)}}.dump());
    EXPECT_EQ(statusOf(raw), 429);
    // From 01:00 to the next midnight is 23 hours, which is 82800 seconds.
    EXPECT_NE(raw.find("Retry-After: 82800\r\n"), std::string::npos) << raw; // 23 hours
    // The refused batch left nothing behind: still only the first three records.
    EXPECT_EQ(answered(), 3);
    // Two more makes exactly five for the day, which is allowed; one after that is refused.
    EXPECT_EQ(post(limited, m_ann, batch(3, 2)).status, 200);
    EXPECT_EQ(post(limited, m_ann, batch(5, 1)).status, 429);
    // Another user has a day of their own.
    EXPECT_EQ(post(limited, m_ben, batch(0, 5)).status, 200);

    // Now midnight of the next day, so the day's count starts again while the per-user total stays
    // at five.
    limited.clock().advance(std::chrono::hours(23));
    // Three more brings Ann to eight in all, the per-user limit, while the new day's count is only
    // three.
    EXPECT_EQ(post(limited, m_ann, batch(5, 3)).status, 200); // eight in all
    const Reply full = post(limited, m_ann, batch(8, 1));
    // The ninth record is refused under the per-user limit, whatever the day's count.
    EXPECT_EQ(full.status, 429);
    EXPECT_EQ(full.body["error"], "too many records: at most 8 in all");
    EXPECT_EQ(answered(), 8);
}

TEST_P(StudyService, ABodyWithoutALiveSessionIsRefusedBeforeItIsRead)
{
    // Only the header is sent: an answer must come without the 600,000 bytes it announces.
    for (const std::string& cookie :
         {std::string(), "Cookie: KestrovaSession=" + std::string(32, '5') + "\r\n"}) {
        // Headers only: the 600000 announced bytes are never sent, so a reply can only come if the
        // server answers before reading the body.
        const std::string raw =
            rawExchange(stack().port(),
                        "POST /study/records HTTP/1.1\r\nHost: " + std::string(stack::kAccountHost) + "\r\n" +
                            cookie + "Content-Type: application/json\r\nContent-Length: 600000\r\n\r\n");
        // Checked once without a cookie and once with a 32-character token that no session was
        // ever given.
        EXPECT_EQ(statusOf(raw), 401) << cookie;
        EXPECT_NE(raw.find(R"({"error":"not logged in"})"), std::string::npos) << raw;
    }
}

// Every test of the fixture runs against SQLite and against PostgreSQL, each instance named after
// its backend.
INSTANTIATE_TEST_SUITE_P(Backends, StudyService, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& testCase) { return backendName(testCase.param); });

TEST(StudyRouting, StudyReadsAndPostsRunInLanesOfTheirOwn)
{
    // Builds a bare request whose target is the path alone, enough for the lane and slowness
    // checks.
    const auto request = [](std::string method, std::string host, std::string path) {
        Request r;
        r.method = std::move(method);
        r.host = std::move(host);
        r.path = std::move(path);
        r.target = r.path;
        return r;
    };
    const std::string account(stack::kAccountHost);
    const Request study = request("POST", account, "/study/records");
    // Posting study records counts as not slow: isSlowRequest is false for it.
    EXPECT_FALSE(isSlowRequest(study)); // no password hashing
    EXPECT_EQ(laneOf(study), static_cast<int>(StackLane::Writes));
    // Reads cost what the user stored: a lane of their own, never the network threads.
    EXPECT_EQ(laneOf(request("GET", account, "/study/book")), static_cast<int>(StackLane::StudyReads));
    // The account service's own posts still hash passwords.
    EXPECT_EQ(laneOf(request("POST", account, "/kestrova/oth1.asp")), static_cast<int>(StackLane::Accounts));
    // The same path on the bank host has no study lane, so laneOf gives -1.
    EXPECT_EQ(laneOf(request("POST", std::string(stack::kBankHost), "/study/records")), -1);
}

// The shipped bank's chapters: every question of a subject in exactly one chapter, the chapters
// in their fixed order with their titles, and the user's answers counted in their chapter.
TEST(StudyShippedBank, ChaptersCoverEveryQuestionOnceInTheFixedOrder)
{
    TestStack stack;
    BankReplacement bank;
    // Filled in the files' order; each index list is sorted before it is compared with a chapter.
    std::map<int, std::map<std::string, std::vector<int>>> expected; // subject → topic → indexes
    for (const auto& [subject, file] : {std::pair{1, "subject1.json"}, std::pair{4, "subject4.json"}}) {
        // The shipped bank files are read from the directory given at build time, one per subject.
        std::ifstream in(std::filesystem::path(KESTROVA_SHIPPED_BANK_DIR) / file);
        const json document = json::parse(in);
        // The subject name in each file becomes the bank source, and the same name is stored on
        // every question from that file.
        bank.sources.push_back({document["subject"].get<std::string>(), "shipped"});
        for (const json& entry : document["questions"]) {
            Question q;
            q.index = entry["index"].get<int>();
            q.subject = document["subject"].get<std::string>();
            q.text = entry["question"].get<std::string>();
            q.answer = entry["answer"].get<std::string>();
            q.explanation = entry["explanation"].get<std::string>();
            q.topic = entry["topic"].get<std::string>();
            bank.questions.push_back(q);
            expected[subject][q.topic].push_back(q.index);
        }
    }
    // Only the shipped bank is stored, so every chapter below comes from the shipped files.
    stack.store().replaceBank(bank, 1);
    ASSERT_FALSE(createAccount(stack.store(), {"cai", "pw", "", "", ""}, false, false, HashCost::minimal()));
    const std::string token = login(stack, "cai", "pw");

    // Answers: the first question of every chapter of subject 1 once wrong, the first of its
    // first chapter once right as well.
    const std::string firstTopic(chapterTitles(1)[0].topic);
    json answers = json::array();
    // One wrong answer on the first question of each subject 1 topic, keyed "wrong-" plus the
    // topic name.
    for (const auto& [topic, indexes] : expected[1])
        answers.push_back(answer("wrong-" + topic, indexes.front(), 100, false));
    answers.push_back(answer("right", expected[1][firstTopic].front(), 200, true));
    // Every answer must be stored, so every topic name has to form a valid key.
    ASSERT_EQ(post(stack, token, answers).body["stored"], answers.size());

    for (int subject : {1, 4}) {
        const Reply reply = get(stack, token, "/study/chapters?subject=" + std::to_string(subject));
        ASSERT_EQ(reply.status, 200);
        const json& chapters = reply.body["chapters"];
        const auto table = chapterTitles(subject);
        // Every chapter of the fixed list has questions in the shipped bank, and no question has
        // a topic outside it.
        ASSERT_EQ(chapters.size(), table.size()) << "subject " << subject;
        EXPECT_EQ(expected[subject].size(), table.size()) << "subject " << subject;
        std::set<int> seen;
        std::size_t questions = 0;
        for (std::size_t i = 0; i < table.size(); ++i) {
            const json& chapter = chapters[i];
            const std::string topic(table[i].topic);
            EXPECT_EQ(chapter["topic"], topic) << subject;
            EXPECT_EQ(chapter["title"], std::string(table[i].title)) << subject;
            const auto indexes = chapter["questions"].get<std::vector<int>>();
            std::vector<int> sorted = expected[subject][topic];
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(indexes, sorted) << table[i].topic;
            seen.insert(indexes.begin(), indexes.end());
            questions += indexes.size();
            // Only subject 1 was answered. Its first chapter has 2 answers and 1 correct, every
            // other chapter 1 answer and 0 correct, and subject 4 has zeros throughout.
            const bool answeredHere = subject == 1;
            EXPECT_EQ(chapter["answered"], answeredHere ? (topic == firstTopic ? 2 : 1) : 0) << topic;
            EXPECT_EQ(chapter["correct"], answeredHere && topic == firstTopic ? 1 : 0) << topic;
        }
        // A question in two chapters would be counted twice in questions but only once in the set.
        EXPECT_EQ(questions, seen.size()) << "a question in two chapters";
        std::size_t inBank = 0;
        for (const Question& q : bank.questions)
            inBank += q.subject == subjectName(subject) ? 1 : 0;
        EXPECT_EQ(questions, inBank) << "subject " << subject;
    }
}

} // namespace
} // namespace kestrova::test

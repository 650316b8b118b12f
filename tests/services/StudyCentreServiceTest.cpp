// The study centre's reads through HTTP on a stack in-process, on both backends: the walk resumed
// from another machine, drills with every learner's wrong rates and nothing of another learner's
// own, favourites per user, search over the bank (Chinese substrings, options, explanations, any
// character as plain text), mock papers from the shipped bank, today's review as days pass, the
// readiness estimate over the newest answers, and the new records.
#include "ScratchDatabase.h"
#include "StudyHttp.h"
#include "account/AccountService.h"
#include "study/MockPaper.h"
#include "study/StudyDrills.h"
#include "study/StudySchedule.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>

namespace kestrova::test {
namespace {

using namespace kestrova::services;
using nlohmann::json;
using Indexes = std::vector<int>;

// Keeps the order of the list, so tests compare both which questions came back and in what order;
// an empty list gives an empty vector.
Indexes indexesOf(const json& list)
{
    Indexes out;
    for (const json& item : list)
        out.push_back(item["index"].get<int>());
    return out;
}

// Builds a favourite record as the client posts it; "on" true stars the question and false unstars
// it, and the key is what lets a resent record be counted as a duplicate rather than stored again.
json favourite(const std::string& key, int index, Millis time, bool on, int subject = 1)
{
    return {{"key", key},   {"kind", "favourite"}, {"subject", subject},
            {"time", time}, {"index", index},      {"on", on}};
}

// A dismissal takes a question out of the learner's book; index 0 takes out the whole book of the
// subject, as the book test shows, and like every record its key makes a resend a duplicate.
json dismissal(const std::string& key, int index, Millis time, int subject = 1)
{
    return {{"key", key}, {"kind", "dismiss"}, {"subject", subject}, {"time", time}, {"index", index}};
}

// A search request: the text %-encoded as a client encodes it.
std::string searchTarget(std::string_view text, std::string_view rest = {})
{
    // Upper-case hex digits: each escaped byte becomes % followed by its high and low nibble, so
    // "%" (0x25) becomes "%25" and a space (0x20) becomes "%20".
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string target = "/study/search?q=";
    // Iterating as unsigned char keeps bytes of multi-byte UTF-8 characters at 0x80 or above, so c
    // >> 4 stays within 8..15 and indexes kHex.
    for (unsigned char c : text) {
        // Only ASCII letters and digits pass through unchanged; every other byte is escaped, so
        // "50%" is sent as "50%25" and each Chinese character as three %XX groups.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            target += static_cast<char>(c);
        else
            target += std::string("%") + kHex[c >> 4] + kHex[c & 15];
    }
    // The rest is appended as given, so callers pass it already encoded, for example "&subject=1".
    return target + std::string(rest);
}

// The shipped bank's questions, as the import stores them (pictures left out: no page here
// shows one).
BankReplacement shippedBank()
{
    // Reads both shipped subject files into one replacement, one source per file, so the mock and
    // readiness tests run on the real bank rather than the small one.
    BankReplacement bank;
    for (const char* file : {"subject1.json", "subject4.json"}) {
        // The directory comes from the KESTROVA_SHIPPED_BANK_DIR build definition; the path is
        // joined with the file name.
        std::ifstream in(std::filesystem::path(KESTROVA_SHIPPED_BANK_DIR) / file);
        const json document = json::parse(in);
        // Each file contributes one source named by its own "subject" field, and every question
        // from it carries that same subject name.
        bank.sources.push_back({document["subject"].get<std::string>(), "shipped"});
        for (const json& entry : document["questions"]) {
            Question q;
            q.index = entry["index"].get<int>();
            q.subject = document["subject"].get<std::string>();
            q.text = entry["question"].get<std::string>();
            const auto options = entry["options"].get<std::vector<std::string>>();
            // Copies at most four options; a shorter list leaves the later slots as the Question
            // default holds them.
            for (std::size_t i = 0; i < 4 && i < options.size(); ++i)
                q.options[i] = options[i];
            q.answer = entry["answer"].get<std::string>();
            q.picture = entry["picture"].get<std::string>();
            q.explanation = entry["explanation"].get<std::string>();
            q.topic = entry["topic"].get<std::string>();
            bank.questions.push_back(q);
        }
    }
    return bank;
}

// Each instance runs on the backend given as its parameter, with its own scratch database, its own
// stack and two fresh learners, ann and ben.
class StudyCentre : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        // Runs before the stack exists, because the stack is built on the scratch database's
        // location.
        KESTROVA_NEED_DATABASE(m_database);
        StackSetup setup;
        setup.database = m_database.location();
        m_stack = std::make_unique<TestStack>(TestStack::defaultOptions(), setup);
        // A false result from createAccount means the account was made; both learners share the
        // password "pw", which the logins below use.
        for (const char* name : {"ann", "ben"})
            ASSERT_FALSE(createAccount(store(), {name, "pw", "", "", ""}, false, false, HashCost::minimal()));
        // Tokens are session identifiers for the HTTP calls; an empty token means the login
        // failed, which the asserts below refuse.
        m_ann = studyLogin(stack(), "ann", "pw");
        m_ben = studyLogin(stack(), "ben", "pw");
        ASSERT_FALSE(m_ann.empty());
        ASSERT_FALSE(m_ben.empty());
    }

    // Subject 1: questions 1 to 40 over two chapters, every fourth one true/false, 3 and 7 with
    // a picture; subject 4: 1536 to 1540, 1537 with a clip, 1538 with several answers.
    void smallBank()
    {
        BankReplacement bank;
        bank.sources = {{"科目一", "d1"}, {"科目四", "d4"}};
        // The returned pointer is used at once by the loop below, before the next add, since a
        // later push_back may move the stored questions.
        const auto add = [&](int index, const char* subject, const char* topic) {
            Question q;
            q.index = index;
            q.subject = subject;
            q.text = "question " + std::to_string(index);
            q.options = {"a", "b", "c", "d"};
            // Every question starts with the single answer "1"; question 1538 later gets "134" to
            // become the only multiple-choice one.
            q.answer = "1";
            q.explanation = "e";
            q.topic = topic;
            bank.questions.push_back(q);
            return &bank.questions.back();
        };
        for (int index = 1; index <= 40; ++index) {
            Question* q = add(index, "科目一", index <= 20 ? "signs" : "points");
            // Empty options mark a true/false question, so indexes 4, 8, ..., 40 (ten of them) are
            // what the truefalse drill returns.
            if (index % 4 == 0)
                q->options = {"", "", "", ""};
            // Questions 3 and 7 are the only subject-one questions with a picture, which the
            // picture drill lists.
            if (index == 3 || index == 7)
                q->picture = "signs/stop.svg";
        }
        for (int index = 1536; index <= 1540; ++index) {
            Question* q = add(index, "科目四", "civility");
            // The only clip among the questions; the clip drill returns 1537 alone.
            if (index == 1537)
                q->picture = "clips/merge.clip";
            if (index == 1538)
                q->answer = "134";
        }
        // Replaces the whole bank, so each test starts from exactly these 45 questions: 40 in
        // subject one and 5 in subject four.
        store().replaceBank(bank, 1);
    }

    TestStack& stack() { return *m_stack; }
    Store& store() { return m_stack->store(); }
    Millis now() { return m_stack->clock().now(); }

    // Built from the test parameter at construction, before SetUp, so each backend gets its own
    // database.
    ScratchDatabase m_database{GetParam()};
    // Created in SetUp only after the database check, and owns the HTTP stack and store for the
    // whole test.
    std::unique_ptr<TestStack> m_stack;
    std::string m_ann;
    std::string m_ben;
};

// The walk's progress lives on the server per learner, so two sessions of one learner see the same
// count and next question.
TEST_P(StudyCentre, TheWalkResumesOnAnotherMachine)
{
    smallBank();
    // A second login of Ann's: the same learner on another machine.
    const std::string laptop = m_ann;
    // A second login while the first token stays live; the two tokens differ but belong to one
    // learner.
    const std::string desktop = studyLogin(stack(), "ann", "pw");
    ASSERT_FALSE(desktop.empty());
    ASSERT_NE(desktop, laptop);

    // Before any answer: done 0, and next is the lowest index, 1.
    EXPECT_EQ(studyGet(stack(), laptop, "/study/progress?subject=1").body,
              json::parse(R"({"subject":1,"total":40,"done":0,"next":1})"));

    // On the laptop: the first 30 questions in the walk, one of them twice, and question 31
    // answered elsewhere (a random practice), which does not move the walk.
    json batch = json::array();
    // Correctness does not matter for the walk: every third answer is wrong (index % 3 == 0), yet
    // all 30 count as done.
    for (int index = 1; index <= 30; ++index)
        batch.push_back(
            answerRecord("walk-" + std::to_string(index), index, 1000 + index, index % 3 != 0, 1, "walk"));
    // A second walk answer on question 5 adds a record but not a done question.
    batch.push_back(answerRecord("walk-again", 5, 2000, true, 1, "walk"));
    // An answer in "random" mode on 31 is stored but leaves 31 unwalked; the desktop's next stays
    // 31.
    batch.push_back(answerRecord("random-31", 31, 2001, true, 1, "random"));
    // 32 records stored: 30 walk answers, the repeat on 5 and the random one.
    ASSERT_EQ(studyPost(stack(), laptop, batch).body["stored"], 32);

    // On the desktop: continue at 31.
    EXPECT_EQ(studyGet(stack(), desktop, "/study/progress?subject=1").body,
              json::parse(R"({"subject":1,"total":40,"done":30,"next":31})"));
    // The desktop walks 31 and 33; the laptop, sending its last batch again after a lost answer,
    // stores nothing twice.
    ASSERT_EQ(studyPost(stack(), desktop,
                        {answerRecord("d-31", 31, 3000, true, 1, "walk"),
                         answerRecord("d-33", 33, 3001, false, 1, "walk")})
                  .body["stored"],
              2);
    // The resend matches all 32 stored keys, so every record is reported as a duplicate and none
    // is stored again.
    EXPECT_EQ(studyPost(stack(), laptop, batch).body["duplicates"], 32);
    // Done counts distinct walked questions, 1 to 31 and 33, so 32; next is the lowest unwalked
    // index, 32 rather than 34.
    EXPECT_EQ(studyGet(stack(), laptop, "/study/progress?subject=1").body,
              json::parse(R"({"subject":1,"total":40,"done":32,"next":32})"));

    // The other subject and the other learner are apart.
    EXPECT_EQ(studyGet(stack(), desktop, "/study/progress?subject=4").body,
              json::parse(R"({"subject":4,"total":5,"done":0,"next":1536})"));
    // Ben's walk is untouched by Ann's 33 walked questions.
    EXPECT_EQ(studyGet(stack(), m_ben, "/study/progress?subject=1").body["done"], 0);

    // Everything walked: next is 0.
    json rest = json::array();
    // Walking every question, including ones already walked, leaves none to go, and next becomes
    // 0.
    for (int index = 1; index <= 40; ++index)
        rest.push_back(answerRecord("all-" + std::to_string(index), index, 5000 + index, true, 1, "walk"));
    studyPost(stack(), desktop, rest);
    EXPECT_EQ(studyGet(stack(), laptop, "/study/progress?subject=1").body,
              json::parse(R"({"subject":1,"total":40,"done":40,"next":0})"));
}

// Shows that wrong rates are computed over every learner's answers while unseen, book and review
// use only the asking learner's own.
TEST_P(StudyCentre, DrillsCarryEveryLearnersRatesAndNothingOfAnotherLearnersOwn)
{
    // Question 1's rate is 4 wrong out of 5 answers, 0.8; question 2 with 4 answers gets a null
    // rate, while question 3 with 5 answers gets one, 0.0.
    smallBank();
    // Question 1: Ann three times wrong and once right, Ben once wrong: 5 answers, 4 wrong.
    // Question 2: Ann four times wrong: too few answers for a rate. Question 3: Ben five right.
    json ann = json::array();
    for (int i = 0; i < 3; ++i)
        ann.push_back(answerRecord("a1-" + std::to_string(i), 1, 100 + i, false));
    ann.push_back(answerRecord("a1-right", 1, 110, true));
    for (int i = 0; i < 4; ++i)
        ann.push_back(answerRecord("a2-" + std::to_string(i), 2, 200 + i, false));
    // 3 wrong and 1 right on question 1 plus 4 wrong on question 2 make 8 records.
    ASSERT_EQ(studyPost(stack(), m_ann, ann).body["stored"], 8);
    json ben = json::array({answerRecord("b1", 1, 300, false)});
    for (int i = 0; i < 5; ++i)
        ben.push_back(answerRecord("b3-" + std::to_string(i), 3, 400 + i, true));
    // One wrong answer on question 1 and five right on question 3 make 6 records.
    ASSERT_EQ(studyPost(stack(), m_ben, ben).body["stored"], 6);
    // A batch sent again counts nowhere twice.
    EXPECT_EQ(studyPost(stack(), m_ann, ann).body["duplicates"], 8);

    // Both learners get the same hard list, since rates pool everyone's answers; question 3 at 0.0
    // and question 2 without a rate stay out.
    for (const std::string& token : {m_ann, m_ben}) {
        const StudyReply hard = studyGet(stack(), token, "/study/drill?subject=1&kind=hard");
        ASSERT_EQ(hard.status, 200);
        EXPECT_EQ(hard.body, json::parse(R"({"subject":1,"kind":"hard","questions":[
            {"index":1,"rate":0.8,"answers":5}]})"));
    }
    // The rates travel with every drill; a question's entry holds its counts and nothing else.
    const StudyReply pictures = studyGet(stack(), m_ben, "/study/drill?subject=1&kind=picture");
    // The picture drill lists 3 and 7 in index order; question 7 has no answers, so its rate is
    // null and its count 0.
    EXPECT_EQ(pictures.body["questions"], json::parse(R"([{"index":3,"rate":0.0,"answers":5},
                                                          {"index":7,"rate":null,"answers":0}])"));
    // The true/false drill holds every fourth index, those with empty options.
    const StudyReply trueFalse = studyGet(stack(), m_ann, "/study/drill?subject=1&kind=truefalse");
    EXPECT_EQ(indexesOf(trueFalse.body["questions"]), (Indexes{4, 8, 12, 16, 20, 24, 28, 32, 36, 40}));
    // The reply is held: a range over a member of a temporary would read freed memory.
    const StudyReply single = studyGet(stack(), m_ann, "/study/drill?subject=1&kind=single");
    // Every entry holds exactly index, rate and answers; Ann's own answers add no field of hers.
    for (const json& question : single.body["questions"]) {
        EXPECT_EQ(question.size(), 3u) << question;
        if (question["index"] == 2) {
            EXPECT_EQ(question, json::parse(R"({"index":2,"rate":null,"answers":4})"));
        }
    }
    // Only 1538 has an answer of several options ("134"), so the multiple drill holds it alone.
    EXPECT_EQ(indexesOf(studyGet(stack(), m_ann, "/study/drill?subject=4&kind=multiple").body["questions"]),
              Indexes{1538});
    // 1537 is the only question with a clip path, and the clip drill returns it alone.
    EXPECT_EQ(indexesOf(studyGet(stack(), m_ann, "/study/drill?subject=4&kind=clip").body["questions"]),
              Indexes{1537});

    // Unseen is each learner's own: Ann's answers do not make questions seen for Ben.
    const auto unseen = [&](const std::string& token) {
        Indexes out =
            indexesOf(studyGet(stack(), token, "/study/drill?subject=1&kind=unseen").body["questions"]);
        return std::set<int>(out.begin(), out.end());
    };
    // Ann answered 1 and 2, Ben answered 1 and 3; each is left with 38 of the 40 unseen.
    const std::set<int> annUnseen = unseen(m_ann);
    const std::set<int> benUnseen = unseen(m_ben);
    EXPECT_EQ(annUnseen.size(), 38u);
    EXPECT_FALSE(annUnseen.contains(1));
    EXPECT_FALSE(annUnseen.contains(2));
    EXPECT_TRUE(annUnseen.contains(3));
    EXPECT_EQ(benUnseen.size(), 38u);
    EXPECT_TRUE(benUnseen.contains(2));
    EXPECT_FALSE(benUnseen.contains(3));
    // Nor do they enter Ben's book or review.
    EXPECT_EQ(indexesOf(studyGet(stack(), m_ben, "/study/book?subject=1").body["questions"]), Indexes{1});
    // Ben has one question scheduled for review, from his one wrong answer.
    EXPECT_EQ(studyGet(stack(), m_ben, "/study/review?subject=1").body["scheduled"], 1);

    // A missing kind, a kind in the wrong case, an empty kind and subject 2 are each answered with
    // 400 and an error message.
    for (const char* bad : {"/study/drill?subject=1", "/study/drill?subject=1&kind=Hard",
                            "/study/drill?subject=1&kind=", "/study/drill?subject=2&kind=hard"}) {
        const StudyReply reply = studyGet(stack(), m_ann, bad);
        EXPECT_EQ(reply.status, 400) << bad;
        EXPECT_TRUE(reply.body.contains("error")) << bad;
    }
}

// Two store instances on the same database add answers for two learners at once, so the
// per-question counts must come out exactly as if the writes ran one after another.
TEST_P(StudyCentre, AnswerCountsStayRightWhenBatchesArriveAtOnce)
{
    smallBank();
    // Two instances take batches over the same questions in opposite orders at once.
    std::string error;
    // A second store on the same location stands for another server instance.
    auto other = openStore(m_database.location(), 4, error);
    ASSERT_TRUE(other) << error;
    const auto ann = store().findUser("ann")->id;
    const auto ben = store().findUser("ben")->id;
    // 40 answers per batch, over questions 1 to 40 or 40 down to 1; even i is correct, so half of
    // each batch is wrong.
    const auto batch = [](const std::string& prefix, bool reversed) {
        std::vector<StudyRecord> records;
        for (int i = 0; i < 40; ++i) {
            StudyRecord r;
            r.key = prefix + std::to_string(i);
            r.subject = 1;
            r.index = reversed ? 40 - i : i + 1;
            r.time = i;
            r.correct = i % 2 == 0;
            r.mode = "drill";
            records.push_back(r);
        }
        return records;
    };
    // Five rounds per thread, with keys differing per round, so none of them is a duplicate.
    std::thread first([&] {
        for (int round = 0; round < 5; ++round)
            store().addStudyRecords(ann, batch("r" + std::to_string(round) + "-", false), 1);
    });
    // Ben's batches use the same keys as Ann's; under another learner they are still stored, as
    // the totals show.
    std::thread second([&] {
        for (int round = 0; round < 5; ++round)
            other->addStudyRecords(ben, batch("r" + std::to_string(round) + "-", true), 2);
    });
    first.join();
    second.join();
    // Each question gets 5 rounds from each of 2 learners, 10 answers; 40 questions give 400
    // answers, and half of them, 200, are wrong.
    const auto stats = store().questionStats(1);
    ASSERT_EQ(stats.size(), 40u);
    std::int64_t answers = 0;
    std::int64_t wrong = 0;
    for (const QuestionStats& s : stats) {
        EXPECT_EQ(s.answers, 10) << s.index;
        answers += s.answers;
        wrong += s.wrong;
    }
    EXPECT_EQ(answers, 400);
    EXPECT_EQ(wrong, 200);
    // Every batch was subject 1, so subject 4 has no stats at all.
    EXPECT_TRUE(store().questionStats(4).empty());
}

// Favourites are kept per learner and subject, and each question's state is decided by its newest
// record by time, listed newest first.
TEST_P(StudyCentre, FavouritesAreEachLearnersOwnNewestFirst)
{
    smallBank();
    // Question 9 is starred at 200 and unstarred at 400, so it leaves the list; f5 belongs to
    // subject 4.
    const StudyReply posted =
        studyPost(stack(), m_ann,
                  {favourite("f1", 5, 100, true), favourite("f2", 9, 200, true),
                   favourite("f3", 12, 300, true), favourite("f4", 9, 400, false),
                   favourite("f5", 1536, 150, true, 4), favourite("f6", 30, 500, true)});
    ASSERT_EQ(posted.status, 200);
    EXPECT_EQ(posted.body["stored"], 6);
    ASSERT_EQ(studyPost(stack(), m_ben, json::array({favourite("f1", 7, 100, true)})).body["stored"], 1);

    // Starred questions sorted by the time of their star: 30 (500), 12 (300), 5 (100), each with
    // its question text.
    EXPECT_EQ(studyGet(stack(), m_ann, "/study/favourites?subject=1").body,
              json::parse(R"({"subject":1,"questions":[{"index":30,"time":500,"question":"question 30"},
                                                       {"index":12,"time":300,"question":"question 12"},
                                                       {"index":5,"time":100,"question":"question 5"}]})"));
    // Subject 4 lists only the favourite posted with subject 4.
    EXPECT_EQ(indexesOf(studyGet(stack(), m_ann, "/study/favourites?subject=4").body["questions"]),
              Indexes{1536});
    // Ben sees only his own star on 7.
    EXPECT_EQ(indexesOf(studyGet(stack(), m_ben, "/study/favourites?subject=1").body["questions"]),
              Indexes{7});
    // Favourites are not answers: they make no question seen and enter no book.
    EXPECT_TRUE(studyGet(stack(), m_ann, "/study/book?subject=1").body["questions"].empty());

    // Starred from another machine later, unstarred with an older time arriving late: the
    // newest record decides.
    studyPost(stack(), m_ann, {favourite("f7", 9, 600, true), favourite("f8", 12, 250, false)});
    // Question 9 now leads with time 600, ahead of 30 (500).
    EXPECT_EQ(indexesOf(studyGet(stack(), m_ann, "/study/favourites?subject=1").body["questions"]),
              (Indexes{9, 30, 12, 5}));

    // A missing "on", an "on" given as text, 1536 under subject 1, and 41, which is not in the
    // bank.
    const json bad = {
        {{"key", "no-on"}, {"kind", "favourite"}, {"subject", 1}, {"time", 1}, {"index", 5}},
        {{"key", "on-text"}, {"kind", "favourite"}, {"subject", 1}, {"time", 1}, {"index", 5}, {"on", "yes"}},
        favourite("wrong-subject", 1536, 1, true, 1),
        favourite("no-question", 41, 1, true),
    };
    // A batch with every record refused still answers 200, listing the refusals in the order sent.
    const StudyReply refused = studyPost(stack(), m_ann, bad);
    ASSERT_EQ(refused.status, 200);
    EXPECT_EQ(refused.body["stored"], 0);
    ASSERT_EQ(refused.body["rejected"].size(), 4u);
    // The first refusal's message names the "on" field; the third names the index not found in
    // subject 1.
    EXPECT_NE(refused.body["rejected"][0]["error"].get<std::string>().find("on"), std::string::npos);
    EXPECT_NE(refused.body["rejected"][2]["error"].get<std::string>().find("index"), std::string::npos);
}

// The book lists a learner's questions with mistakes, newest mistake first, and a dismissal hides
// a question until a later mistake.
TEST_P(StudyCentre, AQuestionTakenOutOfTheBookStaysOutUntilItsNextMistake)
{
    smallBank();
    const auto book = [this](const std::string& token, int subject = 1) {
        return indexesOf(
            studyGet(stack(), token, "/study/book?subject=" + std::to_string(subject)).body["questions"]);
    };
    // Mistakes on 5 at 100, 9 at 200 and 12 at 300 in subject 1, and on 1536 in subject 4.
    ASSERT_EQ(studyPost(stack(), m_ann,
                        {answerRecord("w5", 5, 100, false), answerRecord("w9", 9, 200, false),
                         answerRecord("w12", 12, 300, false), answerRecord("w1536", 1536, 300, false, 4)})
                  .body["stored"],
              4);
    // Ben's mistake on 9 is his own and is unaffected by Ann's dismissals.
    ASSERT_EQ(studyPost(stack(), m_ben, json::array({answerRecord("w9", 9, 200, false)})).body["stored"], 1);
    // Ordered by the time of the latest mistake: 12 (300), 9 (200), 5 (100).
    EXPECT_EQ(book(m_ann), (Indexes{12, 9, 5}));

    // One question out; the same dismissal again (a retry) is stored once.
    EXPECT_EQ(studyPost(stack(), m_ann, json::array({dismissal("d9", 9, 400)})).body["stored"], 1);
    EXPECT_EQ(book(m_ann), (Indexes{12, 5}));
    // Resending the key "d9" is a duplicate and changes nothing.
    EXPECT_EQ(studyPost(stack(), m_ann, json::array({dismissal("d9", 9, 400)})).body["duplicates"], 1);
    // A dismissal made offline before the last mistake arrived late: the mistake is newer, it stays.
    studyPost(stack(), m_ann, json::array({dismissal("d12-old", 12, 250)}));
    EXPECT_EQ(book(m_ann), (Indexes{12, 5}));

    // The whole book of a subject; the other subject's and the other learner's stay.
    studyPost(stack(), m_ann, json::array({dismissal("all", 0, 500)}));
    EXPECT_TRUE(book(m_ann).empty());
    EXPECT_EQ(book(m_ann, 4), (Indexes{1536}));
    EXPECT_EQ(book(m_ben), (Indexes{9}));

    // The next mistake brings a question back, with all its mistakes counted; one at the very time
    // of the dismissal was seen before it.
    studyPost(stack(), m_ann,
              {answerRecord("w9-again", 9, 600, false), answerRecord("w5-same", 5, 500, false)});
    const json entries = studyGet(stack(), m_ann, "/study/book?subject=1").body["questions"];
    ASSERT_EQ(indexesOf(entries), (Indexes{9}));
    // Both of 9's mistakes are counted, at 200 and at 600, not only the one after the dismissal.
    EXPECT_EQ(entries[0]["wrong"], 2);
    // The chapters still count every answer.
    const json chapters = studyGet(stack(), m_ann, "/study/chapters?subject=1").body;
    int answered = 0;
    for (const json& chapter : chapters["chapters"])
        answered += chapter["answered"].get<int>();
    EXPECT_EQ(answered, 5) << chapters.dump();

    // 1536 is not in subject 1, -1 is negative, and subject 2 is refused; none is stored.
    const StudyReply refused =
        studyPost(stack(), m_ann,
                  {dismissal("not-in-subject", 1536, 700), dismissal("negative", -1, 700),
                   dismissal("bad-subject", 0, 700, 2)});
    EXPECT_EQ(refused.body["stored"], 0);
    EXPECT_EQ(refused.body["rejected"].size(), 3u);
}

// Answer records accept each mode shown here, and exam records carry an optional boolean "mock"
// flag.
TEST_P(StudyCentre, NewModesAndMockExamsAreRecorded)
{
    smallBank();
    json batch = json::array();
    int n = 0;
    // One record per mode on questions 1 to 6, at times 100 to 105.
    for (const char* mode : {"walk", "drill", "mock", "review", "favourite", "search"}) {
        batch.push_back(answerRecord(std::string("m-") + mode, 1 + n, 100 + n, true, 1, mode));
        ++n;
    }
    // An exam record in subject 4 with score, pass and duration; "mock" true marks it as a mock
    // exam.
    json mockExam = {{"key", "mock-exam"}, {"kind", "exam"}, {"subject", 4},    {"time", 900},
                     {"score", 92},        {"passed", true}, {"seconds", 1700}, {"mock", true}};
    json plainExam = mockExam;
    plainExam["key"] = "plain-exam";
    // Leaving "mock" out is allowed, and the exam list then reports it as false.
    plainExam.erase("mock");
    json badMock = mockExam;
    badMock["key"] = "bad-mock";
    // The integer 1 is refused: "mock" must be a boolean.
    badMock["mock"] = 1;
    batch.push_back(mockExam);
    batch.push_back(plainExam);
    batch.push_back(badMock);
    const StudyReply reply = studyPost(stack(), m_ann, batch);
    ASSERT_EQ(reply.status, 200);
    // 8 records stored: six answers and the two well-formed exams.
    EXPECT_EQ(reply.body["stored"], 8);
    ASSERT_EQ(reply.body["rejected"].size(), 1u);
    EXPECT_EQ(reply.body["rejected"][0]["key"], "bad-mock");
    EXPECT_NE(reply.body["rejected"][0]["error"].get<std::string>().find("mock"), std::string::npos);

    const StudyReply exams = studyGet(stack(), m_ann, "/study/exams");
    ASSERT_EQ(exams.body["exams"].size(), 2u);
    EXPECT_EQ(exams.body["exams"][0]["key"], "mock-exam");
    EXPECT_EQ(exams.body["exams"][0]["mock"], true);
    EXPECT_EQ(exams.body["exams"][1]["mock"], false);
    // Only the walk record on question 1 counts toward progress; the five other modes do not.
    EXPECT_EQ(studyGet(stack(), m_ann, "/study/progress?subject=1").body["done"], 1);

    // Every new page needs a live session, and those of one subject a subject.
    for (const char* page :
         {"progress?", "drill?kind=hard&", "favourites?", "mock?seed=1&", "review?", "readiness?"}) {
        const std::string target = std::string("/study/") + page + "subject=1";
        // An empty token is refused with 401 and exactly the body "not logged in".
        const StudyReply refused = studyGet(stack(), "", target);
        EXPECT_EQ(refused.status, 401) << target;
        EXPECT_EQ(refused.body, json::parse(R"({"error":"not logged in"})")) << target;
        // Subject 2, an empty subject and "01" with a leading zero are each refused with 400.
        for (const char* subject : {"2", "", "01"}) {
            const std::string wrong = std::string("/study/") + page + "subject=" + subject;
            EXPECT_EQ(studyGet(stack(), m_ann, wrong).status, 400) << wrong;
        }
    }
    // Search also needs a session, even without a subject.
    EXPECT_EQ(studyGet(stack(), "", "/study/search?q=abc").status, 401);
}

// A bank for searching: Chinese texts with the word in the question, in an option, in the
// explanation; and the characters a query language would read as syntax, as plain text.
void searchBank(Store& store, std::string_view changed = {})
{
    // Subject follows the index: below 1000 is subject one, otherwise subject four.
    BankReplacement bank;
    bank.sources = {{"科目一", "s1"}, {"科目四", "s4"}};
    const auto add = [&](int index, std::string text, std::array<std::string, 4> options,
                         std::string explanation) {
        Question q;
        q.index = index;
        q.subject = index < 1000 ? "科目一" : "科目四";
        q.text = std::move(text);
        q.options = std::move(options);
        q.answer = "1";
        q.explanation = std::move(explanation);
        q.topic = index < 1000 ? "safe-driving" : "defensive";
        bank.questions.push_back(q);
    };
    // Question 1 has empty options; its text appears in both the question and the explanation.
    add(1, "驾驶机动车时应当系好安全带吗？", {"", "", "", ""}, "驾驶人和乘车人都应当使用安全带。");
    add(2, "车辆发生故障时，应当怎样做？", {"开启危险报警闪光灯", "继续行驶", "系上安全带后下车", "鸣喇叭"},
        "故障车应当开启危险报警闪光灯。");
    add(3, "在高速公路上行驶，最高车速不得超过多少？",
        {"120公里/小时", "100公里/小时", "80公里/小时", "60公里/小时"},
        "高速公路最高车速为每小时120公里，乘车人应当全程系安全带。");
    add(4, "超过规定时速50%的，会怎样处罚？", {"罚款", "记12分", "警告", "拘留"},
        "超速50%以上的，吊销驾驶证。");
    // Options and the explanation hold wildcard, grouping and quoting characters and a quoted SQL
    // statement, all meant as plain text.
    add(5, "ABS 是什么装置？", {"防抱死制动系统", "安全气囊", "A_B 接口", "NEAR(a b) 与 * 号"},
        "ABS 防止车轮抱死。'; DROP TABLE questions; -- 不是装置。");
    add(1536, "雨天行车，安全带有什么作用？", {"减少伤害", "没有作用", "影响驾驶", "增加油耗"},
        "安全带能减少伤害。");
    // Swaps the third option of question 2, "系上安全带后下车", for the text given, so a re-import can be
    // seen replacing indexed text.
    if (!changed.empty())
        bank.questions[1].options[2] = std::string(changed);
    // The bank is replaced, not merged, so the old option disappears from search.
    store.replaceBank(bank, 1);
}

// One search: expected indexes and the field each hit was found in, in the same order.
struct SearchCase
{
    std::string text;
    // Appended to the target as already encoded, for example "&subject=1".
    std::string rest; // more of the query
    Indexes expected;
    std::vector<std::string> fields;
};

TEST_P(StudyCentre, SearchFindsTextInQuestionsOptionsAndExplanationsAsPlainText)
{
    searchBank(store());
    // Question 1 has the word in both its question and its explanation but is reported as
    // "question", so a question's text is reported ahead of its explanation.
    const SearchCase cases[] = {
        {"安全带", "", {1, 2, 3, 1536}, {"question", "option", "explanation", "question"}},
        {"安全带", "&subject=1", {1, 2, 3}, {"question", "option", "explanation"}},
        {"安全带", "&subject=4", {1536}, {"question"}},
        {"危险报警", "", {2}, {"option"}},
        {"全程系安全带", "", {3}, {"explanation"}},
        {"公里/小时", "", {3}, {"option"}},
        {"abs", "", {5}, {"question"}}, // ASCII letters without case
        {"防抱死", "", {5}, {"option"}},
        {"带", "", {1, 2, 3, 1536}, {"question", "option", "explanation", "question"}}, // one character
        {"50", "", {4}, {"question"}},                                                  // two characters
        // Characters with a meaning to a query language are plain text.
        {"50%", "", {4}, {"question"}},
        {"%", "", {4}, {"question"}},
        {"_", "", {5}, {"option"}},
        {"A_B", "", {5}, {"option"}},
        {"NEAR(", "", {5}, {"option"}},
        {"NEAR(a b)", "", {5}, {"option"}},
        {"*", "", {5}, {"option"}},
        {"'; DROP TABLE questions; --", "", {5}, {"explanation"}},
        {"\"", "", {}, {}},
        {"安全\" OR \"车", "", {}, {}},
        {"安全带\" OR \"防抱死", "", {}, {}},
        {"安全带\"", "", {}, {}},
        {"安全*", "", {}, {}},
        {"安全 带", "", {}, {}},
        {"%安全带%", "", {}, {}},
        {"安_带", "", {}, {}},
        {"NEAR(安全 带)", "", {}, {}},
        {"explanation", "", {}, {}}, // a column name
        {"带。ABS", "", {}, {}},     // across two questions
        {"系上安全带后下车", "", {2}, {"option"}},
    };
    // Every case must answer 200 with the query echoed; each hit's subject follows its index, and
    // every hit carries a non-empty snippet.
    for (const SearchCase& c : cases) {
        const StudyReply reply = studyGet(stack(), m_ann, searchTarget(c.text, c.rest));
        ASSERT_EQ(reply.status, 200) << c.text << ": " << reply.body;
        EXPECT_EQ(reply.body["q"], c.text);
        EXPECT_EQ(indexesOf(reply.body["results"]), c.expected) << c.text << c.rest;
        std::vector<std::string> fields;
        for (const json& hit : reply.body["results"]) {
            fields.push_back(hit["field"].get<std::string>());
            EXPECT_EQ(hit["subject"], hit["index"].get<int>() < 1000 ? 1 : 4);
            EXPECT_FALSE(hit["snippet"].get<std::string>().empty());
        }
        EXPECT_EQ(fields, c.fields) << c.text << c.rest;
    }
    // The snippet for an option match is the whole option text here.
    const StudyReply one = studyGet(stack(), m_ann, searchTarget("危险报警"));
    ASSERT_EQ(one.body["results"].size(), 1u);
    EXPECT_EQ(one.body["results"][0]["snippet"], "开启危险报警闪光灯");
    // The bank is whole after every attempt.
    EXPECT_EQ(store().questions("科目一").size(), 5u);

    // The search follows a new import: the old option is gone, the new one found.
    searchBank(store(), "打开车门下车");
    EXPECT_TRUE(studyGet(stack(), m_ann, searchTarget("系上安全带后下车")).body["results"].empty());
    EXPECT_EQ(indexesOf(studyGet(stack(), m_ann, searchTarget("打开车门")).body["results"]), Indexes{2});
    EXPECT_EQ(indexesOf(studyGet(stack(), m_ann, searchTarget("安全带")).body["results"]),
              (Indexes{1, 3, 1536}));

    // No q, an empty q, spaces only, 41 characters, a tab, a cut UTF-8 sequence (two of three
    // bytes), a bad escape, and subject 2 are all refused with 400.
    for (const std::string& bad :
         {std::string("/study/search"), std::string("/study/search?q="), searchTarget("   "),
          searchTarget(std::string(41, 'x')), searchTarget("a\tb"), std::string("/study/search?q=%E5%AE"),
          std::string("/study/search?q=%ZZ"), searchTarget("安全带", "&subject=2")}) {
        const StudyReply reply = studyGet(stack(), m_ann, bad);
        EXPECT_EQ(reply.status, 400) << bad;
        EXPECT_TRUE(reply.body.contains("error")) << bad;
    }
}

// Results are capped at fifty and kept in bank order, whichever path the query takes.
TEST_P(StudyCentre, SearchAnswersAtMostFiftyInBankOrder)
{
    BankReplacement bank;
    bank.sources = {{"科目一", "many"}};
    for (int index = 1; index <= 80; ++index) {
        Question q;
        q.index = index;
        q.subject = "科目一";
        // Odd indexes get "路口遇到行人的让行" and even ones "驾驶证的有效期", forty of each.
        q.text = index % 2 ? "路口遇到行人的让行" : "驾驶证的有效期";
        q.answer = "1";
        q.explanation = "e";
        q.topic = "road-rules";
        bank.questions.push_back(q);
    }
    store().replaceBank(bank, 1);
    const json results = studyGet(stack(), m_ann, searchTarget("有效期")).body["results"];
    // Only the forty even questions hold "有效期", below the cap, so all are returned.
    ASSERT_EQ(results.size(), 40u);
    Indexes even;
    for (int index = 2; index <= 80; index += 2)
        even.push_back(index);
    EXPECT_EQ(indexesOf(results), even);
    // Every question holds "的" (the short path) and "的有效" or "人的让" (the trigram path):
    // the first fifty in bank order.
    Indexes firstFifty;
    for (int index = 1; index <= 50; ++index)
        firstFifty.push_back(index);
    // "的" is in all 80 questions, so the cap keeps only 1 to 50.
    EXPECT_EQ(indexesOf(studyGet(stack(), m_ann, searchTarget("的")).body["results"]), firstFifty);
    // Giving question 1 the even text makes 41 matches for the whole phrase, still under the cap.
    bank.questions[0].text = "驾驶证的有效期";
    store().replaceBank(bank, 2);
    EXPECT_EQ(indexesOf(studyGet(stack(), m_ann, searchTarget("驾驶证的有效期")).body["results"]).size(),
              41u);
}

TEST_P(StudyCentre, MockPapersFromTheShippedBank)
{
    // Pointers into the bank stay valid because the bank is a const local that outlives the loop.
    const BankReplacement bank = shippedBank();
    store().replaceBank(bank, 1);
    std::map<int, const Question*> byIndex;
    for (const Question& q : bank.questions)
        byIndex[q.index] = &q;

    for (int subject : {1, 4}) {
        // Rules per subject give the length in minutes, the points per question and the count per
        // kind.
        const auto rules = *paperRules(subject);
        std::vector<BankEntry> entries;
        for (const Question& q : bank.questions) {
            if (q.subject == (subject == 1 ? "科目一" : "科目四"))
                entries.push_back(bankEntryOf(q));
        }
        // Groups the subject's questions into chapters by kind, for the per-chapter share check
        // below.
        const auto chapters = *paperChapters(subject, entries);
        std::set<json> papers;
        // Seeds span 0 up to the largest 64-bit value; each gives a paper.
        for (std::uint64_t seed : {0ULL, 1ULL, 2ULL, 977ULL, 18446744073709551615ULL}) {
            const std::string target =
                "/study/mock?subject=" + std::to_string(subject) + "&seed=" + std::to_string(seed);
            const StudyReply reply = studyGet(stack(), m_ann, target);
            ASSERT_EQ(reply.status, 200) << target;
            EXPECT_EQ(reply.body["subject"], subject);
            EXPECT_EQ(reply.body["minutes"], rules.minutes);
            EXPECT_EQ(reply.body["pointsEach"], rules.pointsEach);
            const json& questions = reply.body["questions"];
            // A paper holds exactly the rule's question count.
            ASSERT_EQ(static_cast<int>(questions.size()), rules.questions()) << target;
            std::set<int> seen;
            std::map<std::string, int> kinds;
            std::map<std::string, int> perChapter;
            for (const json& q : questions) {
                const int index = q["index"].get<int>();
                // A question may appear only once in a paper.
                EXPECT_TRUE(seen.insert(index).second) << "repeated " << index;
                ASSERT_TRUE(byIndex.contains(index)) << index;
                // Each question's kind must match the kind the bank entry derives for it.
                EXPECT_EQ(q["kind"], std::string(answerKindName(bankEntryOf(*byIndex[index]).kind))) << index;
                ++kinds[q["kind"].get<std::string>()];
                ++perChapter[byIndex[index]->topic];
            }
            // perKind is ordered true/false, single, multiple.
            EXPECT_EQ(kinds["truefalse"], rules.perKind[0]) << target;
            EXPECT_EQ(kinds["single"], rules.perKind[1]) << target;
            EXPECT_EQ(kinds["multiple"], rules.perKind[2]) << target;
            // Every chapter gives the paper its share: the chapter's part of the bank, within one
            // question per kind.
            for (const PaperChapter& chapter : chapters) {
                double share = 0;
                for (std::size_t kind = 0; kind < 3; ++kind) {
                    int inKind = 0;
                    for (const PaperChapter& c : chapters)
                        inKind += static_cast<int>(c.byKind[kind].size());
                    if (inKind > 0)
                        share += rules.perKind[kind] * double(chapter.byKind[kind].size()) / inKind;
                }
                // A tolerance of 3.0 allows up to one question per kind either way.
                EXPECT_NEAR(perChapter[chapter.topic], share, 3.0) << chapter.topic << " " << target;
                EXPECT_GT(perChapter[chapter.topic], 0) << chapter.topic << " " << target;
            }
            // The same seed, the same paper.
            EXPECT_EQ(studyGet(stack(), m_ben, target).body, reply.body) << target;
            papers.insert(questions);
        }
        // Five seeds gave five different question lists.
        EXPECT_EQ(papers.size(), 5u) << "subject " << subject;
    }
    // A missing seed, an empty one, a negative one, a fraction, 2^64 (one past the largest), and
    // subject 2 are all refused with 400.
    for (const char* bad :
         {"/study/mock?subject=1", "/study/mock?subject=1&seed=", "/study/mock?subject=1&seed=-1",
          "/study/mock?subject=1&seed=1.5", "/study/mock?subject=1&seed=18446744073709551616",
          "/study/mock?subject=2&seed=1"}) {
        const StudyReply reply = studyGet(stack(), m_ann, bad);
        EXPECT_EQ(reply.status, 400) << bad;
        EXPECT_TRUE(reply.body.contains("error")) << bad;
    }
}

TEST_P(StudyCentre, AMockPaperNeedsABankThatCanFillIt)
{
    smallBank(); // subject 4 has one multiple-choice question, a paper takes ten
    // Too few questions of a kind to fill the paper gives 503 with an error rather than a short
    // paper.
    const StudyReply reply = studyGet(stack(), m_ann, "/study/mock?subject=4&seed=1");
    EXPECT_EQ(reply.status, 503);
    EXPECT_TRUE(reply.body.contains("error"));
}

// Review uses boxes: a wrong answer puts a question in box 1, due the next day, and a right review
// answer moves it up to box 2, due two days later.
TEST_P(StudyCentre, TodaysReviewFollowsTheDays)
{
    smallBank();
    // Days are counted by studyDay from the stack's clock, which the test moves forward.
    const Millis start = now();
    const std::int64_t today = studyDay(start);
    ASSERT_EQ(studyPost(stack(), m_ann,
                        {answerRecord("w5", 5, start, false), answerRecord("w9", 9, start, false),
                         answerRecord("r7", 7, start, true)})
                  .body["stored"],
              3);
    // The two wrong answers are scheduled but not due on the day they were made; the right answer
    // on 7 schedules nothing.
    StudyReply review = studyGet(stack(), m_ann, "/study/review?subject=1");
    ASSERT_EQ(review.status, 200);
    EXPECT_EQ(review.body["today"], today);
    EXPECT_TRUE(review.body["due"].empty());
    EXPECT_EQ(review.body["dueToday"], 0);
    EXPECT_EQ(review.body["scheduled"], 2);

    // Sessions end after hours: the learner logs in again each day.
    const auto nextDays = [&](int days) {
        stack().clock().advance(std::chrono::hours(24 * days));
        m_ann = studyLogin(stack(), "ann", "pw");
        m_ben = studyLogin(stack(), "ben", "pw");
    };
    // The next day both are due; question 5 is answered right and moves to the two-day box.
    nextDays(1);
    review = studyGet(stack(), m_ann, "/study/review?subject=1");
    // Both are in box 1, due today + 1, which is the current day.
    EXPECT_EQ(review.body["due"], (json{{{"index", 5}, {"box", 1}, {"dueDay", today + 1}},
                                        {{"index", 9}, {"box", 1}, {"dueDay", today + 1}}}));
    EXPECT_EQ(review.body["dueToday"], 2);
    // A right answer today (today + 1) puts 5 in box 2, due two days later at today + 3, so only 9
    // stays due.
    studyPost(stack(), m_ann, json::array({answerRecord("r5", 5, now(), true, 1, "review")}));
    review = studyGet(stack(), m_ann, "/study/review?subject=1");
    EXPECT_EQ(indexesOf(review.body["due"]), Indexes{9});
    // Question 5 is still scheduled, only no longer due.
    EXPECT_EQ(review.body["scheduled"], 2);

    // Two days on, 5 is due again (box 2) beside the overdue 9, the older first.
    nextDays(2);
    review = studyGet(stack(), m_ann, "/study/review?subject=1");
    EXPECT_EQ(review.body["due"], (json{{{"index", 9}, {"box", 1}, {"dueDay", today + 1}},
                                        {{"index", 5}, {"box", 2}, {"dueDay", today + 3}}}));
    // Ben answered nothing, so nothing is due for him.
    EXPECT_TRUE(studyGet(stack(), m_ben, "/study/review?subject=1").body["due"].empty());
    EXPECT_EQ(studyGet(stack(), m_ann, "/study/review?subject=4").body["scheduled"], 0);
}

TEST_P(StudyCentre, ReadinessRestsOnTheNewestAnswersFromAMinimumOn)
{
    store().replaceBank(shippedBank(), 1);
    // The subject-four indexes as the store returns them, used in turn by the answer builder
    // below.
    std::vector<int> subjectFour;
    for (const Question& q : store().questions("科目四"))
        subjectFour.push_back(q.index);
    // Builds count answers cycling through subject-four questions, at times from, from + 1, and so
    // on, so later batches can be placed before or after earlier ones.
    const auto answers = [&](const std::string& prefix, int count, Millis from, bool correct) {
        json list = json::array();
        for (int i = 0; i < count; ++i)
            list.push_back(answerRecord(prefix + std::to_string(i),
                                        subjectFour[static_cast<std::size_t>(i) % subjectFour.size()],
                                        from + i, correct, 4));
        return list;
    };

    StudyReply reply = studyGet(stack(), m_ann, "/study/readiness?subject=4");
    ASSERT_EQ(reply.status, 200);
    // With no answers: basis 0, minimum 50, null estimates and nothing to raise.
    EXPECT_EQ(reply.body, json::parse(R"({"subject":4,"basis":0,"minimum":50,"probability":null,
                                          "expected":null,"raise":[]})"));
    // 49 answers stay below the minimum, so still no probability.
    studyPost(stack(), m_ann, answers("a", 49, 1000, true));
    reply = studyGet(stack(), m_ann, "/study/readiness?subject=4");
    EXPECT_EQ(reply.body["basis"], 49);
    EXPECT_TRUE(reply.body["probability"].is_null());

    // From the fiftieth answer on there is an estimate, and practice moves it.
    studyPost(stack(), m_ann, answers("b", 1, 5000, false));
    reply = studyGet(stack(), m_ann, "/study/readiness?subject=4");
    EXPECT_EQ(reply.body["basis"], 50);
    ASSERT_TRUE(reply.body["probability"].is_number());
    const double before = reply.body["probability"].get<double>();
    EXPECT_GT(before, 0.0);
    EXPECT_LT(before, 1.0);
    EXPECT_GT(reply.body["expected"].get<double>(), 0.0);
    EXPECT_LE(reply.body["expected"].get<double>(), 100.0);
    // Three chapters are suggested, each with a positive gain and points, and accuracy below 0.95.
    ASSERT_EQ(reply.body["raise"].size(), 3u);
    for (const json& chapter : reply.body["raise"]) {
        EXPECT_FALSE(chapter["title"].get<std::string>().empty());
        EXPECT_GT(chapter["gain"].get<double>(), 0.0);
        EXPECT_GT(chapter["points"].get<double>(), 0.0);
        EXPECT_LT(chapter["accuracy"].get<double>(), 0.95);
    }
    // 200 more right answers raise the probability.
    studyPost(stack(), m_ann, answers("c", 200, 6000, true));
    const double after =
        studyGet(stack(), m_ann, "/study/readiness?subject=4").body["probability"].get<double>();
    EXPECT_GT(after, before);

    // Only the newest 500 count: Ann's 300 wrong answers before 500 right ones leave her where
    // Ben stands with the same 500 right ones alone.
    studyPost(stack(), m_ann, answers("old-wrong", 300, 10, false));
    studyPost(stack(), m_ann, answers("new-right", 500, 100000, true));
    studyPost(stack(), m_ben, answers("new-right", 500, 100000, true));
    // Ann has 1050 answers in subject four; only the newest 500, all right, form the basis, which
    // matches Ben's answers exactly.
    const json annReady = studyGet(stack(), m_ann, "/study/readiness?subject=4").body;
    EXPECT_EQ(annReady["basis"], 500);
    EXPECT_EQ(annReady, studyGet(stack(), m_ben, "/study/readiness?subject=4").body);
    EXPECT_GT(annReady["probability"].get<double>(), after);
    // Subject 1 has its own answers: none yet.
    EXPECT_EQ(studyGet(stack(), m_ann, "/study/readiness?subject=1").body["basis"], 0);
}

// Every test runs once on each backend, named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, StudyCentre, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& testCase) { return backendName(testCase.param); });

} // namespace
} // namespace kestrova::test

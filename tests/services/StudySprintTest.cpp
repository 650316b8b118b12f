// The sprint set before the exam: the learner's weakest questions and the deployment's most missed
// taken in turns, each question once, one list filling in when the other runs out, within the
// set's size; and through HTTP, the set of one learner from every learner's answers, nothing of
// another learner's own answers making it theirs.
#include "study/StudySprint.h"

#include "ScratchDatabase.h"
#include "StudyHttp.h"
#include "account/AccountService.h"

#include <gtest/gtest.h>

namespace kestrova::test {
namespace {

using namespace kestrova::services;
using nlohmann::json;

std::vector<BankEntry> bankOf(int first, int last)
{
    std::vector<BankEntry> bank;
    for (int index = first; index <= last; ++index)
        bank.push_back({index, "signs", AnswerKind::Single, Media::None});
    return bank;
}

QuestionProgress mine(int index, int answered, int correct, Millis lastWrong = 0)
{
    QuestionProgress p;
    p.index = index;
    p.answered = answered;
    p.correct = correct;
    p.wrong = answered - correct;
    p.lastWrong = lastWrong;
    return p;
}

QuestionStats everyone(int index, std::int64_t answers, std::int64_t wrong)
{
    return {1, index, answers, wrong};
}

TEST(StudySprintTest, TheLearnersWeakestGoByTheirShareOfRightAnswers)
{
    const std::vector<QuestionProgress> own = {
        mine(1, 4, 3),      // 75 %
        mine(2, 2, 0, 100), // 0 %, two wrong
        mine(3, 5, 5),      // never wrong: not weak
        mine(4, 1, 0, 300), // 0 %, one wrong, newer
        mine(5, 1, 0, 200), // 0 %, one wrong, older
        mine(6, 2, 1),      // 50 %
        mine(99, 3, 0),     // not in the bank
    };
    std::vector<int> order;
    for (const QuestionProgress& p : weakestOwn(own, bankOf(1, 10)))
        order.push_back(p.index);
    EXPECT_EQ(order, (std::vector<int>{2, 4, 5, 6, 1}));
}

TEST(StudySprintTest, BothListsTakeTurnsEachQuestionOnceAndOneFillsForTheOther)
{
    // The learner's weakest: 2, 4, 6, 8 (in that order). The deployment's most missed: 4, 10, 12
    // (4 is in both), 13 with too few answers for a rate.
    const std::vector<QuestionProgress> own = {mine(2, 3, 0), mine(4, 3, 1), mine(6, 3, 2), mine(8, 9, 8)};
    const std::vector<QuestionStats> stats = {everyone(4, 10, 9), everyone(10, 10, 6), everyone(12, 20, 10),
                                              everyone(13, 4, 4), everyone(2, 10, 1)};
    struct Case
    {
        std::size_t size;
        std::vector<int> indexes;
        std::string sources; // o own, d deployment
    };
    for (const Case& c : {
             Case{2, {2, 4}, "od"},
             Case{
                 4, {2, 4, 6, 10}, "odod"}, // 4 is taken from the deployment's list: skipped in the learner's
             Case{7, {2, 4, 6, 10, 8, 12}, "ododod"}, // both lists run out: shorter than asked
             Case{0, {}, ""},
         }) {
        SCOPED_TRACE(c.size);
        const std::vector<SprintQuestion> set = sprintQuestions(c.size, own, bankOf(1, 20), stats);
        std::vector<int> indexes;
        std::string sources;
        for (const SprintQuestion& q : set) {
            indexes.push_back(q.index);
            sources += q.source == SprintSource::Own ? 'o' : 'd';
        }
        EXPECT_EQ(indexes, c.indexes);
        EXPECT_EQ(sources, c.sources);
    }
    // The figures go with every question, whichever list it came from.
    const std::vector<SprintQuestion> set = sprintQuestions(6, own, bankOf(1, 20), stats);
    EXPECT_EQ(set[0].answered, 3);
    EXPECT_EQ(set[0].correct, 0);
    ASSERT_TRUE(set[0].rate.has_value());
    EXPECT_DOUBLE_EQ(*set[0].rate, 0.1);
    EXPECT_EQ(set[1].answered, 3);
    EXPECT_EQ(set[1].correct, 1);
    EXPECT_DOUBLE_EQ(*set[1].rate, 0.9);
    EXPECT_FALSE(set[2].rate.has_value());

    // Only the deployment's list, or only the learner's: the one there fills the set.
    std::vector<int> hardOnly;
    for (const SprintQuestion& q : sprintQuestions(5, {}, bankOf(1, 20), stats))
        hardOnly.push_back(q.index);
    EXPECT_EQ(hardOnly, (std::vector<int>{4, 10, 12, 2}));
    EXPECT_EQ(sprintQuestions(3, own, bankOf(1, 20), {}).size(), 3u);
}

class StudySprint : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        KESTROVA_NEED_DATABASE(m_database);
        StackSetup setup;
        setup.database = m_database.location();
        m_stack = std::make_unique<TestStack>(TestStack::defaultOptions(), setup);
        for (const char* name : {"ann", "ben", "cai"})
            ASSERT_FALSE(
                createAccount(m_stack->store(), {name, "pw", "", "", ""}, false, false, HashCost::minimal()));
        BankReplacement bank;
        bank.sources = {{"科目一", "d1"}, {"科目四", "d4"}};
        const auto add = [&](int index, const char* subject) {
            Question q;
            q.index = index;
            q.subject = subject;
            q.text = "question " + std::to_string(index);
            q.options = {"a", "b", "c", "d"};
            q.answer = "1";
            q.explanation = "e";
            q.topic = index < 1536 ? "signs" : "civility";
            bank.questions.push_back(q);
        };
        for (int index = 1; index <= 300; ++index)
            add(index, "科目一");
        for (int index = 1536; index <= 1600; ++index)
            add(index, "科目四");
        m_stack->store().replaceBank(bank, 1);
    }

    ScratchDatabase m_database{GetParam()};
    std::unique_ptr<TestStack> m_stack;
};

TEST_P(StudySprint, ASetOfTheLearnersWeakestAndEveryonesMostMissed)
{
    TestStack& stack = *m_stack;
    const std::string ann = studyLogin(stack, "ann", "pw");
    const std::string ben = studyLogin(stack, "ben", "pw");
    const std::string cai = studyLogin(stack, "cai", "pw");
    EXPECT_EQ(studyGet(stack, "", "/study/sprint?subject=1").status, 401);
    EXPECT_EQ(studyGet(stack, ann, "/study/sprint?subject=2").status, 400);

    // Nothing answered anywhere: an empty set of the subject's size.
    StudyReply empty = studyGet(stack, ann, "/study/sprint?subject=4");
    ASSERT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, json::parse(R"({"subject":4,"size":50,"questions":[]})"));

    // Ben gets 1 to 150 wrong five times each: the deployment's most missed. Cai answers 200 to
    // 259 wrong once each: too few answers for a rate, and not Ann's own.
    json batch = json::array();
    int key = 0;
    for (int index = 1; index <= 150; ++index) {
        for (int time = 0; time < 5; ++time) {
            ++key;
            batch.push_back(answerRecord("b" + std::to_string(key), index, 1000 + key, false));
        }
        if (batch.size() >= 450) {
            ASSERT_EQ(studyPost(stack, ben, batch).status, 200);
            batch = json::array();
        }
    }
    ASSERT_EQ(studyPost(stack, ben, batch).status, 200);
    batch = json::array();
    for (int index = 200; index < 260; ++index)
        batch.push_back(answerRecord("c" + std::to_string(index), index, 5000 + index, false));
    ASSERT_EQ(studyPost(stack, cai, batch).status, 200);
    // Ann gets 280 to 299 wrong, and 100 wrong then right.
    batch = json::array();
    for (int index = 280; index < 300; ++index)
        batch.push_back(answerRecord("a" + std::to_string(index), index, 9000 + index, false));
    batch.push_back(answerRecord("a100w", 100, 9500, false));
    batch.push_back(answerRecord("a100r", 100, 9501, true));
    // And a subject-4 question: the other subject's set only.
    batch.push_back(answerRecord("a1540", 1540, 9502, false, 4));
    ASSERT_EQ(studyPost(stack, ann, batch).status, 200);

    const StudyReply reply = studyGet(stack, ann, "/study/sprint?subject=1");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body["size"], 100);
    const json& questions = reply.body["questions"];
    ASSERT_EQ(questions.size(), 100u);
    std::set<int> seen;
    int own = 0;
    for (const json& q : questions) {
        const int index = q["index"].get<int>();
        EXPECT_TRUE(seen.insert(index).second) << index;
        EXPECT_FALSE(index >= 200 && index < 260) << "another learner's own: " << index;
        if (q["source"] == "own") {
            ++own;
            EXPECT_TRUE((index >= 280 && index < 300) || index == 100) << index;
            EXPECT_GT(q["answered"].get<int>(), 0);
        } else {
            EXPECT_EQ(q["source"], "deployment");
            EXPECT_LE(index, 150);
            EXPECT_GE(q["rate"].get<double>(), 0.8);
        }
    }
    // All 21 of Ann's own (100 among them, half right), the rest everyone's most missed.
    EXPECT_EQ(own, 21);
    EXPECT_TRUE(seen.contains(100));
    // The first two: Ann's weakest (0 % right, the newest wrong first), then the most missed.
    EXPECT_EQ(questions[0]["source"], "own");
    EXPECT_EQ(questions[0]["index"], 299);
    EXPECT_EQ(questions[1]["source"], "deployment");

    const StudyReply four = studyGet(stack, ann, "/study/sprint?subject=4");
    ASSERT_EQ(four.body["questions"].size(), 1u);
    EXPECT_EQ(four.body["questions"][0]["index"], 1540);
    EXPECT_EQ(four.body["questions"][0]["source"], "own");
}

INSTANTIATE_TEST_SUITE_P(Backends, StudySprint, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& testCase) { return backendName(testCase.param); });

} // namespace
} // namespace kestrova::test

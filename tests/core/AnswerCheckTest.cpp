// Judging answers: every verdict row, the letters of a several-answer question, the collected
// check boxes, and what a submission does to the counts and the answered mark.
#include <core/AnswerCheck.h>
#include <gtest/gtest.h>
#include <tuple>

namespace kestrova::core {
namespace {

TEST(AnswerCheckTest, EveryVerdict)
{
    using Count = Verdict::Count;
    struct Case
    {
        const char* answer;
        const char* correct;
        const char* mark;
        int multi;
        Count count;
        Text spoken;
        Text line;
        bool halfWidth;
    };
    const Case cases[] = {
        {"2", "2", "no", 0, Count::Right, GBK("恭喜你 回答正确###请继续下一题"), GBK("回答正确！"), false},
        {"134", "134", "no", 1, Count::Right, GBK("恭喜你 回答正确###请继续下一题"), GBK("回答正确！"),
         false},
        {"2", "1", "no", 0, Count::Wrong, GBK("很抱歉 回答错误###正确答案应该是#a"),
         GBK("回答错误！正确答案应该是A"), false},
        {"1", "2", "no", 0, Count::Wrong, GBK("很抱歉 回答错误###正确答案应该是#b"),
         GBK("回答错误！正确答案应该是B"), false},
        {"1", "3", "no", 0, Count::Wrong, GBK("很抱歉 回答错误###正确答案应该是#c"),
         GBK("回答错误！正确答案应该是C"), false},
        {"1", "4", "no", 0, Count::Wrong, GBK("很抱歉 回答错误###正确答案应该是#d"),
         GBK("回答错误！正确答案应该是D"), false},
        {"13", "134", "no", 1, Count::Wrong, GBK("很抱歉 回答错误###正确答案应该是#A##C##D###这3个#选项"),
         GBK("回答错误！正确答案应该是ACD"), true},
        {"13", "31", "no", 1, Count::Wrong, GBK("很抱歉 回答错误###正确答案应该是#C##A###这2个#选项"),
         GBK("回答错误！正确答案应该是CA"), true},
        // True/false, and a choice question whose option A is empty: told with the digit.
        {"1", "2", "ok", 0, Count::Wrong, GBK("很抱歉 回答错误###正确答案应该是：2"),
         GBK("回答错误！正确答案应该是2"), false},
        {"1", "12", "ok", 1, Count::Wrong, GBK("很抱歉 回答错误###正确答案应该是：12"),
         GBK("回答错误！正确答案应该是12"), false},
        // A single-answer choice question whose answer is no digit 1 to 4: no verdict at all.
        {"1", "5", "no", 0, Count::None, "", "", false},
        {"1", "", "no", 0, Count::None, "", "", false},
    };
    for (const Case& c : cases) {
        const Verdict v = judgeAnswer(c.answer, c.correct, c.mark, c.multi);
        EXPECT_EQ(v.count, c.count) << c.answer << " vs " << c.correct;
        EXPECT_EQ(v.spoken, c.spoken) << c.correct;
        EXPECT_EQ(v.line, c.line) << c.correct;
        EXPECT_EQ(v.lineAtHalfWidth, c.halfWidth) << c.correct;
    }
    EXPECT_EQ(spokenLetters("134"), "A##C##D##");
    EXPECT_EQ(writtenLetters("134"), "ACD");
}

TEST(AnswerCheckTest, TickedBoxesAreReadFromOneToFour)
{
    EXPECT_EQ(tickedDigits({true, false, true, false}), "13");
    EXPECT_EQ(tickedDigits({false, false, false, false}), "");
    EXPECT_EQ(tickedDigits({true, true, true, true}), "1234");
}

// An answer holds each option at most once: one digit of the shown options for a true/false or a
// single choice, one to four different ones for several.
TEST(AnswerCheckTest, OnlyTheDigitsOfTheShownOptionsEachOnceMakeAnAnswer)
{
    using enum AnswerKind;
    const std::tuple<const char*, AnswerKind, bool> cases[] = {
        {"1", TrueFalse, true},   {"2", TrueFalse, true},   {"3", TrueFalse, false},
        {"12", TrueFalse, false}, {"22", TrueFalse, false}, {"", TrueFalse, false},
        {"4", Single, true},      {"14", Single, false},    {"0", Single, false},
        {"5", Single, false},     {"B", Single, false},     {"BBBBBABBBBBB", TrueFalse, false},
        {"134", Several, true},   {"31", Several, true},    {"1234", Several, true},
        {"1", Several, true},     {"11", Several, false},   {"12345", Several, false},
        {"", Several, false},     {"1a", Several, false},   {"2\n", Single, false},
    };
    for (const auto& [answer, kind, wellFormed] : cases)
        EXPECT_EQ(isWellFormedAnswer(answer, kind), wellFormed) << answer << " " << static_cast<int>(kind);
}

// A choice key takes its option (a single choice) or toggles it (several); a key for an option the
// question lacks, or while no question waits for its answer, changes nothing.
TEST(AnswerCheckTest, AChoiceKeyChoosesOnlyWhileAQuestionIsOpen)
{
    using enum AnswerKind;
    struct Case
    {
        const char* before;
        int option;
        AnswerKind kind;
        bool open;
        const char* after;
    };
    const Case cases[] = {
        {"", 0, Single, true, "1"},    {"1", 3, Single, true, "4"},     {"4", 3, Single, true, "4"},
        {"", 1, TrueFalse, true, "2"}, {"2", 0, TrueFalse, true, "1"},  {"1", 2, TrueFalse, true, "1"},
        {"", 3, TrueFalse, true, ""},  {"", 0, Several, true, "1"},     {"1", 3, Several, true, "14"},
        {"14", 0, Several, true, "4"}, {"4", 2, Several, true, "34"},   {"1234", 1, Several, true, "134"},
        {"", 0, Single, false, ""},    {"2", 0, TrueFalse, false, "2"}, {"13", 1, Several, false, "13"},
        {"", 4, Single, true, ""},     {"", -1, Several, true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answerAfterKey(c.before, c.option, c.kind, c.open), c.after)
            << c.before << " " << c.option << " " << static_cast<int>(c.kind) << " " << c.open;
    // Whatever the keys, one at a time: never more than one choice per option.
    Text answer;
    for (int press = 0; press < 12; ++press) {
        answer = answerAfterKey(answer, press % 2, TrueFalse, true);
        EXPECT_TRUE(isWellFormedAnswer(answer, TrueFalse)) << answer;
    }
}

struct Submitting : ::testing::Test
{
    SessionState state;
    void question(const char* correct, const char* mark = "no")
    {
        state.correctAnswer = correct;
        state.trueFalseMark = mark;
        state.multiAnswer = std::string(correct).size() < 2 ? 0 : 1;
        state.answeredMark.clear();
    }
};

TEST_F(Submitting, ARightAnswerCountsRightAndMarksTheQuestionAnswered)
{
    question("4");
    state.wrongCount = 3;
    const Submission s = submitAnswer(state, "4", {});
    EXPECT_EQ(s.outcome, Submission::Outcome::Judged);
    EXPECT_EQ(s.verdict.count, Verdict::Count::Right);
    EXPECT_EQ(s.answerField, "");
    EXPECT_EQ(state.rightCount, 1);
    EXPECT_EQ(state.wrongCount, 3);
    EXPECT_EQ(state.answeredMark, "ok");
}

TEST_F(Submitting, CheckBoxesAreCollectedInOrderAndAnAnsweredQuestionIsRefused)
{
    question("31"); // never matched: boxes are read 1 to 4
    const Submission first = submitAnswer(state, "", {true, false, true, false});
    EXPECT_EQ(first.verdict.count, Verdict::Count::Wrong);
    EXPECT_EQ(state.wrongCount, 1);
    EXPECT_EQ(state.answerLetters, "CA");

    const Submission again = submitAnswer(state, "", {true, false, true, false});
    EXPECT_EQ(again.outcome, Submission::Outcome::AlreadyAnswered);
    EXPECT_EQ(again.spoken, GBK("本题已答题##请继续下一题！"));
    EXPECT_EQ(state.wrongCount, 1);
    EXPECT_EQ(state.rightCount, 0);

    question("134");
    EXPECT_EQ(submitAnswer(state, "", {true, false, true, true}).verdict.count, Verdict::Count::Right);
}

TEST_F(Submitting, NothingChosenChangesNothing)
{
    for (const char* correct : {"2", "13"}) {
        question(correct);
        const Submission s = submitAnswer(state, "", {});
        EXPECT_EQ(s.outcome, Submission::Outcome::NothingChosen);
        EXPECT_EQ(chooseAnswerMessage(), GBK("请选择答案！"));
        EXPECT_EQ(state.answeredMark, "");
        EXPECT_EQ(state.rightCount + state.wrongCount, 0);
    }
}

// Keys that reached the hidden answer field are no answer: nothing is judged, the field is emptied.
TEST_F(Submitting, AFieldHoldingStrayKeysIsNothingChosen)
{
    for (const auto& [correct, field] :
         {std::pair{"2", "BBBBBABBBBBB"}, std::pair{"1", "11"}, std::pair{"13", "x"}, std::pair{"3", "5"}}) {
        question(correct);
        const Submission s = submitAnswer(state, field, {});
        EXPECT_EQ(s.outcome, Submission::Outcome::NothingChosen) << field;
        EXPECT_EQ(s.answerField, "") << field;
        EXPECT_EQ(state.answeredMark, "") << field;
        EXPECT_EQ(state.rightCount + state.wrongCount, 0) << field;
    }
}

TEST_F(Submitting, AnAnswerWithoutVerdictIsStillMarkedAnswered)
{
    question("7");
    const Submission s = submitAnswer(state, "1", {});
    EXPECT_EQ(s.outcome, Submission::Outcome::Judged);
    EXPECT_EQ(s.verdict.count, Verdict::Count::None);
    EXPECT_EQ(state.rightCount + state.wrongCount, 0);
    EXPECT_EQ(state.answeredMark, "ok");
}

} // namespace
} // namespace kestrova::core

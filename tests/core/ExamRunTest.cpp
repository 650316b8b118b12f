// A timed exam run without a window: the clock's ticks, the score and pass mark, the texts of the
// result and the status block, and the next-question decisions through a whole run.
#include <core/ExamClock.h>
#include <core/PracticeFlow.h>
#include <core/QuestionSource.h>
#include <core/Scoring.h>
#include <gtest/gtest.h>
#include <map>

namespace kestrova::core {
namespace {

TEST(ExamClockTest, TheFaceIsPlacedAroundTheMiddle)
{
    const FaceLayout design = faceLayout(163);
    EXPECT_EQ(design.minutesX, 2);
    EXPECT_EQ(design.colonX, 52);
    EXPECT_EQ(design.secondsX, 71);
    const FaceLayout narrow = faceLayout(157); // 78.5 - 79 is cut toward zero
    EXPECT_EQ(narrow.minutesX, 0);
    EXPECT_EQ(narrow.colonX, 49);
    EXPECT_EQ(faceLayout(100).minutesX, -29);
}

TEST(ExamClockTest, ARunLastsItsMinutesAndWarnsOnTheLastTenTicks)
{
    for (const auto& [subject, ticks] : {std::pair{subjectOne(), 2700}, std::pair{subjectFour(), 1800}}) {
        SessionState state;
        state.examStartMinutes = examStartMinutesFor(subject);
        beginExamRun(state);
        const int start = state.examMinutes;
        EXPECT_EQ(state.examSeconds, 59);

        std::vector<ClockTick> run;
        std::map<std::pair<int, int>, int> restingTicks; // face left on screen after the tick
        for (int i = 0; i < 5000; ++i) {
            run.push_back(tickExamClock(state));
            const ClockFace resting = run.back().redrawn.value_or(run.back().shown);
            ++restingTicks[{resting.minutes, resting.seconds}];
            if (run.back().timeUp)
                break;
        }
        ASSERT_EQ(run.size(), static_cast<std::size_t>(ticks)) << subject;
        EXPECT_EQ(run.front().shown, (ClockFace{start, 59}));
        EXPECT_EQ(run[1].shown, (ClockFace{start, 58}));
        EXPECT_EQ(run.back().shown, (ClockFace{0, 0}));
        EXPECT_EQ(state.examMinutes, 0);
        EXPECT_EQ(state.examSeconds, 0);
        for (int m = 1; m <= start; ++m)
            EXPECT_EQ(restingTicks.count({m, 0}), 0u) << m << ":0 rested";
        for (int m = 0; m < start; ++m)
            EXPECT_EQ((restingTicks[{m, 59}]), 2) << m << ":59";

        std::vector<int> warned;
        for (std::size_t i = 0; i < run.size(); ++i) {
            if (run[i].warning)
                warned.push_back(run[i].shown.seconds);
        }
        EXPECT_EQ(warned, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
        for (std::size_t i = 0; i + 1 < run.size(); ++i)
            ASSERT_FALSE(run[i].timeUp);
    }
}

TEST(ScoringTest, ScoresAndThePassMark)
{
    struct Case
    {
        const Text& subject;
        int right;
        double score;
        bool passed;
    };
    const Case cases[] = {
        {subjectOne(), 0, 0, false},    {subjectOne(), 89, 89, false},  {subjectOne(), 90, 90, true},
        {subjectOne(), 91, 91, true},   {subjectOne(), 100, 100, true}, {subjectFour(), 44, 88, false},
        {subjectFour(), 45, 90, true},  {subjectFour(), 46, 92, true},  {subjectFour(), 50, 100, true},
        {GBK("科目二"), 100, 0, false},
    };
    for (const Case& c : cases) {
        const ExamScore s = scoreExam(c.subject, c.right);
        EXPECT_DOUBLE_EQ(s.score, c.score) << c.right;
        EXPECT_EQ(s.passed, c.passed) << c.right;
    }
}

TEST(ScoringTest, TheResultIsSpokenAndWrittenWithTheSameScore)
{
    const ExamScore passed = scoreExam(subjectFour(), 46);
    EXPECT_EQ(resultSpeech(allDoneOpening(), passed),
              GBK("题目已做完！##你本次的考试成绩是92分！恭喜你考试##合格"));
    EXPECT_EQ(resultLines("50", subjectFour(), passed),
              (std::array<Text, 4>{GBK("本次考试题目数：【50道】"), GBK("本次考试科目是：【科目四】"),
                                   GBK("本次开始得分是：【92分】"), GBK("本次考试状态是：【合格】")}));
    const ExamScore failed = scoreExam(subjectOne(), 12);
    EXPECT_EQ(resultSpeech(timeUpOpening(), failed),
              GBK("考试时间已到！##你本次的考试成绩是12分！非常遗憾##考试不合格！"));
    EXPECT_EQ(resultLines("100", subjectOne(), failed)[2], GBK("本次开始得分是：【12分】"));
    EXPECT_EQ(resultLines("100", subjectOne(), failed)[3], GBK("本次考试状态是：【不合格】"));
    EXPECT_EQ(statusBlockLines("100", 7, 2, 4),
              (std::array<Text, 3>{"100/7", GBK("错题：2"), GBK("对题：4")}));
}

// The next-question button over a run of questionTotal questions, with the window's actions
// recorded: the loads, the questions asked, the end of the run.
struct ExamButton : ::testing::Test
{
    SessionState state;
    int loads = 0;
    int asked = 0;
    int ended = 0;
    int redraws = 0;
    bool loadWorks = true;
    bool answerYes = true;
    ExamStepActions actions{
        [this] {
            ++loads;
            return loadWorks;
        },
        [this] {
            ++asked;
            return answerYes;
        },
        [this] { ++ended; },
        [this] { ++redraws; },
    };

    void SetUp() override
    {
        state.subject = subjectFour();
        state.questionTotal = "50";
        state.examStartMinutes = "29";
        beginExamRun(state);
    }
    void answer(bool right)
    {
        ++(right ? state.rightCount : state.wrongCount);
        state.answeredMark = "ok";
    }
    ExamStep press(bool examSelected = true) { return nextExamQuestion(state, examSelected, actions); }
};

TEST_F(ExamButton, TheExamStartShowsQuestionOneWithNoCounts)
{
    EXPECT_EQ(state.questionNumber, 1);
    EXPECT_EQ(state.examMinutes, 29);
    EXPECT_EQ(state.examSeconds, 59);
    EXPECT_EQ(statusBlockLines(state.questionTotal, state.questionNumber, state.wrongCount, state.rightCount),
              (std::array<Text, 3>{"50/1", GBK("错题：0"), GBK("对题：0")}));
}

TEST_F(ExamButton, AnsweringEveryQuestionEndsTheRunWithoutAnotherLoad)
{
    for (int k = 1; k <= 50; ++k) {
        ASSERT_EQ(state.questionNumber, k);
        answer(k % 5 != 0); // ten wrong
        const ExamStep step = press();
        if (k < 50) {
            ASSERT_EQ(step, ExamStep::Moved) << k;
            ASSERT_EQ(state.answeredMark, "");
        } else {
            EXPECT_EQ(step, ExamStep::Ended);
        }
    }
    EXPECT_EQ(loads, 49);
    EXPECT_EQ(ended, 1);
    const ExamScore score = finishExamRun(state);
    EXPECT_EQ(state.questionNumber, 50);
    EXPECT_DOUBLE_EQ(score.score, 80);
    EXPECT_FALSE(score.passed);
}

TEST_F(ExamButton, SkippingCountsWrongAndNoKeepsEverything)
{
    answerYes = false;
    EXPECT_EQ(press(), ExamStep::Stayed);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(state.questionNumber, 1);
    EXPECT_EQ(state.wrongCount, 0);

    answerYes = true;
    EXPECT_EQ(press(), ExamStep::Moved);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(state.questionNumber, 2);
    EXPECT_EQ(state.wrongCount, 1);
    EXPECT_EQ(redraws, 1);
}

TEST_F(ExamButton, SkippingTheLastQuestionShowsOneMoreThenEnds)
{
    state.questionNumber = 50;
    state.rightCount = 49;
    EXPECT_EQ(press(), ExamStep::Moved); // skipped with Yes: one more question, numbered 51
    EXPECT_EQ(state.questionNumber, 51);
    EXPECT_EQ(press(), ExamStep::Ended); // all done: 49 right and 1 wrong
    EXPECT_EQ(loads, 1);
}

TEST_F(ExamButton, AFailedLoadChangesNoCountAndNoMark)
{
    loadWorks = false;
    EXPECT_EQ(press(), ExamStep::LoadFailed); // skip, Yes, but nothing came
    EXPECT_EQ(state.questionNumber, 1);
    EXPECT_EQ(state.wrongCount, 0);
    EXPECT_EQ(state.answeredMark, "");

    answer(true);
    EXPECT_EQ(press(), ExamStep::LoadFailed);
    EXPECT_EQ(state.questionNumber, 1);
    EXPECT_EQ(state.answeredMark, "ok"); // still answered: the next press tries again
    loadWorks = true;
    EXPECT_EQ(press(), ExamStep::Moved);
    EXPECT_EQ(state.questionNumber, 2);
}

TEST_F(ExamButton, WithTheExamRadioNoLongerSelectedTheNumberStays)
{
    answer(true);
    EXPECT_EQ(press(false), ExamStep::Moved);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(state.questionNumber, 1);
    EXPECT_EQ(redraws, 0);
}

} // namespace
} // namespace kestrova::core

// A timed exam run without a window: the clock's ticks, the score and pass mark, the texts of the
// result and the status block, and the next-question decisions through a whole run.
#include <core/ExamClock.h>
#include <core/ExamSetUp.h>
#include <core/ExamSitting.h>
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

// Timer events that come late run the ticks they missed: the clock keeps wall time, the warning
// sounds once per event and the run ends exactly once, at its time.
TEST(ExamClockTest, ALateTimerEventCatchesUp)
{
    TickSchedule schedule;
    schedule.start(10'000);
    EXPECT_EQ(schedule.ticksDue(10'500), 0);
    EXPECT_EQ(schedule.ticksDue(10'950), 1); // a little early still counts
    EXPECT_EQ(schedule.ticksDue(11'000), 0); // that second is done
    EXPECT_EQ(schedule.ticksDue(14'000), 3); // three seconds late
    EXPECT_EQ(schedule.ticksDue(14'000), 0);
    EXPECT_EQ(schedule.ticksRun(), 4);
    EXPECT_EQ(schedule.ticksDue(9'000), 0); // no negative ticks

    for (const auto& [subject, ticks] : {std::pair{subjectOne(), 2700}, std::pair{subjectFour(), 1800}}) {
        SessionState state;
        state.examStartMinutes = examStartMinutesFor(subject);
        beginExamRun(state);
        // Seconds pass in uneven steps: one event for 1, 3, 7 ... seconds.
        int elapsed = 0;
        int warnings = 0;
        int endings = 0;
        const int steps[] = {1, 3, 7, 1, 2, 40};
        for (int i = 0; endings == 0 && i < 10'000; ++i) {
            const int step = steps[i % 6];
            elapsed += step;
            const ClockTick tick = tickExamClock(state, step);
            warnings += tick.warning ? 1 : 0;
            endings += tick.timeUp ? 1 : 0;
            // Every tick takes one second off the start's minutes and 59 seconds.
            if (!tick.timeUp) {
                ASSERT_EQ(state.examMinutes * 60 + state.examSeconds, ticks - 1 - elapsed) << elapsed;
            }
        }
        EXPECT_EQ(endings, 1);
        EXPECT_GE(elapsed, ticks);
        EXPECT_LT(elapsed - ticks, 40); // it ended within the event that reached its last tick
        EXPECT_GE(warnings, 1);
        EXPECT_EQ(state.examMinutes, 0);
        EXPECT_EQ(state.examSeconds, 0);
    }

    // Three seconds at once in the last ten: one warning, the face where three ticks leave it.
    SessionState state;
    state.examMinutes = 0;
    state.examSeconds = 8;
    const ClockTick late = tickExamClock(state, 3);
    EXPECT_TRUE(late.warning);
    EXPECT_FALSE(late.timeUp);
    EXPECT_EQ(late.shown, (ClockFace{0, 6}));
    EXPECT_EQ(state.examSeconds, 5);
    // More ticks owed than time left: the run ends at 0:00 and no further.
    const ClockTick end = tickExamClock(state, 60);
    EXPECT_TRUE(end.timeUp);
    EXPECT_EQ(state.examSeconds, 0);
    EXPECT_EQ(state.examMinutes, 0);
}

// The sitting keeps the indexes drawn and, for the review, the questions in order with the choice.
TEST(ExamSittingTest, TheReviewHoldsEveryQuestionInOrderWithTheLearnersChoice)
{
    ExamSitting sitting;
    sitting.begin(subjectFour(), 3);
    Question q1, q2, q3, q4;
    q1.question = "Q1";
    q1.answer = "2";
    q2.question = "Q2";
    q2.answer = "13";
    q3.question = "Q3";
    q3.answer = "1";
    q4.question = "Q4";
    sitting.shown(1700, q1);
    sitting.answered("2", true);
    sitting.shown(1540, q2);
    sitting.answered("1", false);
    sitting.shown(1650, q3); // skipped
    sitting.shown(1601, q4); // the one more after skipping the last: not part of the run
    EXPECT_EQ(sitting.drawn(), (std::vector<int>{1540, 1601, 1650, 1700}));

    const ExamReview review = sitting.review(scoreExam(subjectFour(), 1));
    EXPECT_EQ(review.subject, subjectFour());
    EXPECT_EQ(review.score, 2);
    EXPECT_FALSE(review.passed);
    EXPECT_FALSE(review.mock);
    ASSERT_EQ(review.items.size(), 3u);
    EXPECT_EQ((std::tuple{review.items[0].index, review.items[0].question.question, review.items[0].chosen,
                          review.items[0].right}),
              (std::tuple{1700, Text("Q1"), Text("2"), true}));
    EXPECT_EQ((std::tuple{review.items[1].index, review.items[1].chosen, review.items[1].right}),
              (std::tuple{1540, Text("1"), false}));
    EXPECT_EQ((std::tuple{review.items[2].index, review.items[2].chosen, review.items[2].right}),
              (std::tuple{1650, Text(), false}));
    EXPECT_EQ(review.wrongCount(), 2);

    sitting.begin(subjectOne(), 100); // a new sitting forgets the old one
    EXPECT_TRUE(sitting.drawn().empty());
    EXPECT_TRUE(sitting.review({}).items.empty());
}

TEST(ExamSetUpTest, TheChoicesShareTheFreeHeight)
{
    // Room to spare: spread evenly, in order, none overlapping, all inside.
    const auto tops = spreadChoices({20, 36, 20, 48}, 66, 198);
    ASSERT_TRUE(tops);
    EXPECT_EQ(*tops,
              (std::vector<int>{67, 89, 127, 149})); // 8 pixels to spare: 2 a choice, 1 above the first
    // Exactly the room: packed.
    EXPECT_EQ(spreadChoices({33, 33, 33, 33}, 66, 198), (std::vector<int>{66, 99, 132, 165}));
    // Too tall together.
    EXPECT_FALSE(spreadChoices({40, 40, 40, 20}, 66, 198));
    EXPECT_EQ(spreadChoices({}, 66, 198), std::vector<int>{});
}

// Too tall together: the short ones keep what they need, the long ones share the rest, and all of
// them fill the room exactly (whatever the order they come in).
TEST(ExamSetUpTest, ChoicesTooTallTogetherShareTheRoom)
{
    struct Case
    {
        std::vector<int> needed;
        int room;
        std::vector<int> given;
    };
    const Case cases[] = {
        {{40, 40, 40, 20}, 132, {37, 37, 38, 20}},
        {{15, 90, 15, 60}, 132, {15, 51, 15, 51}},
        {{200, 200, 200, 200}, 132, {33, 33, 33, 33}},
        {{15, 15}, 132, {15, 15}}, // room to spare: what they need
        {{90, 15}, 60, {45, 15}},
        {{}, 132, {}},
    };
    for (const Case& c : cases) {
        const std::vector<int> given = shareHeights(c.needed, c.room);
        EXPECT_EQ(given, c.given) << c.room;
        int total = 0;
        for (const int height : given)
            total += height;
        EXPECT_LE(total, c.room);
        EXPECT_TRUE(spreadChoices(given, 66, 66 + c.room)) << c.room;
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

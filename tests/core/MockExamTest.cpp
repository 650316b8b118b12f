// The mock exam's rules without a window: the answer grid's states through answering, changing,
// flagging and jumping; handing in early and the end by the clock; the five-minute warning said
// once; the score and the pass mark of both subjects; the notice, once, that the wrong answers
// passed what a pass can carry; the review of the handed-in paper.
#include <core/MockExam.h>
#include <gtest/gtest.h>

namespace kestrova::core {
namespace {

constexpr std::int64_t kStart = 1765555555000;
constexpr std::int64_t kSecond = 1000;

MockPaper paper(int subject, int count, int minutes, int pointsEach)
{
    MockPaper p{subject, minutes, pointsEach, {}};
    for (int i = 0; i < count; ++i)
        p.questions.push_back({100 + i, i < count / 2 ? "truefalse" : "single"});
    return p;
}

// A paper whose every right answer is "1".
MockExam exam(int count = 10, int minutes = 45, int pointsEach = 10)
{
    MockExam e(paper(1, count, minutes, pointsEach), kStart);
    for (int i = 0; i < count; ++i)
        e.setRightAnswer(static_cast<std::size_t>(i), "1");
    return e;
}

std::string cells(const MockExam& e)
{
    // One letter a cell: c current, a answered, f flagged, b both, . nothing.
    std::string out;
    for (std::size_t i = 0; i < e.size(); ++i) {
        const MockExam::Cell c = e.cell(i);
        out += c.current ? 'c' : c.answered && c.flagged ? 'b' : c.answered ? 'a' : c.flagged ? 'f' : '.';
    }
    return out;
}

TEST(MockExamTest, TheGridFollowsAnswersChangesFlagsAndJumps)
{
    MockExam e = exam(6);
    EXPECT_EQ(cells(e), "c.....");
    EXPECT_EQ(e.unansweredCount(), 6);

    EXPECT_TRUE(e.answer("2"));
    EXPECT_TRUE(e.next());
    EXPECT_EQ(cells(e), "ac....");
    EXPECT_TRUE(e.toggleFlag());
    EXPECT_TRUE(e.jump(4));
    EXPECT_EQ(cells(e), "af..c.");
    EXPECT_TRUE(e.answer("31"));
    EXPECT_EQ(e.answerAt(4), "13"); // kept as a set
    EXPECT_TRUE(e.toggleFlag());
    EXPECT_TRUE(e.previous());
    EXPECT_EQ(cells(e), "af.cb.");
    EXPECT_TRUE(e.jump(0));
    EXPECT_EQ(cells(e), "cf..b.");

    // Changing an answer, and taking it back.
    EXPECT_TRUE(e.answer("1"));
    EXPECT_EQ(e.answerAt(0), "1");
    EXPECT_TRUE(e.jump(4));
    EXPECT_TRUE(e.answer(""));
    EXPECT_EQ(e.unansweredCount(), 5);
    EXPECT_EQ(e.flaggedCount(), 2);
    EXPECT_TRUE(e.jump(1));
    EXPECT_TRUE(e.toggleFlag()); // unflagged
    EXPECT_EQ(cells(e), "ac..f.");

    // Nothing past the paper.
    EXPECT_FALSE(e.jump(6));
    EXPECT_TRUE(e.jump(5));
    EXPECT_FALSE(e.next());
    EXPECT_EQ(e.current(), 5u);
    EXPECT_TRUE(e.jump(0));
    EXPECT_FALSE(e.previous());
}

TEST(MockExamTest, HandingInEarlyScoresWhatWasAnsweredAndFreezesThePaper)
{
    MockExam e = exam(10, 45, 10);
    for (int i = 0; i < 9; ++i) {
        e.answer(i < 8 ? "1" : "2"); // eight right, one wrong, one left
        e.next();
    }
    EXPECT_EQ(e.unansweredCount(), 1);
    EXPECT_EQ(handInQuestion(e.unansweredCount()), GBK("还有 1 题未答，未答的题按答错计算。确定交卷吗？"));

    const MockResult& result = e.handIn(kStart + 600 * kSecond);
    EXPECT_TRUE(e.isFinished());
    EXPECT_EQ(result.correct, 8);
    EXPECT_EQ(result.answered, 9);
    EXPECT_EQ(result.score, 80);
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.secondsUsed, 600);
    EXPECT_FALSE(result.timeUp);

    // Nothing changes after handing in, and a second hand-in keeps the first result.
    EXPECT_FALSE(e.answer("1"));
    EXPECT_FALSE(e.toggleFlag());
    EXPECT_FALSE(e.jump(0));
    EXPECT_EQ(e.handIn(kStart + 900 * kSecond).secondsUsed, 600);
    EXPECT_EQ(e.tick(kStart + 3000 * kSecond), MockExam::Tick::Finished);
}

TEST(MockExamTest, TheClockWarnsOnceAtFiveMinutesAndEndsThePaperWhenTimeIsUp)
{
    MockExam e = exam(10, 30, 10);
    e.answer("1");
    EXPECT_EQ(e.remainingSeconds(kStart), 1800);
    EXPECT_EQ(e.tick(kStart + 1 * kSecond), MockExam::Tick::Running);
    EXPECT_EQ(e.tick(kStart + 1499 * kSecond), MockExam::Tick::Running); // 5:01 left
    EXPECT_EQ(e.tick(kStart + 1500 * kSecond), MockExam::Tick::Warning); // 5:00 left
    EXPECT_EQ(e.tick(kStart + 1501 * kSecond), MockExam::Tick::Running);
    EXPECT_EQ(e.remainingSeconds(kStart + 1799 * kSecond + 1), 1); // shown as 0:01 until it is over
    EXPECT_EQ(e.tick(kStart + 1800 * kSecond), MockExam::Tick::TimeUp);
    EXPECT_TRUE(e.isFinished());
    EXPECT_TRUE(e.result().timeUp);
    EXPECT_EQ(e.result().secondsUsed, 1800);
    EXPECT_EQ(e.result().score, 10);

    // A clock that jumps past the end (a sleeping machine) ends it at once, with no warning first.
    MockExam late = exam(10, 30, 10);
    EXPECT_EQ(late.tick(kStart + 7200 * kSecond), MockExam::Tick::TimeUp);
    EXPECT_EQ(mockClockText(late.remainingSeconds(kStart + 7200 * kSecond)), GBK("剩余时间 0:00"));
    EXPECT_EQ(mockClockText(2699), GBK("剩余时间 44:59"));
}

TEST(MockExamTest, ThePassMarkIsNinetyPointsInBothSubjects)
{
    struct Case
    {
        int count;
        int pointsEach;
        int right;
        int score;
        bool passed;
    };
    for (const Case& c :
         {Case{100, 1, 89, 89, false}, Case{100, 1, 90, 90, true}, Case{100, 1, 100, 100, true},
          Case{50, 2, 44, 88, false}, Case{50, 2, 45, 90, true}}) {
        MockExam e = exam(c.count, 45, c.pointsEach);
        for (int i = 0; i < c.count; ++i) {
            e.answer(i < c.right ? "1" : "3");
            e.next();
        }
        const MockResult& result = e.handIn(kStart);
        EXPECT_EQ(result.score, c.score) << c.count << " " << c.right;
        EXPECT_EQ(result.passed, c.passed) << c.count << " " << c.right;
    }
}

TEST(MockExamTest, TheLearnerIsToldOnceWhenTheWrongAnswersPassWhatAPassCanCarry)
{
    // Answers go in paper order: 'r' right, 'w' wrong, 'c' the question before changed to right,
    // 'x' the question before taken back. told: the answers after which the notice comes (1-based);
    // the notice comes once however many more are wrong.
    struct Case
    {
        const char* name;
        int count;
        int pointsEach;
        std::string answers;
        int limit;
        std::vector<int> told;
        int wrongAtEnd;
    };
    const std::string ten(10, 'w');
    const std::string five(5, 'w');
    for (const Case& c : {
             Case{"subject 1: ten wrong still pass", 100, 1, ten + "rrr", 10, {}, 10},
             Case{"subject 1: the eleventh wrong", 100, 1, "r" + ten + "w" + "ww", 10, {12}, 13},
             Case{"subject 4: five wrong still pass", 50, 2, five + "rr", 5, {}, 5},
             Case{"subject 4: the sixth wrong", 50, 2, five + "w" + "w", 5, {6}, 7},
             Case{"a wrong answer changed to right does not count", 50, 2, five + "wc" + "r", 5, {6}, 5},
             Case{"an answer taken back does not count", 50, 2, five + "xw", 5, {}, 5},
         }) {
        SCOPED_TRACE(c.name);
        MockExam e = exam(c.count, 45, c.pointsEach);
        EXPECT_EQ(e.wrongLimit(), c.limit);
        std::vector<int> told;
        for (std::size_t step = 0; step < c.answers.size(); ++step) {
            switch (c.answers[step]) {
            case 'r':
            case 'w':
                if (step > 0)
                    e.next();
                e.answer(c.answers[step] == 'r' ? "1" : "2");
                break;
            case 'c':
                e.answer("1");
                break;
            case 'x':
                e.answer("");
                break;
            }
            if (e.takeCannotPassNotice())
                told.push_back(static_cast<int>(step) + 1);
        }
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(e.wrongCount(), c.wrongAtEnd);
        // Handed in, nothing more is told.
        e.handIn(kStart);
        EXPECT_FALSE(e.takeCannotPassNotice());
    }
}

TEST(MockExamTest, SeveralAnswerQuestionsCountOnlyWhenEveryRightOptionIsChosen)
{
    MockExam e(paper(4, 3, 30, 2), kStart);
    for (std::size_t i = 0; i < 3; ++i)
        e.setRightAnswer(i, "134");
    e.answer("413"); // the same set
    e.next();
    e.answer("13"); // one missing
    e.next();
    e.answer("1234"); // one too many
    EXPECT_TRUE(e.isRight(0));
    EXPECT_FALSE(e.isRight(1));
    EXPECT_FALSE(e.isRight(2));
    EXPECT_EQ(e.handIn(kStart).score, 2);
}

TEST(MockExamTest, TheReviewListsThePaperInOrderWithTheChoices)
{
    MockExam e = exam(3);
    e.answer("1");
    e.jump(2);
    e.answer("2");
    e.handIn(kStart);
    std::vector<std::optional<Question>> questions(3);
    for (std::size_t i = 0; i < 3; ++i) {
        questions[i] = Question{};
        questions[i]->question = "q" + std::to_string(i);
        questions[i]->answer = "1";
    }
    const ExamReview review = e.review(GBK("科目一"), questions);
    EXPECT_TRUE(review.mock);
    ASSERT_EQ(review.items.size(), 3u);
    EXPECT_EQ(review.items[0].index, 100);
    EXPECT_TRUE(review.items[0].right);
    EXPECT_EQ(review.items[1].chosen, "");
    EXPECT_FALSE(review.items[1].right);
    EXPECT_EQ(review.items[2].chosen, "2");
    EXPECT_EQ(review.wrongCount(), 2);
    EXPECT_EQ(review.score, 10);
}

} // namespace
} // namespace kestrova::core

// Practice on the study pages without a window: a list taken in order with the exam window's
// question and answer logic, the book's rule on the list shown, the keys, and the pages' texts.
#include <core/StudyPractice.h>
#include <gtest/gtest.h>
#include <map>

namespace kestrova::core {
namespace {

// A bank answer in the bank's shape (nine quoted pairs).
std::string bankAnswer(const std::string& question, const std::array<std::string, 4>& options,
                       const std::string& answer)
{
    return R"({"id":"1","question":")" + question + R"(","A":")" + options[0] + R"(","B":")" + options[1] +
           R"(","C":")" + options[2] + R"(","D":")" + options[3] + R"(","answer":")" + answer +
           R"(","picture":"","explain":"E"})";
}

class QuestionDrillTest : public ::testing::Test
{
protected:
    std::map<int, std::string> bank{
        {10, bankAnswer("single", {"a", "b", "c", "d"}, "3")},
        {11, bankAnswer("several", {"a", "b", "c", "d"}, "134")},
        {12, bankAnswer("true or false", {"", "", "", ""}, "2")},
    };
    std::vector<int> fetched;
    QuestionDrill::FetchQuestion fetch = [this](int index) {
        fetched.push_back(index);
        const auto found = bank.find(index);
        return found == bank.end() ? std::string() : found->second;
    };
};

TEST_F(QuestionDrillTest, TheListIsTakenInOrderAndAFailedLoadKeepsThePlace)
{
    QuestionDrill drill;
    drill.start({10, 99, 11}, 0);
    ASSERT_EQ(drill.load(fetch), QuestionDrill::Load::Loaded);
    EXPECT_EQ(drill.currentIndex(), 10);
    EXPECT_EQ(drill.next(fetch), QuestionDrill::Load::Failed); // 99 gives nothing usable
    EXPECT_EQ(drill.position(), 0u);
    EXPECT_EQ(drill.currentIndex(), 10); // the question on screen is still 10
    drill.start({10, 99, 11}, 2);
    EXPECT_EQ(drill.load(fetch), QuestionDrill::Load::Loaded);
    EXPECT_EQ(drill.question().question, "several");
    EXPECT_EQ(drill.next(fetch), QuestionDrill::Load::Finished);
    EXPECT_EQ(drill.position(), 2u);
    EXPECT_EQ(fetched, (std::vector<int>{10, 99, 11}));

    // A jump: to a place that loads, to one that does not (the place and the question stay), past the end.
    drill.start({10, 99, 11}, 0);
    ASSERT_EQ(drill.goTo(2, fetch), QuestionDrill::Load::Loaded);
    EXPECT_EQ(drill.currentIndex(), 11);
    EXPECT_EQ(drill.goTo(1, fetch), QuestionDrill::Load::Failed);
    EXPECT_EQ(drill.position(), 2u);
    EXPECT_EQ(drill.currentIndex(), 11);
    EXPECT_EQ(drill.goTo(3, fetch), QuestionDrill::Load::Finished);
    EXPECT_EQ(drill.position(), 2u);

    drill.start({10}, 5); // a place past the end is the last one
    EXPECT_EQ(drill.position(), 0u);
    drill.start({});
    EXPECT_EQ(drill.load(fetch), QuestionDrill::Load::Finished);
}

TEST_F(QuestionDrillTest, AnswersAreJudgedOnceWithTheExamWindowsVerdicts)
{
    struct Case
    {
        int index;
        const char* chosen;
        bool correct;
        const char* line;
    };
    for (const Case& c :
         {Case{10, "3", true, "回答正确！"}, Case{10, "1", false, "回答错误！正确答案应该是C"},
          Case{11, "134", true, "回答正确！"}, Case{11, "13", false, "回答错误！正确答案应该是ACD"},
          Case{12, "1", false, "回答错误！正确答案应该是2"}}) {
        QuestionDrill drill;
        drill.start({c.index});
        ASSERT_EQ(drill.load(fetch), QuestionDrill::Load::Loaded);
        EXPECT_EQ(drill.submit("").outcome, Submission::Outcome::NothingChosen);
        const QuestionDrill::Judged judged = drill.submit(c.chosen);
        EXPECT_EQ(judged.outcome, Submission::Outcome::Judged);
        EXPECT_EQ(judged.correct, c.correct) << c.index << " " << c.chosen;
        EXPECT_EQ(judged.chosen, c.chosen);
        EXPECT_EQ(judged.verdict.line, text::toGbk(c.line)) << c.index << " " << c.chosen;
        EXPECT_EQ(drill.submit(c.chosen).outcome, Submission::Outcome::AlreadyAnswered);
    }
    QuestionDrill nothingShown;
    EXPECT_EQ(nothingShown.submit("1").outcome, Submission::Outcome::NothingChosen);
}

TEST(StudyPracticeTest, TheBookRuleOnTheListShown)
{
    struct Step
    {
        int index;
        bool correct;
        bool inBook;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"a wrong answer brings a question in", {{7, false, true}}},
        {"one right answer keeps it", {{7, false, true}, {7, true, true}}},
        {"two right answers in a row take it out", {{7, false, true}, {7, true, true}, {7, true, false}}},
        {"a wrong answer between starts the streak again",
         {{7, false, true}, {7, true, true}, {7, false, true}, {7, true, true}, {7, true, false}}},
        {"a right answer to a question not in the book changes nothing", {{7, true, false}}},
    };
    for (const Case& c : cases) {
        std::vector<BookEntry> book{{3, "signs", 1, 0, 100}};
        std::int64_t time = 1000;
        for (const Step& step : c.steps)
            EXPECT_EQ(applyBookAnswer(book, step.index, step.correct, ++time), step.inBook) << c.name;
        EXPECT_EQ(book.back().index, 3) << c.name; // the others stay as they were
        const bool listed =
            std::any_of(book.begin(), book.end(), [](const BookEntry& e) { return e.index == 7; });
        EXPECT_EQ(listed, c.steps.back().inBook) << c.name;
    }
    std::vector<BookEntry> book{{3, "signs", 1, 1, 100}};
    applyBookAnswer(book, 3, false, 200);
    EXPECT_EQ(book[0].wrong, 2);
    EXPECT_EQ(book[0].streak, 0);
    EXPECT_EQ(book[0].lastWrong, 200);
}

TEST(StudyPracticeTest, KeysOfTheQuestionView)
{
    struct Case
    {
        int code;
        DrillKey::Action action;
        int choice;
    };
    for (const Case& c : {Case{'1', DrillKey::Action::Choose, 0}, Case{'4', DrillKey::Action::Choose, 3},
                          Case{'A', DrillKey::Action::Choose, 0}, Case{'D', DrillKey::Action::Choose, 3},
                          Case{13, DrillKey::Action::Submit, 0}, Case{39, DrillKey::Action::Next, 0},
                          Case{'5', DrillKey::Action::None, 0}, Case{'E', DrillKey::Action::None, 0},
                          Case{37, DrillKey::Action::None, 0}}) {
        const DrillKey key = drillKey(c.code);
        EXPECT_EQ(key.action, c.action) << c.code;
        EXPECT_EQ(key.choice, c.choice) << c.code;
    }
}

TEST(StudyPracticeTest, TheWeakestTopicsComeFirst)
{
    const std::vector<TopicAccuracy> topics = {
        {"signs", "", 4, 3},   {"points", "", 3, 1},   {"markings", "", 0, 0},
        {"licence", "", 2, 1}, {"accident", "", 6, 2},
    };
    std::vector<std::string> order;
    for (const TopicAccuracy& topic : weakestFirst(topics))
        order.push_back(topic.topic);
    // 1/3 and 2/6 tie and keep their order; nothing answered goes last.
    EXPECT_EQ(order, (std::vector<std::string>{"points", "accident", "licence", "signs", "markings"}));
}

TEST(StudyPracticeTest, TextsOfTheStudyPages)
{
    EXPECT_EQ(bookTabCaption(3), text::toGbk("错题本 (3)"));
    EXPECT_EQ(accuracyText(0, 0), text::toGbk("—"));
    EXPECT_EQ(accuracyText(2, 3), "67%");
    EXPECT_EQ(durationText(725), text::toGbk("12分05秒"));
    EXPECT_EQ(durationText(0), text::toGbk("0分00秒"));
    EXPECT_EQ(positionText(3, 12), text::toGbk("第 3 / 12 题"));
    EXPECT_EQ(bookEntryText({12, "signs", 3, 1, 0}, text::toGbk("交通标志")),
              text::toGbk("第12题  交通标志  错3次  已连对1次"));
    // An exam left before its end says so, with what was answered, whatever its score.
    ExamEntry exam;
    exam.passed = true;
    EXPECT_EQ(examResultText(exam), text::toGbk("合格"));
    exam.passed = false;
    EXPECT_EQ(examResultText(exam), text::toGbk("不合格"));
    exam.finished = false;
    exam.answered = 23;
    EXPECT_EQ(examResultText(exam), text::toGbk("未完成（已答 23 题）"));
}

// Exams taken minutes apart on one evening must not collapse into one vertical line on a day-wide
// axis; exams weeks apart keep a margin in proportion.
TEST(StudyPracticeTest, TheScoreChartSpansTheExamsWithAMargin)
{
    constexpr std::int64_t kMinute = 60 * 1000;
    constexpr std::int64_t t = 1765555555000;
    struct Case
    {
        std::vector<std::int64_t> times;
        std::int64_t first;
        std::int64_t last;
    };
    const std::vector<Case> cases = {
        {{}, t - 30 * kMinute, t + 30 * kMinute},                                   // none: around now
        {{t}, t - 30 * kMinute, t + 30 * kMinute},                                  // one
        {{t, t + 3 * kMinute, t + 5 * kMinute}, t - 5 * kMinute, t + 10 * kMinute}, // one evening
        {{t + 200 * kMinute, t}, t - 10 * kMinute, t + 210 * kMinute},              // any order
        {{t, t + 28 * 24 * 60 * kMinute}, t - 2016 * kMinute, t + 28 * 24 * 60 * kMinute + 2016 * kMinute},
    };
    for (const Case& c : cases) {
        const TimeSpan span = scoreChartSpan(c.times, t);
        EXPECT_EQ(span.first, c.first) << c.times.size();
        EXPECT_EQ(span.last, c.last) << c.times.size();
    }
}

} // namespace
} // namespace kestrova::core

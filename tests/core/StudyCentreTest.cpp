// What the study centre's pages show and how they follow an answer before the stack is read
// again: the walk's resume point, jumps and progress; the favourites; today's review; the
// readiness lines with and without an estimate; the review's answers and its filter; the search
// text; the question font size kept in the settings store.
#include <core/StudyCentre.h>
#include <core/StudyPractice.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kestrova::core {
namespace {

namespace fs = std::filesystem;

TEST(StudyCentreTest, TheWalkResumesAtTheFirstQuestionNotYetAnswered)
{
    const std::vector<Chapter> chapters = {{"b", {}, {5, 3}, 0, 0}, {"a", {}, {4, 1, 2}, 0, 0}};
    const std::vector<int> walk = walkIndexes(chapters, 1);
    EXPECT_EQ(walk, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(walkIndexes({}, 4).size(), 1773u - 1536u + 1u); // no chapters: the bank range
    EXPECT_EQ(walkIndexes({}, 4).front(), 1536);

    EXPECT_EQ(walkStartPosition(walk, 3), 2u);
    EXPECT_EQ(walkStartPosition(walk, 0), 0u); // all done: from the start again
    EXPECT_EQ(walkStartPosition(walk, 99), 0u);

    // Answering the awaited question moves the progress on; any other leaves it to the stack.
    WalkProgress progress{1, 5, 2, 3};
    applyWalkAnswer(progress, walk, 5);
    EXPECT_EQ(progress.done, 2);
    applyWalkAnswer(progress, walk, 3);
    EXPECT_EQ(progress.done, 3);
    EXPECT_EQ(progress.next, 4);
    EXPECT_EQ(walkProgressText(progress), GBK("已练 3 / 5"));
    progress = {1, 5, 4, 5};
    applyWalkAnswer(progress, walk, 5);
    EXPECT_EQ(progress.done, 5);
    EXPECT_EQ(progress.next, 0);
}

TEST(StudyCentreTest, AJumpTakesANumberOfTheWalkOnly)
{
    struct Case
    {
        const char* typed;
        std::optional<std::size_t> position;
    };
    for (const Case& c : {Case{"1", 0}, Case{" 974 ", 973}, Case{"975", std::nullopt},
                          Case{"0", std::nullopt}, Case{"", std::nullopt}, Case{"-3", std::nullopt},
                          Case{"12a", std::nullopt}, Case{"99999999999999999999", std::nullopt}})
        EXPECT_EQ(jumpPosition(c.typed, 974), c.position) << c.typed;
}

TEST(StudyCentreTest, FavouritesToggleNewestFirst)
{
    FavouriteSet set;
    set.assign({{12, 300, {}}, {7, 200, {}}, {12, 100, {}}});
    EXPECT_EQ(set.ordered(), (std::vector<int>{12, 7}));
    EXPECT_TRUE(set.toggle(40));
    EXPECT_EQ(set.ordered(), (std::vector<int>{40, 12, 7}));
    EXPECT_FALSE(set.toggle(12));
    EXPECT_FALSE(set.contains(12));
    EXPECT_EQ(set.ordered(), (std::vector<int>{40, 7}));
    EXPECT_EQ(favouritesTabCaption(set.size()), GBK("收藏 (2)"));
    EXPECT_EQ(subjectOfIndex(974), 1);
    EXPECT_EQ(subjectOfIndex(1536), 4);
    EXPECT_EQ(subjectOfIndex(1200), 0);
}

TEST(StudyCentreTest, AFavouritesLineSaysWhatTheQuestionIsAbout)
{
    const std::string forty(40, 'x');
    struct Case
    {
        const char* name;
        Text question;
        Text line;
    };
    for (const Case& c : {
             Case{"not known yet", "", GBK("★ 第1537题")},
             Case{"short", GBK("机动车仪表板上（如图所示）亮时，表示什么？"),
                  GBK("★ 第1537题  机动车仪表板上（如图所示）亮时，表示什么？")},
             Case{"forty characters exactly", forty, GBK("★ 第1537题  ") + forty},
             Case{"cut after forty", GBK("驾驶") + forty,
                  GBK("★ 第1537题  驾驶") + std::string(38, 'x') + GBK("…")},
             Case{"line breaks", GBK("第一行\n第二行"), GBK("★ 第1537题  第一行 第二行")},
         })
        EXPECT_EQ(favouriteText(1537, c.question), c.line) << c.name;
}

TEST(StudyCentreTest, AnAnsweredDueQuestionLeavesTodaysList)
{
    ReviewSchedule review{{{7, 1, 10}, {9, 2, 10}}, 2, 5};
    applyReviewAnswer(review, 8); // not due: nothing changes
    EXPECT_EQ(review.dueToday, 2);
    applyReviewAnswer(review, 7);
    EXPECT_EQ(review.dueToday, 1);
    ASSERT_EQ(review.due.size(), 1u);
    EXPECT_EQ(review.due[0].index, 9);
    EXPECT_EQ(reviewTabCaption(review.dueToday), GBK("今日复习 (1)"));
    EXPECT_EQ(nothingDueText(0), GBK("今天没有要复习的题目。答错的题会按 1、2、4、8、16 天的间隔回来复习。"));
    EXPECT_EQ(nothingDueText(79), GBK("今天没有要复习的题目。已有 79 道题排在以后的日子：答错的题会按 "
                                      "1、2、4、8、16 天的间隔回来复习。"));
    EXPECT_EQ(dueText({9, 2, 20430}, 20433), GBK("第9题  间隔 2 天，已逾期 3 天"));
    EXPECT_EQ(dueText({9, 2, 20433}, 20433), GBK("第9题  间隔 2 天"));
    EXPECT_EQ(dueText({9, 2, 20430}, 0), GBK("第9题  间隔 2 天"));
}

TEST(StudyCentreTest, ReadinessSaysWhyThereIsNoEstimateBelowTheMinimum)
{
    Readiness few{23, 50, std::nullopt, std::nullopt, {}};
    ReadinessLines lines = readinessLines(few);
    EXPECT_EQ(lines.headline, GBK("答题还不够，暂不估计：至少要答 50 题，现在是 23 题。"));
    EXPECT_EQ(lines.basis, GBK("基于最近 23 题"));
    EXPECT_TRUE(lines.expected.empty());

    Readiness enough{500,
                     50,
                     0.634,
                     88.44,
                     {{"signs", GBK("交通标志"), 0.72, 0.081, 4.6},
                      {"x", {}, 0.5, 0.02},
                      {"lines", GBK("交通标线"), 0.3, 1e-9, 5.86},
                      {"far", GBK("高速公路"), 0.4, -1e-12, 3.3}}};
    lines = readinessLines(enough);
    EXPECT_EQ(lines.headline, GBK("现在考试的通过概率 63%"));
    EXPECT_EQ(lines.basis, GBK("基于最近 500 题"));
    EXPECT_EQ(lines.expected, GBK("预计得分 88.4 分"));
    ASSERT_EQ(lines.raise.size(), 4u);
    EXPECT_EQ(lines.raise[0],
              GBK("交通标志：正确率 72%，练到 95% 预计多得 4.6 分，通过概率提高 8.1 个百分点"));
    // No title: its key; no points (an older stack): the probability alone.
    EXPECT_EQ(lines.raise[1], "x" + GBK("：正确率 50%，练到 95% 可使通过概率提高 2.0 个百分点"));
    // Far from the pass mark the probability moves by less than one decimal shows (a rounding
    // error may even make it negative): the points alone, never "提高 0.0" or "-0.0".
    EXPECT_EQ(lines.raise[2], GBK("交通标线：正确率 30%，练到 95% 预计多得 5.9 分"));
    EXPECT_EQ(lines.raise[3], GBK("高速公路：正确率 40%，练到 95% 预计多得 3.3 分"));
}

TEST(StudyCentreTest, TheReviewNamesAnswersAndFiltersTheWrongOnes)
{
    Question choice;
    choice.options = {"a", "b", "c", "d"};
    choice.answer = "134";
    Question trueFalse;
    trueFalse.answer = "2";
    ExamReview review;
    review.subject = GBK("科目四");
    review.score = 92;
    review.passed = true;
    review.items = {{1600, choice, "134", true}, {1601, trueFalse, "1", false}, {1602, choice, "", false}};
    EXPECT_EQ(reviewAnswerLine(review.items[0]), GBK("你的答案：ACD    正确答案：ACD"));
    EXPECT_EQ(reviewAnswerLine(review.items[1]), GBK("你的答案：正确    正确答案：错误"));
    EXPECT_EQ(reviewAnswerLine(review.items[2]), GBK("你的答案：未作答    正确答案：ACD"));
    EXPECT_EQ(reviewPositions(review, false), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(reviewPositions(review, true), (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(reviewHeadline(review), GBK("考试 科目四：92分 合格，错 2 题（共 3 题）"));
}

TEST(StudyCentreTest, SearchTextsAndErrorRates)
{
    EXPECT_EQ(searchQuery("  ab "), Text("ab"));
    EXPECT_FALSE(searchQuery("   "));
    // Full-width spaces, as a Chinese input method types them, are spaces too; the bytes of a
    // character that happen to look like one are not.
    EXPECT_EQ(searchQuery(GBK("\u3000 安全带\u3000")), GBK("安全带"));
    EXPECT_FALSE(searchQuery(GBK("\u3000\u3000")));
    EXPECT_EQ(searchQuery(GBK("啊")), GBK("啊")); // B0 A1: its trail byte is no space
    EXPECT_EQ(characterCount(GBK("系好安全带 ok")), 8u);
    EXPECT_EQ(searchHitText({12, 1, "explanation", GBK("系好安全带")}),
              GBK("科目一 第12题 [解释] 系好安全带"));
    EXPECT_EQ(errorRateText({5, 0.416, 57}), GBK("全站错误率 42%（57 次作答）"));
    EXPECT_EQ(errorRateText({5, std::nullopt, 3}), GBK("全站作答 3 次，还不足以算出错误率"));
}

TEST(StudyCentreTest, TheQuestionFontSizeIsKeptWithinItsRange)
{
    EXPECT_EQ(steppedFontSize(12, 1), 14);
    EXPECT_EQ(steppedFontSize(kLargestQuestionFont, 1), kLargestQuestionFont);
    EXPECT_EQ(steppedFontSize(kSmallestQuestionFont, -1), kSmallestQuestionFont);

    const fs::path dir = fs::temp_directory_path() / ("kestrova-font-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const RegistryHelper registry(SettingsFile(dir / "settings"));
    EXPECT_EQ(rememberedQuestionFontSize(registry), kDefaultQuestionFont);
    ASSERT_TRUE(rememberQuestionFontSize(registry, 20));
    EXPECT_EQ(rememberedQuestionFontSize(RegistryHelper(SettingsFile(dir / "settings"))), 20);
    ASSERT_TRUE(rememberQuestionFontSize(registry, 400)); // what a damaged file might hold
    EXPECT_EQ(rememberedQuestionFontSize(registry), kDefaultQuestionFont);
    fs::remove_all(dir);
}

} // namespace
} // namespace kestrova::core

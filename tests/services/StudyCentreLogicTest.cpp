// The study centre's pure logic: the walk's progress, the drills' selection, favourites, the
// review schedule over days, the mock paper's composition, the readiness estimate and what a
// search hit shows.
#include "study/MockPaper.h"
#include "study/Readiness.h"
#include "study/StudyDrills.h"
#include "study/StudySchedule.h"
#include "study/StudySearch.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace kestrova::test {
namespace {

using namespace kestrova::services;
using Indexes = std::vector<int>;

// --- the walk ---------------------------------------------------------------------------------

TEST(StudyWalk, ProgressCountsWalkedQuestionsAndPointsAtTheFirstOpenOne)
{
    std::vector<BankEntry> bank;
    for (int index : {1, 2, 3, 4, 5})
        bank.push_back({index, "signs", AnswerKind::Single, Media::None});
    struct Case
    {
        Indexes walked;
        WalkProgress expected;
    };
    const Case cases[] = {
        {{}, {5, 0, 1}},
        {{1, 2}, {5, 2, 3}},
        {{2, 4}, {5, 2, 1}},         // a gap: back to the first open question
        {{1, 1, 99}, {5, 1, 2}},     // repeats count once, questions the bank lacks not at all
        {{5, 4, 3, 2, 1}, {5, 5, 0}} // all done
    };
    for (const Case& c : cases)
        EXPECT_EQ(walkProgress(bank, c.walked), c.expected) << ::testing::PrintToString(c.walked);
    EXPECT_EQ(walkProgress({}, Indexes{1}), (WalkProgress{0, 0, 0}));
}

// --- drills -------------------------------------------------------------------------------------

Indexes indexesOf(const std::vector<DrillQuestion>& questions)
{
    Indexes out;
    for (const DrillQuestion& q : questions)
        out.push_back(q.index);
    return out;
}

TEST(StudyDrills, EachDrillSelectsItsQuestions)
{
    const std::vector<BankEntry> bank = {
        {1, "a", AnswerKind::TrueFalse, Media::None},   {2, "a", AnswerKind::Single, Media::Picture},
        {3, "b", AnswerKind::Multiple, Media::Picture}, {4, "b", AnswerKind::Single, Media::Clip},
        {5, "a", AnswerKind::TrueFalse, Media::None},   {6, "c", AnswerKind::Single, Media::None},
    };
    const std::vector<QuestionStats> stats = {
        {1, 1, 10, 5},  // 0.5
        {1, 2, 4, 4},   // too few answers for a rate
        {1, 3, 5, 1},   // 0.2, just enough answers
        {1, 5, 10, 0},  // never wrong
        {1, 6, 20, 10}, // 0.5 with more answers than 1
        {1, 99, 20, 20} // not in the bank
    };
    const Indexes answered = {2, 5, 77};
    const std::pair<const char*, Indexes> cases[] = {
        {"truefalse", {1, 5}}, {"single", {2, 4, 6}},    {"multiple", {3}},   {"picture", {2, 3}},
        {"clip", {4}},         {"unseen", {1, 3, 4, 6}}, {"hard", {6, 1, 3}},
    };
    for (const auto& [name, expected] : cases) {
        const auto drill = drillOf(name);
        ASSERT_TRUE(drill) << name;
        EXPECT_EQ(indexesOf(drillQuestions(*drill, bank, stats, answered)), expected) << name;
    }
    EXPECT_FALSE(drillOf("Hard"));
    EXPECT_FALSE(drillOf(""));

    // Every question carries its counts; the rate only from five answers on.
    const auto all = drillQuestions(Drill::Unseen, bank, stats, Indexes{});
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0], (DrillQuestion{1, 10, 0.5}));
    EXPECT_EQ(all[1], (DrillQuestion{2, 4, std::nullopt}));
    EXPECT_EQ(all[2], (DrillQuestion{3, 5, 0.2}));
    EXPECT_EQ(all[3], (DrillQuestion{4, 0, std::nullopt}));
    EXPECT_EQ(all[4], (DrillQuestion{5, 10, 0.0}));
}

TEST(StudyDrills, HardHoldsAtMostAHundredOfTheHighestRates)
{
    std::vector<BankEntry> bank;
    std::vector<QuestionStats> stats;
    for (int index = 1; index <= 150; ++index) {
        bank.push_back({index, "a", AnswerKind::Single, Media::None});
        // Question i is wrong i times in 200: the highest rates are the highest indexes.
        stats.push_back({1, index, 200, index});
    }
    const auto hard = drillQuestions(Drill::Hard, bank, stats, Indexes{});
    ASSERT_EQ(hard.size(), kMaxHardQuestions);
    EXPECT_EQ(hard.front().index, 150);
    EXPECT_EQ(hard.back().index, 51);
    // Equal rates compare exactly (1/5 and 40/200), then by answers.
    const std::vector<QuestionStats> equal = {{1, 1, 5, 1}, {1, 2, 200, 40}};
    EXPECT_EQ(indexesOf(drillQuestions(Drill::Hard, std::span(bank).first(2), equal, Indexes{})),
              (Indexes{2, 1}));
}

TEST(StudyKinds, ABankQuestionIsKnownByItsOptionsAnswerAndPicture)
{
    Question q;
    q.index = 7;
    q.topic = "signs";
    q.answer = "1";
    EXPECT_EQ(bankEntryOf(q).kind, AnswerKind::TrueFalse);
    EXPECT_EQ(bankEntryOf(q).media, Media::None);
    q.options = {"a", "b", "c", "d"};
    EXPECT_EQ(bankEntryOf(q).kind, AnswerKind::Single);
    q.answer = "134";
    q.picture = "signs/stop.svg";
    EXPECT_EQ(bankEntryOf(q).kind, AnswerKind::Multiple);
    EXPECT_EQ(bankEntryOf(q).media, Media::Picture);
    q.picture = "clips/merge.clip";
    EXPECT_EQ(bankEntryOf(q).media, Media::Clip);
}

// --- favourites ---------------------------------------------------------------------------------

TEST(StudyFavourites, TheNewestRecordOfEachQuestionDecides)
{
    struct Case
    {
        const char* what;
        std::vector<FavouriteEvent> events; // in arrival order
        std::vector<Favourite> expected;
    };
    const Case cases[] = {
        {"unstarred later", {{1, 100, true}, {2, 200, true}, {1, 300, false}}, {{2, 200}}},
        {"an older star arriving late changes nothing", {{1, 300, false}, {1, 100, true}}, {}},
        {"equal times: the later arrival wins (off)", {{3, 500, true}, {3, 500, false}}, {}},
        {"equal times: the later arrival wins (on)", {{3, 500, false}, {3, 500, true}}, {{3, 500}}},
        {"starred again", {{1, 100, true}, {1, 200, false}, {1, 300, true}}, {{1, 300}}},
        {"newest first", {{1, 100, true}, {2, 300, true}, {3, 200, true}}, {{2, 300}, {3, 200}, {1, 100}}},
        {"equal times of two questions: the later arrival first",
         {{4, 100, true}, {5, 100, true}},
         {{5, 100}, {4, 100}}},
        {"never starred", {{6, 100, false}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(currentFavourites(c.events), c.expected) << c.what;
}

// --- the review schedule ------------------------------------------------------------------------

constexpr Millis kDay = 86'400'000;
constexpr Millis kHour = 3'600'000;
// A time on a study day (UTC+8), at an hour of that day.
constexpr Millis at(std::int64_t day, int hour = 9)
{
    return day * kDay - 8 * kHour + hour * kHour;
}

TEST(StudySchedule, DaysAreChinaCalendarDays)
{
    EXPECT_EQ(studyDay(at(0, 0)), 0);
    EXPECT_EQ(studyDay(at(0, 0) - 1), -1);
    EXPECT_EQ(studyDay(0), 0);              // 08:00 in China
    EXPECT_EQ(studyDay(16 * kHour - 1), 0); // 23:59:59.999 in China
    EXPECT_EQ(studyDay(16 * kHour), 1);     // midnight in China, 16:00 UTC
    EXPECT_EQ(studyDay(at(20'000, 23)), 20'000);
}

TEST(StudySchedule, LeitnerBoxesOverDays)
{
    struct Answer
    {
        std::int64_t day;
        bool correct;
        int hour = 9;
    };
    struct Case
    {
        const char* what;
        std::vector<Answer> answers;
        std::optional<ReviewItem> expected; // question 1's place, none when off the schedule
    };
    const Case cases[] = {
        {"right only: never scheduled", {{0, true}}, std::nullopt},
        {"wrong: box 1, due the next day", {{0, false}}, ReviewItem{1, 1, 1}},
        {"right the same day: not yet due", {{0, false}, {0, true, 20}}, ReviewItem{1, 1, 1}},
        {"right when due: box 2", {{0, false}, {1, true}}, ReviewItem{1, 2, 3}},
        {"right before due in box 2: unchanged", {{0, false}, {1, true}, {2, true}}, ReviewItem{1, 2, 3}},
        {"right when due in box 2: box 4", {{0, false}, {1, true}, {3, true}}, ReviewItem{1, 4, 7}},
        {"right when overdue: up one box from that day", {{0, false}, {5, true}}, ReviewItem{1, 2, 7}},
        {"up to box 16", {{0, false}, {1, true}, {3, true}, {7, true}, {15, true}}, ReviewItem{1, 16, 31}},
        {"right in box 16 when due: off the schedule",
         {{0, false}, {1, true}, {3, true}, {7, true}, {15, true}, {31, true}},
         std::nullopt},
        {"wrong in box 16: back to box 1",
         {{0, false}, {1, true}, {3, true}, {7, true}, {15, true}, {20, false}},
         ReviewItem{1, 1, 21}},
        {"wrong again when due: box 1 again", {{0, false}, {1, false}}, ReviewItem{1, 1, 2}},
        {"answers count in time order, not arrival order", {{1, true}, {0, false}}, ReviewItem{1, 2, 3}},
    };
    for (const Case& c : cases) {
        std::vector<AnswerEvent> answers;
        for (const Answer& a : c.answers)
            answers.push_back({1, at(a.day, a.hour), a.correct});
        const auto schedule = reviewSchedule(answers);
        if (!c.expected) {
            EXPECT_TRUE(schedule.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(schedule.size(), 1u) << c.what;
        EXPECT_EQ(schedule[0], *c.expected) << c.what;
    }

    // Equal times in the order given: a right answer given after the wrong one is the same day.
    EXPECT_EQ(reviewSchedule(std::vector<AnswerEvent>{{1, at(4), false}, {1, at(4), true}}),
              (std::vector<ReviewItem>{{1, 1, 5}}));
}

TEST(StudySchedule, DueQuestionsOldestFirstUpToToday)
{
    const std::vector<AnswerEvent> answers = {
        {7, at(3), false},  // due 4
        {2, at(1), false},  // due 2
        {5, at(3), false},  // due 4
        {9, at(10), false}, // due 11
    };
    const auto schedule = reviewSchedule(answers);
    EXPECT_EQ(schedule, (std::vector<ReviewItem>{{2, 1, 2}, {5, 1, 4}, {7, 1, 4}, {9, 1, 11}}));
    EXPECT_TRUE(dueBy(schedule, 1).empty());
    EXPECT_EQ(dueBy(schedule, 4), (std::vector<ReviewItem>{{2, 1, 2}, {5, 1, 4}, {7, 1, 4}}));
    EXPECT_EQ(dueBy(schedule, 30).size(), 4u);
}

// --- the mock paper -----------------------------------------------------------------------------

TEST(MockPaper, ShareInProportionGivesRemaindersToTheLargestFractions)
{
    struct Case
    {
        int total;
        std::vector<int> sizes;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {100, {50, 30, 20}, {50, 30, 20}},
        {10, {1, 1, 1}, {4, 3, 3}}, // equal remainders: the earlier part
        {3, {5, 5}, {2, 1}},
        {5, {0, 10}, {0, 5}},
        {4, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {10, {2, 3, 95}, {0, 0, 10}}, // 0.2, 0.3, 9.5: the half goes to the largest fraction
        {7, {1, 100}, {0, 7}},
        {0, {3, 4}, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shareInProportion(c.total, c.sizes), c.expected) << c.total;
}

// A subject-4 bank of uneven chapters: chapter i has (i + 2) true/false, (3 * i + 1) single and
// (i + 1) multiple questions, plus a topic the fixed list does not know.
std::vector<BankEntry> unevenBank()
{
    std::vector<BankEntry> bank;
    int index = 1536;
    const char* topics[] = {"civility",  "defensive", "special-roads", "weather-night",
                            "emergency", "vehicle",   "first-aid",     "extra"};
    for (int i = 0; i < 8; ++i) {
        for (int n = 0; n < i + 2; ++n)
            bank.push_back({index++, topics[i], AnswerKind::TrueFalse, Media::None});
        for (int n = 0; n < 3 * i + 1; ++n)
            bank.push_back({index++, topics[i], AnswerKind::Single, Media::None});
        for (int n = 0; n < i + 1; ++n)
            bank.push_back({index++, topics[i], AnswerKind::Multiple, Media::None});
    }
    return bank;
}

TEST(MockPaper, PapersHoldTheKindsWithoutRepeatsSpreadOverTheChapters)
{
    const std::vector<BankEntry> bank = unevenBank();
    std::map<int, const BankEntry*> byIndex;
    for (const BankEntry& entry : bank)
        byIndex[entry.index] = &entry;
    const auto chapters = paperChapters(4, bank);
    ASSERT_TRUE(chapters);
    ASSERT_EQ(chapters->size(), 8u);
    EXPECT_EQ(chapters->back().topic, "extra");

    // Each kind's share of a chapter is its proportional share, rounded down or up.
    const int kindTotals[] = {20, 20, 10};
    for (std::size_t kind = 0; kind < 3; ++kind) {
        int sum = 0;
        int inKind = 0;
        for (const PaperChapter& chapter : *chapters)
            inKind += static_cast<int>(chapter.byKind[kind].size());
        for (const PaperChapter& chapter : *chapters) {
            const double exact = kindTotals[kind] * double(chapter.byKind[kind].size()) / inKind;
            EXPECT_GE(chapter.quota[kind], static_cast<int>(exact)) << chapter.topic << " kind " << kind;
            EXPECT_LE(chapter.quota[kind], static_cast<int>(exact) + 1) << chapter.topic << " kind " << kind;
            sum += chapter.quota[kind];
        }
        EXPECT_EQ(sum, kindTotals[kind]);
    }

    std::set<Indexes> papers;
    std::set<int> everDrawn;
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        const auto paper = composeMockPaper(4, bank, seed);
        ASSERT_TRUE(paper) << seed;
        ASSERT_EQ(paper->size(), 50u) << seed;
        std::set<int> seen;
        std::map<std::string, std::array<int, 3>> perChapter;
        std::size_t position = 0;
        for (const PaperQuestion& q : *paper) {
            EXPECT_TRUE(seen.insert(q.index).second) << "repeated " << q.index << " seed " << seed;
            ASSERT_TRUE(byIndex.contains(q.index));
            const BankEntry& entry = *byIndex[q.index];
            EXPECT_EQ(q.kind, entry.kind) << q.index;
            // True/false first, then single, then multiple.
            const auto expectedKind = position < 20   ? AnswerKind::TrueFalse
                                      : position < 40 ? AnswerKind::Single
                                                      : AnswerKind::Multiple;
            EXPECT_EQ(q.kind, expectedKind) << "position " << position << " seed " << seed;
            ++perChapter[entry.topic][static_cast<std::size_t>(q.kind)];
            ++position;
        }
        for (const PaperChapter& chapter : *chapters)
            EXPECT_EQ(perChapter[chapter.topic], chapter.quota) << chapter.topic << " seed " << seed;
        // The same seed, the same paper.
        EXPECT_EQ(composeMockPaper(4, bank, seed), paper) << seed;
        Indexes order;
        for (const PaperQuestion& q : *paper)
            order.push_back(q.index);
        papers.insert(order);
        everDrawn.insert(seen.begin(), seen.end());
    }
    EXPECT_EQ(papers.size(), 200u) << "seeds gave the same paper";
    // Within a chapter every question has its chance: over many seeds each of those in a
    // chapter that gives the paper any of its kind is drawn at some point.
    for (const PaperChapter& chapter : *chapters) {
        for (std::size_t kind = 0; kind < 3; ++kind) {
            if (chapter.quota[kind] == 0)
                continue;
            for (int index : chapter.byKind[kind])
                EXPECT_TRUE(everDrawn.contains(index)) << index << " never drawn";
        }
    }
}

TEST(MockPaper, RulesPerSubjectAndABankTooSmallForAPaper)
{
    const auto one = paperRules(1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->questions(), 100);
    EXPECT_EQ(one->perKind, (std::array<int, 3>{40, 60, 0}));
    EXPECT_EQ(one->minutes, 45);
    EXPECT_EQ(one->pointsEach, 1);
    const auto four = paperRules(4);
    ASSERT_TRUE(four);
    EXPECT_EQ(four->perKind, (std::array<int, 3>{20, 20, 10}));
    EXPECT_EQ(four->minutes, 30);
    EXPECT_EQ(four->pointsEach, 2);
    EXPECT_FALSE(paperRules(2));

    // Nine multiple-choice questions cannot make ten.
    std::vector<BankEntry> bank = unevenBank();
    int multiples = 0;
    std::erase_if(bank,
                  [&](const BankEntry& e) { return e.kind == AnswerKind::Multiple && ++multiples > 9; });
    EXPECT_FALSE(composeMockPaper(4, bank, 1));
    EXPECT_FALSE(paperChapters(4, bank));
    // Subject 1 has no multiple-choice questions to take.
    std::vector<BankEntry> subjectOne;
    for (int i = 1; i <= 100; ++i)
        subjectOne.push_back({i, i % 2 ? "signs" : "points",
                              i <= 40 ? AnswerKind::TrueFalse : AnswerKind::Single, Media::None});
    const auto paper = composeMockPaper(1, subjectOne, 5);
    ASSERT_TRUE(paper);
    EXPECT_EQ(paper->size(), 100u);
}

// --- readiness ----------------------------------------------------------------------------------

TEST(Readiness, AHandComputedCase)
{
    // Chapter A: 6 of 8 right, so (6 + 0.6 × 2) / (8 + 2) = 0.72, two questions on the paper;
    // chapter B: no answers, so 0.6, one question.
    EXPECT_DOUBLE_EQ(chapterAccuracy(8, 6), 0.72);
    EXPECT_DOUBLE_EQ(chapterAccuracy(0, 0), 0.6);
    const std::vector<int> counts = {2, 1};
    const std::vector<double> accuracies = {0.72, 0.6};
    // P(0) = 0.28² × 0.4, P(1) = 2 × 0.72 × 0.28 × 0.4 + 0.28² × 0.6,
    // P(2) = 0.72² × 0.4 + 2 × 0.72 × 0.28 × 0.6, P(3) = 0.72² × 0.6.
    const auto distribution = rightAnswerDistribution(counts, accuracies);
    ASSERT_EQ(distribution.size(), 4u);
    EXPECT_NEAR(distribution[0], 0.03136, 1e-12);
    EXPECT_NEAR(distribution[1], 0.20832, 1e-12);
    EXPECT_NEAR(distribution[2], 0.44928, 1e-12);
    EXPECT_NEAR(distribution[3], 0.31104, 1e-12);

    const std::vector<ReadinessChapter> chapters = {{8, 6, 2}, {0, 0, 1}};
    // One point each, pass at 3: all three right.
    const auto estimate = estimateReadiness(chapters, 50, 1, 3);
    EXPECT_EQ(estimate.basis, 50);
    ASSERT_TRUE(estimate.probability);
    EXPECT_NEAR(*estimate.probability, 0.31104, 1e-12);
    ASSERT_TRUE(estimate.expected);
    EXPECT_NEAR(*estimate.expected, 2 * 0.72 + 0.6, 1e-12);
    // A at 0.95: 0.95² × 0.6 = 0.5415, a gain of 0.23046; B at 0.95: 0.72² × 0.95 = 0.49248, a
    // gain of 0.18144.
    ASSERT_EQ(estimate.raise.size(), 2u);
    EXPECT_EQ(estimate.raise[0].chapter, 0u);
    EXPECT_NEAR(estimate.raise[0].accuracy, 0.72, 1e-12);
    EXPECT_NEAR(estimate.raise[0].gain, 0.23046, 1e-12);
    EXPECT_EQ(estimate.raise[1].chapter, 1u);
    EXPECT_NEAR(estimate.raise[1].gain, 0.18144, 1e-12);
    // The expected score: A's two questions at 0.95 instead of 0.72, B's one at 0.95 instead of 0.6.
    EXPECT_NEAR(estimate.raise[0].points, 2 * (0.95 - 0.72), 1e-12);
    EXPECT_NEAR(estimate.raise[1].points, 0.95 - 0.6, 1e-12);

    // Two points each, pass at 4: two right of three, P(2) + P(3).
    const auto twoPoints = estimateReadiness(chapters, 50, 2, 4);
    EXPECT_NEAR(*twoPoints.probability, 0.44928 + 0.31104, 1e-12);
    EXPECT_NEAR(*twoPoints.expected, 2 * (2 * 0.72 + 0.6), 1e-12);
}

TEST(Readiness, AWholePaperAndItsLimits)
{
    // A hundred questions right with 0.9 each: P(at least 90) of a binomial(100, 0.9) = 0.58316.
    EXPECT_NEAR(chanceOfAtLeast(std::vector<int>{100}, std::vector<double>{0.9}, 90), 0.58316, 5e-5);
    // Split over chapters of equal accuracy, the sum is the same binomial.
    EXPECT_NEAR(chanceOfAtLeast(std::vector<int>{30, 50, 20}, std::vector<double>{0.9, 0.9, 0.9}, 90),
                0.58316, 5e-5);

    // Below the minimum of answers: no estimate, nothing to raise.
    const std::vector<ReadinessChapter> chapters = {{30, 20, 60}, {19, 19, 40}};
    const auto tooFew = estimateReadiness(chapters, kReadinessMinimum - 1, 1, 90);
    EXPECT_EQ(tooFew.basis, kReadinessMinimum - 1);
    EXPECT_FALSE(tooFew.probability);
    EXPECT_FALSE(tooFew.expected);
    EXPECT_TRUE(tooFew.raise.empty());

    // A chapter at or above 0.95 is not named, nor one the paper does not draw from; at most
    // three are named.
    const std::vector<ReadinessChapter> many = {{100, 100, 20}, {10, 8, 20}, {10, 9, 20},
                                                {10, 7, 20},    {10, 6, 20}, {10, 1, 0}};
    const auto estimate = estimateReadiness(many, 150, 1, 90);
    ASSERT_EQ(estimate.raise.size(), 3u);
    std::set<std::size_t> named;
    for (const ChapterGain& gain : estimate.raise) {
        named.insert(gain.chapter);
        EXPECT_GT(gain.gain, 0) << gain.chapter;
    }
    EXPECT_FALSE(named.contains(0));
    EXPECT_FALSE(named.contains(5));
    EXPECT_GE(estimate.raise[0].gain, estimate.raise[1].gain);
    EXPECT_GE(estimate.raise[1].gain, estimate.raise[2].gain);
}

// A learner far from the pass mark: raising any one chapter leaves the chance of passing at
// nothing, so the chapters are ranked by the points they would add, not left in their order.
TEST(Readiness, FarFromThePassMarkTheChaptersAreRankedByThePointsTheyAdd)
{
    const std::vector<ReadinessChapter> chapters = {{40, 12, 20}, {40, 8, 40}, {40, 20, 30}, {40, 10, 10}};
    const auto estimate = estimateReadiness(chapters, 160, 1, 90);
    ASSERT_TRUE(estimate.probability);
    EXPECT_LT(*estimate.probability, 1e-6);
    ASSERT_EQ(estimate.raise.size(), 3u);
    for (const ChapterGain& gain : estimate.raise)
        EXPECT_LT(gain.gain, 0.0005) << gain.chapter;
    // Forty questions at about 0.22 add the most, then thirty at about 0.5, then twenty at about 0.32.
    EXPECT_EQ(estimate.raise[0].chapter, 1u);
    EXPECT_EQ(estimate.raise[1].chapter, 2u);
    EXPECT_EQ(estimate.raise[2].chapter, 0u);
    EXPECT_GT(estimate.raise[0].points, estimate.raise[1].points);
    EXPECT_GT(estimate.raise[1].points, estimate.raise[2].points);
}

// --- what a search hit shows --------------------------------------------------------------------

TEST(StudySearchText, TheTextIsTrimmedAndChecked)
{
    struct Case
    {
        std::string raw;
        std::string text;  // when searchable
        std::string error; // a word of the refusal
    };
    const Case cases[] = {
        {"安全带", "安全带", ""},
        {"  安全带 ", "安全带", ""},
        {"\u3000 安全带\u3000", "安全带", ""},
        {"a b", "a b", ""},
        {"\"*NEAR(", "\"*NEAR(", ""}, // any character is text
        {"", "", "empty"},
        {"   ", "", "empty"},
        {"\u3000", "", "empty"},
        {"a\tb", "", "control"},
        {"a\nb", "", "control"},
        {std::string(40, 'x'), std::string(40, 'x'), ""},
        {std::string(41, 'x'), "", "longer"},
    };
    for (const Case& c : cases) {
        const SearchText read = readSearchText(c.raw);
        EXPECT_EQ(read.text, c.text) << c.raw;
        if (c.error.empty())
            EXPECT_TRUE(read.error.empty()) << c.raw << ": " << read.error;
        else
            EXPECT_NE(read.error.find(c.error), std::string::npos) << c.raw << ": " << read.error;
    }
    // Forty Chinese characters are 120 bytes, and allowed.
    std::string forty;
    for (int i = 0; i < 40; ++i)
        forty += "车";
    EXPECT_TRUE(readSearchText(forty).error.empty());
    EXPECT_FALSE(readSearchText(forty + "车").error.empty());
}

TEST(StudySearchText, AHitShowsTheFirstFieldHoldingTheTextAroundIt)
{
    Question q;
    q.text = "驾驶机动车上路前应当检查车辆安全技术性能，并系好安全带。";
    q.options = {"ABS 防抱死系统", "安全气囊", "", ""};
    q.explanation = "《道路交通安全法》第五十一条：机动车行驶时，驾驶人、乘坐人员应当按规定使用安全带。";
    struct Case
    {
        std::string text;
        std::optional<SearchHit> expected;
    };
    const Case cases[] = {
        {"系好安全带", SearchHit{"question", "…检查车辆安全技术性能，并系好安全带。"}},
        {"驾驶机动车", SearchHit{"question", "驾驶机动车上路前应当检查车辆安全技术性能，并系好安全带。"}},
        {"abs", SearchHit{"option", "ABS 防抱死系统"}},
        {"气囊", SearchHit{"option", "安全气囊"}},
        {"第五十一条",
         SearchHit{"explanation",
                   "《道路交通安全法》第五十一条：机动车行驶时，驾驶人、乘坐人员应当按规定使用安…"}},
        {"不存在的词", std::nullopt},
        {"安全带。ABS", std::nullopt}, // spans two fields
        {"%", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(placeHit(q, c.text), c.expected) << c.text;
}

TEST(StudySearchText, SnippetsCutAtCharactersWithEllipses)
{
    const std::string text = "一二三四五六七八九十";
    // Bytes of "五六": from 12, 6 long.
    EXPECT_EQ(snippetAround(text, 12, 6, 2, 1), "…三四五六七…");
    EXPECT_EQ(snippetAround(text, 0, 3, 2, 20), "一二三四五六七八九十");
    EXPECT_EQ(snippetAround(text, 27, 3, 1, 5), "…九十");
    EXPECT_EQ(findIgnoringAsciiCase("Abs ABS", "aBs"), 0u);
    EXPECT_EQ(findIgnoringAsciiCase("驾驶ABS", "abs"), 6u);
    EXPECT_FALSE(findIgnoringAsciiCase("驾驶", "abc"));
}

} // namespace
} // namespace kestrova::test

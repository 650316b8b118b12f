// The pages of the study centre beyond the book and the chapters, as plain logic: the walk through
// the whole bank and its progress, the drills and their error rates, the favourites, search
// results, today's review, the readiness estimate and the review of a sat exam — what each shows
// (GBK texts) and how it follows the learner's answers before the stack is read again.
#pragma once

#include "ExamReview.h"
#include "StudyApi.h"

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

namespace kestrova::core {

// The subject whose bank range holds index: 1, 4, or 0 for neither.
int subjectOfIndex(int index);

// ---- the walk ----

// Every question of the subject in bank order: the chapters' questions together, or the subject's
// bank range when no chapters are known.
std::vector<int> walkIndexes(const std::vector<Chapter>& chapters, int subject);
// Where the walk resumes: at next; at the start when next is 0 (all done) or not in the walk.
std::size_t walkStartPosition(const std::vector<int>& walk, int next);
// A typed question number (1 to total) as a position in the walk; nothing for anything else.
std::optional<std::size_t> jumpPosition(const Text& typed, std::size_t total);
// The progress after a walk answer on index, until the stack is read again: the question the walk
// was waiting for counts as done and the walk waits for the one after it.
void applyWalkAnswer(WalkProgress& progress, const std::vector<int>& walk, int index);
Text walkProgressText(const WalkProgress& progress); // "已练 312 / 974"

// ---- drills ----

const Text& drillCaption(DrillKind kind); // "判断题", ..., "未做过的题", "易错题"
// The error rate of every learner of this deployment: "全站错误率 42%（57 次作答）", or that there are
// too few answers for one.
Text errorRateText(const DrillQuestion& question);

// ---- favourites ----

class FavouriteSet
{
public:
    void assign(const std::vector<FavouriteEntry>& entries);
    bool contains(int index) const { return m_indexes.count(index) > 0; }
    // Stars or unstars index; returns whether it is starred now.
    bool toggle(int index);
    // Newest starred first.
    const std::vector<int>& ordered() const { return m_order; }
    std::size_t size() const { return m_order.size(); }

private:
    std::set<int> m_indexes;
    std::vector<int> m_order;
};
Text favouritesTabCaption(std::size_t count); // "收藏 (3)"
// A line of the favourites list: "★ 第1537题  " and the question's text, cut after
// kFavouriteTextCharacters characters with "…"; the number alone while the text is not known.
inline constexpr std::size_t kFavouriteTextCharacters = 40;
Text favouriteText(int index, const Text& question);
// The star's caption: "★ 已收藏" or "☆ 收藏".
Text starCaption(bool starred);

// ---- search ----

// What is sent for a typed text: trimmed of spaces (full-width ones too); nothing when nothing is
// left. The service takes at most kMaxSearchCharacters characters.
std::optional<Text> searchQuery(const Text& typed);
inline constexpr std::size_t kMaxSearchCharacters = 40;
std::size_t characterCount(const Text& gbk);
Text searchHitText(const SearchHit& hit); // "科目一 第12题 [选项] …snippet…"

// ---- today's review ----

Text reviewTabCaption(int dueToday); // "今日复习 (5)"
// What the review page says when nothing is due today; scheduled: the questions waiting for a later day.
Text nothingDueText(int scheduled);
// A due question in today's list: "第12题  间隔 2 天", with "，已逾期 3 天" when it was due before today
// (today 0: the service did not say which day it is).
Text dueText(const DueQuestion& due, int today);
// A due question leaves today's list once answered (a right answer moves it to a later box, a
// wrong one makes it due tomorrow); the count follows.
void applyReviewAnswer(ReviewSchedule& review, int index);

// ---- readiness ----

struct ReadinessLines
{
    Text headline;           // "通过概率 63%" or why there is no estimate
    Text basis;              // "基于最近 N 题"
    Text expected;           // "预计得分 88.4 分", empty without an estimate
    std::vector<Text> raise; // one line for each chapter that would raise it most
};
ReadinessLines readinessLines(const Readiness& readiness);

// ---- the review of a sat exam ----

// The learner's choice and the right answer in letters ("A", "ACD"), for a true/false question
// "正确"/"错误"; "未作答" for no choice.
Text answerLetters(const Question& question, const Text& digits);
Text reviewAnswerLine(const ReviewItem& item); // "你的答案：B    正确答案：C"
Text reviewHeadline(const ExamReview& review); // "模拟考试 科目一：92分 合格，错 8 题"
// The positions the review shows: every item, or only the wrong ones.
std::vector<std::size_t> reviewPositions(const ExamReview& review, bool wrongOnly);

// ---- reading comfort ----

// The question view's font size in points, kept in the settings store.
inline constexpr int kSmallestQuestionFont = 10;
inline constexpr int kLargestQuestionFont = 28;
inline constexpr int kDefaultQuestionFont = 12;
inline constexpr int kQuestionFontStep = 2;
int steppedFontSize(int current, int steps); // within the smallest and largest

} // namespace kestrova::core

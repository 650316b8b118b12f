/*
 * Builds the study centre's display texts in GBK and keeps local copies of fetched state in step
 * with the learner's answers. Values read by StudyApi, such as chapters, progress, drills,
 * favourites, search hits, the review schedule and readiness, become captions and lines here. The
 * walk helpers share one sorted index list: walkIndexes makes it, walkStartPosition and
 * jumpPosition find a position in it, and applyWalkAnswer advances the progress along it.
 * FavouriteSet, applyReviewAnswer and applyWalkAnswer change these local copies in place.
 */
#include "StudyCentre.h"

#include "QuestionSource.h"
#include "StudyRecord.h"

#include <algorithm>
#include <ascii/Ascii.h>
#include <cmath>
#include <cstdio>

namespace kestrova::core {
namespace {

Text percentText(double share)
{
    // Rounds half away from zero to a whole percent: 0.125 gives 12.5 and so "13%", and 0.004
    // gives "0%".
    return std::to_string(static_cast<int>(std::lround(share * 100))) + "%";
}

Text oneDecimal(double value)
{
    char buffer[32];
    // Always prints one decimal: 3.14159 gives "3.1" and 2 gives "2.0".
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

} // namespace

int subjectOfIndex(int index)
{
    // Subjects 1 and 4 are tried in that order, and the first whose bank range includes index
    // wins. 0 means neither range holds it or neither range is known.
    for (const int subject : {1, 4}) {
        const std::optional<IndexRange> range = bankRange(subjectOfNumber(subject));
        if (range && index >= range->first && index <= range->last)
            return subject;
    }
    return 0;
}

// ---- the walk ----

std::vector<int> walkIndexes(const std::vector<Chapter>& chapters, int subject)
{
    std::vector<int> walk;
    for (const Chapter& chapter : chapters)
        walk.insert(walk.end(), chapter.questions.begin(), chapter.questions.end());
    // Only when no chapter lists any question does the walk fall back to every index of the
    // subject's bank range; with no range either, the walk stays empty.
    if (walk.empty()) {
        if (const std::optional<IndexRange> range = bankRange(subjectOfNumber(subject))) {
            for (int index = range->first; index <= range->last; ++index)
                walk.push_back(index);
        }
    }
    // Sorting and removing duplicates give an ascending list with each index once: chapters {5, 3}
    // and {3, 7} give {3, 5, 7}.
    std::sort(walk.begin(), walk.end());
    walk.erase(std::unique(walk.begin(), walk.end()), walk.end());
    return walk;
}

std::size_t walkStartPosition(const std::vector<int>& walk, int next)
{
    const auto at = std::find(walk.begin(), walk.end(), next);
    // next 0 means every question has an answer, so the walk restarts at its first position, as it
    // also does when next is not in the walk.
    return next == 0 || at == walk.end() ? 0 : static_cast<std::size_t>(at - walk.begin());
}

std::optional<std::size_t> jumpPosition(const Text& typed, std::size_t total)
{
    const std::string_view digits = ascii::trimmed(typed);
    // Allowing at most six digits keeps stoul in range; a sign, a letter or an inner space makes
    // the input invalid.
    if (digits.empty() || digits.size() > 6 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::size_t number = std::stoul(std::string(digits));
    if (number < 1 || number > total)
        return std::nullopt;
    // Typed numbers count from 1: "12" with 50 questions gives position 11, while "0" or "51" give
    // nothing.
    return number - 1;
}

void applyWalkAnswer(WalkProgress& progress, const std::vector<int>& walk, int index)
{
    // Only an answer to the expected next question moves the walk. An answer out of order, or any
    // answer once next is 0, leaves progress unchanged.
    if (index != progress.next || progress.next == 0)
        return;
    progress.done = std::min(progress.done + 1, progress.total);
    const auto at = std::find(walk.begin(), walk.end(), index);
    // With walk {3, 5, 7}, next 5, done 1 and total 3, answering 5 gives done 2 and next 7.
    // Answering 7 then gives done 3 and next 0.
    progress.next =
        at == walk.end() || at + 1 == walk.end() || progress.done >= progress.total ? 0 : *(at + 1);
}

Text walkProgressText(const WalkProgress& progress)
{
    return GBK("已练 ") + std::to_string(progress.done) + " / " + std::to_string(progress.total);
}

// ---- drills ----

const Text& drillCaption(DrillKind kind)
{
    switch (kind) {
    case DrillKind::TrueFalse:
        return GBK("判断题");
    case DrillKind::Single:
        return GBK("单选题");
    case DrillKind::Multiple:
        return GBK("多选题");
    case DrillKind::Picture:
        return GBK("图片题");
    case DrillKind::Clip:
        return GBK("动画题");
    case DrillKind::Unseen:
        return GBK("未做过的题");
    case DrillKind::Hard:
        return GBK("易错题");
    }
    // Reached only by a value outside the enum; a static empty text lets the function still return
    // a reference.
    static const Text none;
    return none;
}

Text errorRateText(const DrillQuestion& question)
{
    // Without a rate only the number of answers is shown; readDrill leaves rate empty when the
    // service sends null.
    if (!question.rate)
        return GBK("全站作答 ") + std::to_string(question.answers) + GBK(" 次，还不足以算出错误率");
    return GBK("全站错误率 ") + percentText(*question.rate) + GBK("（") + std::to_string(question.answers) +
           GBK(" 次作答）");
}

// ---- favourites ----

void FavouriteSet::assign(const std::vector<FavouriteEntry>& entries)
{
    m_indexes.clear();
    m_order.clear();
    for (const FavouriteEntry& entry : entries) {
        // A duplicate in entries is kept once, at the position where it first occurs, so the order
        // list and the index set always hold the same indexes.
        if (m_indexes.insert(entry.index).second)
            m_order.push_back(entry.index);
    }
}

bool FavouriteSet::toggle(int index)
{
    // Returns the new state: false after removing a starred index, and true after adding one,
    // which goes to the front of the order.
    if (m_indexes.erase(index) > 0) {
        std::erase(m_order, index);
        return false;
    }
    m_indexes.insert(index);
    m_order.insert(m_order.begin(), index);
    return true;
}

Text favouritesTabCaption(std::size_t count)
{
    return GBK("收藏 (") + std::to_string(count) + ")";
}

Text favouriteText(int index, const Text& question)
{
    Text line = GBK("★ 第") + std::to_string(index) + GBK("题");
    if (question.empty())
        return line;
    line += "  ";
    std::size_t characters = 0;
    // characters counts each character once, whether it has one byte or two. When the count
    // reaches kFavouriteTextCharacters with text still left, the rest is replaced by "…", so a
    // question of exactly that many characters is shown whole.
    for (std::size_t i = 0; i < question.size(); ++characters) {
        if (characters == kFavouriteTextCharacters)
            return line + GBK("…");
        // A byte of 0x81 or more starts a two-byte character, but one at the very end has no trail
        // byte and is copied as a single byte.
        const std::size_t width =
            static_cast<unsigned char>(question[i]) >= 0x81 && i + 1 < question.size() ? 2 : 1;
        // Line breaks of the bank's text would break the list's line.
        const char c = question[i];
        // Each CR and each LF becomes its own space, so a CRLF pair shows as two spaces.
        line += width == 1 && (c == '\r' || c == '\n') ? std::string(" ") : question.substr(i, width);
        i += width;
    }
    return line;
}

Text starCaption(bool starred)
{
    return starred ? GBK("★ 已收藏") : GBK("☆ 收藏");
}

// ---- search ----

std::optional<Text> searchQuery(const Text& typed)
{
    static const std::string_view wideSpace = "\xA1\xA1"; // U+3000 in GBK
    std::string_view rest = typed;
    bool trimmed = true;
    // Passes repeat until one changes nothing, because ASCII spaces and wide spaces may alternate:
    // an ASCII space, a wide space and another ASCII space before the text are all removed.
    while (trimmed) {
        const std::string_view before = rest;
        rest = ascii::trimmed(rest);
        if (rest.starts_with(wideSpace))
            rest.remove_prefix(wideSpace.size());
        // A wide space at the end is its two bytes on a character boundary.
        if (rest.ends_with(wideSpace) &&
            characterCount(Text(rest.substr(0, rest.size() - 2))) + 1 == characterCount(Text(rest)))
            rest.remove_suffix(wideSpace.size());
        trimmed = rest.size() != before.size();
    }
    // A query made only of spaces, of either kind, gives nothing.
    if (rest.empty())
        return std::nullopt;
    return Text(rest);
}

std::size_t characterCount(const Text& gbk)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < gbk.size(); ++i, ++count) {
        // A final lead byte with no trail byte counts as one character, and "ab" followed by one
        // two-byte character counts 3.
        if (static_cast<unsigned char>(gbk[i]) >= 0x81 && i + 1 < gbk.size())
            ++i; // a lead byte and its trail byte
    }
    return count;
}

Text searchHitText(const SearchHit& hit)
{
    Text field = GBK("题目");
    // Any field other than "option" or "explanation", an unknown one included, is labelled as the
    // question.
    if (hit.field == "option")
        field = GBK("选项");
    else if (hit.field == "explanation")
        field = GBK("解释");
    return subjectOfNumber(hit.subject) + GBK(" 第") + std::to_string(hit.index) + GBK("题 [") + field +
           "] " + hit.snippet;
}

// ---- today's review ----

Text reviewTabCaption(int dueToday)
{
    // A negative count is shown as 0.
    return GBK("今日复习 (") + std::to_string(std::max(dueToday, 0)) + ")";
}

Text nothingDueText(int scheduled)
{
    const Text rule = GBK("答错的题会按 1、2、4、8、16 天的间隔回来复习。");
    if (scheduled <= 0)
        return GBK("今天没有要复习的题目。") + rule;
    return GBK("今天没有要复习的题目。已有 ") + std::to_string(scheduled) + GBK(" 道题排在以后的日子：") +
           rule;
}

Text dueText(const DueQuestion& due, int today)
{
    Text text =
        GBK("第") + std::to_string(due.index) + GBK("题  间隔 ") + std::to_string(due.box) + GBK(" 天");
    // A question is shown as overdue only when the service gave today's day: today 100 and dueDay
    // 97 add an overdue note of 3 days, and today 0 never adds one.
    if (today > 0 && due.dueDay < today)
        text += GBK("，已逾期 ") + std::to_string(today - due.dueDay) + GBK(" 天");
    return text;
}

void applyReviewAnswer(ReviewSchedule& review, int index)
{
    const std::size_t before = review.due.size();
    // Removes every entry for the index. dueToday drops by one only when something was removed and
    // never goes below 0, so answering the same question twice, or one that is not due, changes
    // nothing further.
    std::erase_if(review.due, [index](const DueQuestion& due) { return due.index == index; });
    if (review.due.size() < before)
        review.dueToday = std::max(review.dueToday - 1, 0);
}

// ---- readiness ----

ReadinessLines readinessLines(const Readiness& readiness)
{
    ReadinessLines lines;
    lines.basis = GBK("基于最近 ") + std::to_string(readiness.basis) + GBK(" 题");
    // With no probability the headline gives the minimum and the current basis, and the expected
    // and raise lines stay empty.
    if (!readiness.probability) {
        lines.headline = GBK("答题还不够，暂不估计：至少要答 ") + std::to_string(readiness.minimum) +
                         GBK(" 题，现在是 ") + std::to_string(readiness.basis) + GBK(" 题。");
        return lines;
    }
    lines.headline = GBK("现在考试的通过概率 ") + percentText(*readiness.probability);
    if (readiness.expected)
        lines.expected = GBK("预计得分 ") + oneDecimal(*readiness.expected) + GBK(" 分");
    for (const RaiseChapter& chapter : readiness.raise) {
        // Far from the pass mark a chapter adds nothing to the probability that one decimal shows;
        // the points it adds to the expected score still say what practising it brings.
        Text line = (chapter.title.empty() ? Text(chapter.topic) : chapter.title) + GBK("：正确率 ") +
                    percentText(chapter.accuracy) + GBK("，练到 95%");
        // The line starts with the chapter title, or with the topic id when no title came; the
        // gain is shown in percentage points, so 0.034 reads as 3.4.
        const Text gain = GBK("通过概率提高 ") + oneDecimal(chapter.gain * 100) + GBK(" 个百分点");
        // The form depends on what one decimal would show. Points that round to 0.0 give only the
        // probability gain; otherwise a gain that would show as 0.0 percentage points gives only
        // the points; else both are given. Gain 0.0004 with points 1.2 shows only the 1.2 points.
        if (std::llround(chapter.points * 10) <= 0) // a stack that gives no points
            line += GBK(" 可使") + gain;
        else if (std::llround(chapter.gain * 1000) <= 0)
            line += GBK(" 预计多得 ") + oneDecimal(chapter.points) + GBK(" 分");
        else
            line += GBK(" 预计多得 ") + oneDecimal(chapter.points) + GBK(" 分，") + gain;
        lines.raise.push_back(line);
    }
    return lines;
}

// ---- the review of a sat exam ----

Text answerLetters(const Question& question, const Text& digits)
{
    if (digits.empty())
        return GBK("未作答");
    // For a true/false question "1" and "2" become the words for right and wrong; any other digits
    // fall through to letters.
    if (question.isTrueFalse()) {
        if (digits == "1")
            return GBK("正确");
        if (digits == "2")
            return GBK("错误");
    }
    Text letters;
    // Each digit from 1 to 4 maps to a letter from A to D, and any other character is dropped:
    // "134" gives "ACD", and "5" gives an empty text.
    for (const char digit : digits) {
        if (digit >= '1' && digit <= '4')
            letters += static_cast<char>('A' + (digit - '1'));
    }
    return letters;
}

Text reviewAnswerLine(const ReviewItem& item)
{
    // The chosen and the correct answer go through the same mapping, so both sides are read as the
    // same digit form.
    return GBK("你的答案：") + answerLetters(item.question, item.chosen) + GBK("    正确答案：") +
           answerLetters(item.question, item.question.answer);
}

Text reviewHeadline(const ExamReview& review)
{
    return (review.mock ? GBK("模拟考试 ") : GBK("考试 ")) + review.subject + GBK("：") +
           std::to_string(review.score) + GBK("分 ") + (review.passed ? GBK("合格") : GBK("不合格")) +
           GBK("，错 ") + std::to_string(review.wrongCount()) + GBK(" 题（共 ") +
           std::to_string(review.items.size()) + GBK(" 题）");
}

std::vector<std::size_t> reviewPositions(const ExamReview& review, bool wrongOnly)
{
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < review.items.size(); ++i) {
        // With wrongOnly, every item not marked right is listed; without it, every position is
        // listed in order.
        if (!wrongOnly || !review.items[i].right)
            positions.push_back(i);
    }
    return positions;
}

// ---- reading comfort ----

int steppedFontSize(int current, int steps)
{
    // The result stays within the font limits: three steps down from a size near the smallest one
    // stop at kSmallestQuestionFont.
    return std::clamp(current + steps * kQuestionFontStep, kSmallestQuestionFont, kLargestQuestionFont);
}

} // namespace kestrova::core

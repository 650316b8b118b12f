/*
 * Keeps the position and the loaded question of a practice list, judges answers on it, and
 * supplies the small rules and texts of the study pages. A QuestionDrill is driven in order: start
 * sets the list, then load, next or goTo fetch the question at a position through the caller's
 * fetch function, and submit judges one answer per loaded question. applyBookAnswer updates the
 * wrong-question list on screen after each judged answer. The window size and the question font
 * size are stored as numbers under one registry key through RegistryHelper.
 */
#include "StudyPractice.h"

#include "StudyCentre.h"

#include <algorithm>

namespace kestrova::core {
namespace {

const Text& studyWindowKey()
{
    // Built once on first use and shared by all four registry functions, so they read and write
    // the same values.
    static const Text key = "HKEY_CURRENT_USER\\Software\\Kestrova\\StudyWindow";
    return key;
}

} // namespace

void QuestionDrill::start(std::vector<int> indexes, std::size_t position)
{
    m_indexes = std::move(indexes);
    // Clamped to the last valid position: with five indexes, position 9 becomes 4. An empty list
    // sits at 0, which load then reports as Finished.
    m_position = m_indexes.empty() ? 0 : std::min(position, m_indexes.size() - 1);
    m_question.reset();
    m_loadedIndex = 0;
    m_answered = false;
}

QuestionDrill::Load QuestionDrill::load(const FetchQuestion& fetch)
{
    if (m_position >= m_indexes.size())
        return Load::Finished;
    const int index = m_indexes[m_position];
    // A missing fetch function is treated as an empty reply and passed to parseQuestion like any
    // other.
    std::optional<Question> question = parseQuestion(fetch ? fetch(index) : std::string());
    // On failure the previous question, its index and its answered flag stay as they were, so the
    // screen can keep showing them.
    if (!question)
        return Load::Failed;
    m_question = std::move(question);
    m_loadedIndex = index;
    m_answered = false;
    return Load::Loaded;
}

QuestionDrill::Load QuestionDrill::next(const FetchQuestion& fetch)
{
    // Checked before moving, so at the end the position stays on the last question instead of
    // running past it.
    if (m_position + 1 >= m_indexes.size())
        return Load::Finished;
    ++m_position;
    const Load loaded = load(fetch);
    if (loaded == Load::Failed)
        --m_position; // the question on screen is still the one at the old position
    return loaded;
}

QuestionDrill::Load QuestionDrill::goTo(std::size_t position, const FetchQuestion& fetch)
{
    if (position >= m_indexes.size())
        return Load::Finished;
    const std::size_t previous = m_position;
    m_position = position;
    const Load loaded = load(fetch);
    if (loaded == Load::Failed)
        m_position = previous;
    return loaded;
}

QuestionDrill::Judged QuestionDrill::submit(const Text& chosen)
{
    Judged judged;
    judged.chosen = chosen;
    // Returns with the default NothingChosen outcome and leaves m_answered unset, so a later
    // submit can still be judged.
    if (!m_question || chosen.empty())
        return judged;
    if (m_answered) {
        judged.outcome = Submission::Outcome::AlreadyAnswered;
        return judged;
    }
    judged.outcome = Submission::Outcome::Judged;
    judged.verdict =
        judgeAnswer(chosen, m_question->answer, m_question->trueFalseMark(), m_question->multiAnswer());
    // Only a verdict counted fully Right is correct. Setting m_answered refuses further submits
    // until the next successful load.
    judged.correct = judged.verdict.count == Verdict::Count::Right;
    m_answered = true;
    return judged;
}

bool applyBookAnswer(std::vector<BookEntry>& book, int index, bool correct, std::int64_t time)
{
    auto entry =
        std::find_if(book.begin(), book.end(), [index](const BookEntry& e) { return e.index == index; });
    // A question not in the book enters only on a wrong answer, at the front. A right answer to it
    // changes nothing and returns false.
    if (entry == book.end()) {
        if (correct)
            return false;
        BookEntry added;
        added.index = index;
        added.wrong = 1;
        added.lastWrong = time;
        book.insert(book.begin(), added);
        return true;
    }
    if (!correct) {
        ++entry->wrong;
        entry->streak = 0;
        entry->lastWrong = time;
        return true;
    }
    // With kRightAnswersToLeaveBook at 2, a right answer after a wrong one sets streak 1 and keeps
    // the entry. The next right answer reaches 2 and erases it. The iterator is not used after the
    // erase.
    if (++entry->streak >= kRightAnswersToLeaveBook) {
        book.erase(entry);
        return false;
    }
    return true;
}

DrillKey drillKey(int code)
{
    // Digits and capital letters both map to choices 0 to 3. Lowercase letters fall through to
    // None.
    if (code >= '1' && code <= '4')
        return {DrillKey::Action::Choose, code - '1'};
    if (code >= 'A' && code <= 'D')
        return {DrillKey::Action::Choose, code - 'A'};
    // 13 and 39 are the Windows virtual key codes for Enter and the right arrow.
    if (code == 13)
        return {DrillKey::Action::Submit, 0};
    if (code == 39)
        return {DrillKey::Action::Next, 0};
    return {};
}

Text bookTabCaption(std::size_t count)
{
    return GBK("错题本 (") + std::to_string(count) + ")";
}

double accuracyPercent(int correct, int answered)
{
    return answered > 0 ? 100.0 * correct / answered : 0.0;
}

Text accuracyText(int correct, int answered)
{
    if (answered <= 0)
        return GBK("—");
    // Adding 0.5 before truncating rounds half up: 2 of 3 is 66.67, which gives "67%".
    return std::to_string(static_cast<int>(accuracyPercent(correct, answered) + 0.5)) + "%";
}

Text examResultText(const ExamEntry& exam)
{
    if (!exam.finished)
        return GBK("未完成（已答 ") + std::to_string(exam.answered) + GBK(" 题）");
    return exam.passed ? GBK("合格") : GBK("不合格");
}

Text durationText(int seconds)
{
    // A negative count shows as 0. 125 seconds gives 2 minutes and "05" seconds, padded to two
    // digits.
    seconds = std::max(seconds, 0);
    const int rest = seconds % 60;
    return std::to_string(seconds / 60) + GBK("分") + (rest < 10 ? "0" : "") + std::to_string(rest) +
           GBK("秒");
}

Text positionText(std::size_t position, std::size_t total)
{
    return GBK("第 ") + std::to_string(position) + " / " + std::to_string(total) + GBK(" 题");
}

Text bookEntryText(const BookEntry& entry, const Text& chapterTitle)
{
    Text line = GBK("第") + std::to_string(entry.index) + GBK("题");
    if (!chapterTitle.empty())
        line += "  " + chapterTitle;
    line += GBK("  错") + std::to_string(entry.wrong) + GBK("次");
    if (entry.streak > 0)
        line += GBK("  已连对") + std::to_string(entry.streak) + GBK("次");
    return line;
}

std::vector<TopicAccuracy> weakestFirst(std::vector<TopicAccuracy> topics)
{
    // correct/answered compared without division; a topic with nothing answered has no share and
    // goes last.
    std::stable_sort(topics.begin(), topics.end(), [](const TopicAccuracy& a, const TopicAccuracy& b) {
        // Topics with nothing answered compare equal to one another and come after every answered
        // topic.
        if (a.answered <= 0 || b.answered <= 0)
            return a.answered > 0 && b.answered <= 0;
        // Cross-multiplied in long long so large counts cannot overflow. For 3/4 against 2/3, 9 <
        // 8 is false, so the 2/3 topic sorts first as weaker.
        return static_cast<long long>(a.correct) * b.answered <
               static_cast<long long>(b.correct) * a.answered;
    });
    return topics;
}

const Text& drillFinishedMessage()
{
    return GBK("这一组题目已经做完了！");
}

std::optional<WindowSize> rememberedStudyWindowSize(const RegistryHelper& registry)
{
    // Both values must exist; otherwise the stored size is ignored as a whole rather than paired
    // with a default.
    if (!registry.valueExists(studyWindowKey(), Text("Width")) ||
        !registry.valueExists(studyWindowKey(), Text("Height")))
        return std::nullopt;
    const WindowSize size{registry.readNumber(studyWindowKey(), "Width"),
                          registry.readNumber(studyWindowKey(), "Height")};
    constexpr int kLargest = 10000;
    if (size.width < kSmallestStudyWindow.width || size.height < kSmallestStudyWindow.height ||
        size.width > kLargest || size.height > kLargest)
        return std::nullopt;
    return size;
}

bool rememberStudyWindowSize(const RegistryHelper& registry, WindowSize size)
{
    // The && stops at a failed width write, so the height is then not written either.
    return registry.writeNumber(studyWindowKey(), "Width", size.width) &&
           registry.writeNumber(studyWindowKey(), "Height", size.height);
}

int rememberedQuestionFontSize(const RegistryHelper& registry)
{
    if (!registry.valueExists(studyWindowKey(), Text("FontSize")))
        return kDefaultQuestionFont;
    const int points = registry.readNumber(studyWindowKey(), "FontSize");
    // A stored size out of range falls back to the default rather than being clamped.
    if (points < kSmallestQuestionFont || points > kLargestQuestionFont)
        return kDefaultQuestionFont;
    return points;
}

bool rememberQuestionFontSize(const RegistryHelper& registry, int points)
{
    return registry.writeNumber(studyWindowKey(), "FontSize", points);
}

TimeSpan scoreChartSpan(const std::vector<std::int64_t>& times, std::int64_t now)
{
    // Times are in milliseconds.
    constexpr std::int64_t kMinute = 60 * 1000;
    if (times.empty())
        return {now - 30 * kMinute, now + 30 * kMinute};
    const auto [low, high] = std::minmax_element(times.begin(), times.end());
    if (*low == *high)
        return {*low - 30 * kMinute, *high + 30 * kMinute};
    // The margin is a twentieth of the span, at least five minutes: exams 200 minutes apart get 10
    // minutes on each side, and exams 60 minutes apart get 5.
    const std::int64_t margin = std::max<std::int64_t>((*high - *low) / 20, 5 * kMinute);
    return {*low - margin, *high + margin};
}

} // namespace kestrova::core

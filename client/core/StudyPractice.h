// Practice on the study pages: a fixed list of questions (the wrong-question book, a chapter) taken
// in order with the same question logic as the exam window — the bank's answer read by the question
// source, the answer judged by the answer check, the texts spoken by the speech service. Here also
// are the book's rule applied to the list on screen, the keys of the question view, and the texts
// and figures of the study pages.
#pragma once

#include "AnswerCheck.h"
#include "QuestionSource.h"
#include "Registry.h"
#include "StudyApi.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::core {

class QuestionDrill
{
public:
    // The bank's answer for an index (empty when nothing came).
    using FetchQuestion = std::function<std::string(int index)>;

    // A new list, at position (cut to the list); no question is loaded yet.
    void start(std::vector<int> indexes, std::size_t position = 0);
    const std::vector<int>& indexes() const { return m_indexes; }
    std::size_t position() const { return m_position; }
    bool isEmpty() const { return m_indexes.empty(); }

    enum class Load
    {
        Loaded,
        Finished, // past the end of the list: nothing was fetched
        Failed,   // nothing usable came; the previous question stays
    };
    // Loads the question at the current position.
    Load load(const FetchQuestion& fetch);
    // Moves to the next position and loads it; at the end the position stays on the last one.
    Load next(const FetchQuestion& fetch);
    // Loads the question at position and moves there; a failed load leaves the position and the
    // question shown as they were.
    Load goTo(std::size_t position, const FetchQuestion& fetch);

    bool hasQuestion() const { return m_question.has_value(); }
    const Question& question() const { return *m_question; }
    int currentIndex() const { return m_loadedIndex; }
    bool isAnswered() const { return m_answered; }

    struct Judged
    {
        Submission::Outcome outcome = Submission::Outcome::NothingChosen;
        Verdict verdict;
        Text chosen;
        bool correct = false;
    };
    // Judges the chosen digits (a radio button's digit, or the ticked boxes' digits) on the question
    // shown: refused when nothing is chosen, nothing is shown or it was judged already.
    Judged submit(const Text& chosen);

private:
    std::vector<int> m_indexes;
    std::size_t m_position = 0;
    std::optional<Question> m_question;
    int m_loadedIndex = 0;
    bool m_answered = false;
};

// The book's rule on the list shown, after an answer: a wrong answer counts and resets the streak
// (bringing a question that is not listed to the top); a right one adds to the streak, and the
// second in a row takes the question out. True when the question is in the book afterwards.
inline constexpr int kRightAnswersToLeaveBook = 2;
bool applyBookAnswer(std::vector<BookEntry>& book, int index, bool correct, std::int64_t time);

// The keys of the question view: 1–4 or A–D choose, Enter submits, the right arrow moves on.
struct DrillKey
{
    enum class Action
    {
        None,
        Choose,
        Submit,
        Next,
    };
    Action action = Action::None;
    int choice = 0; // 0 to 3 for Choose
};
DrillKey drillKey(int windowsKeyCode);

// Texts of the study pages (GBK).
Text bookTabCaption(std::size_t count);       // "错题本 (3)"
Text accuracyText(int correct, int answered); // "75%", or "—" when nothing was answered
Text durationText(int seconds);               // "12分05秒"
// The result column of the exam history: "合格", "不合格", or for an exam left before its end
// "未完成（已答 23 题）".
Text examResultText(const ExamEntry& exam);

// The time span the score chart shows: a little before the first exam to a little after the last
// (a twentieth of the span, at least five minutes), so that exams taken minutes apart stand apart;
// one exam, or none (around now), sits in the middle of an hour.
struct TimeSpan
{
    std::int64_t first = 0;
    std::int64_t last = 0;
};
TimeSpan scoreChartSpan(const std::vector<std::int64_t>& times, std::int64_t now);
Text positionText(std::size_t position, std::size_t total);           // "第 3 / 12 题"
Text bookEntryText(const BookEntry& entry, const Text& chapterTitle); // "第12题  交通标志  错3次"

// Accuracy in percent (0 when nothing was answered), and the topics weakest first: by the share of
// right answers, then in the order given.
double accuracyPercent(int correct, int answered);
std::vector<TopicAccuracy> weakestFirst(std::vector<TopicAccuracy> topics);

// The line the exam chart draws across: the pass mark.
inline constexpr int kPassLine = 90;

// The message when a list has been practised to its end.
const Text& drillFinishedMessage(); // "这一组题目已经做完了！"

// The study window's size, kept in the settings store. Nothing when none was kept or what was kept
// is no size a window can have (below the smallest or above 10000 pixels).
struct WindowSize
{
    int width = 0;
    int height = 0;
};
inline constexpr WindowSize kSmallestStudyWindow{800, 560};
std::optional<WindowSize> rememberedStudyWindowSize(const RegistryHelper& registry);
bool rememberStudyWindowSize(const RegistryHelper& registry, WindowSize size);
// The question view's font size, kept beside the window size: the default when none was kept or
// what was kept is out of range (see StudyCentre.h for the range).
int rememberedQuestionFontSize(const RegistryHelper& registry);
bool rememberQuestionFontSize(const RegistryHelper& registry, int points);

} // namespace kestrova::core

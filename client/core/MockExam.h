// The study centre's mock exam as the real terminal runs it: a paper of questions answered in any
// order from an answer grid, answers changed freely until the paper is handed in, questions flagged
// for another look, a warning when five minutes are left, handing in early after a confirmation
// that names what is still unanswered, and the end when time is up. Time comes from the caller
// (milliseconds), so the whole run is driven without a real clock.
#pragma once

#include "ExamReview.h"
#include "StudyApi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrova::core {

struct MockResult
{
    int score = 0;
    bool passed = false;
    int correct = 0;
    int answered = 0;
    int secondsUsed = 0;
    bool timeUp = false; // ended by the clock rather than handed in
};

class MockExam
{
public:
    static constexpr int kWarningSeconds = 5 * 60;
    static constexpr int kPassScore = 90;
    static constexpr int kFullScore = 100;

    // The paper starts at startMs; nothing is answered, the first question is current.
    MockExam(MockPaper paper, std::int64_t startMs);

    const MockPaper& paper() const { return m_paper; }
    std::size_t size() const { return m_paper.questions.size(); }
    std::size_t current() const { return m_current; }
    int currentIndex() const { return m_paper.questions[m_current].index; }

    // Moves to a question (0-based); false past the paper or once it is handed in.
    bool jump(std::size_t position);
    bool next();
    bool previous();

    // The current question's answer: its digits ("2", "134"); empty takes the answer back. False
    // once the paper is handed in.
    bool answer(const Text& digits);
    const Text& answerAt(std::size_t position) const { return m_answers[position]; }
    // Flags or unflags the current question; false once the paper is handed in.
    bool toggleFlag();
    bool isFlagged(std::size_t position) const { return m_flags[position]; }

    struct Cell
    {
        bool answered = false;
        bool flagged = false;
        bool current = false;
    };
    Cell cell(std::size_t position) const;
    int unansweredCount() const;
    int flaggedCount() const;

    // The right digits of a question, known once it is fetched from the bank; a question whose
    // answer never arrived counts as wrong.
    void setRightAnswer(std::size_t position, const Text& digits);
    bool isRight(std::size_t position) const;
    const Text& rightAt(std::size_t position) const { return m_rights[position]; }

    // Answers are checked as they are given. The wrong answers a paper can carry and still pass:
    // 10 in subject 1 (one point each), 5 in subject 4 (two points each).
    int wrongLimit() const;
    // The answered questions whose answer is wrong now.
    int wrongCount() const;
    // True once: the first time it is asked while more answers are wrong than wrongLimit allows,
    // so the learner is told that the paper, as answered, can no longer pass. False once handed in.
    bool takeCannotPassNotice();

    int remainingSeconds(std::int64_t nowMs) const;
    enum class Tick
    {
        Running,
        Warning, // five minutes or less are left: said once
        TimeUp,  // the time is over: the paper was handed in by the clock
        Finished,
    };
    Tick tick(std::int64_t nowMs);

    // Hands the paper in (a second call changes nothing) and scores it.
    const MockResult& handIn(std::int64_t nowMs);
    bool isFinished() const { return m_finished; }
    const MockResult& result() const { return m_result; }

    // The review of the handed-in paper with the questions as they were shown (in paper order;
    // a question missing from questions is left out).
    ExamReview review(const Text& subject, const std::vector<std::optional<Question>>& questions) const;

private:
    void finish(std::int64_t nowMs, bool timeUp);

    MockPaper m_paper;
    std::int64_t m_start = 0;
    std::size_t m_current = 0;
    std::vector<Text> m_answers;
    std::vector<Text> m_rights;
    std::vector<bool> m_flags;
    bool m_warned = false;
    bool m_toldCannotPass = false;
    bool m_finished = false;
    MockResult m_result;
};

// Digits in ascending order without repeats ("31" → "13"), so answers compare as sets.
Text normalDigits(const Text& digits);

// Texts of the mock exam (GBK).
Text mockClockText(int seconds);     // "剩余时间 44:59"
Text handInQuestion(int unanswered); // the confirmation before handing in
const Text& fiveMinutesWarning();    // "距离考试结束还有5分钟，请抓紧时间！"
// Told once when the wrong answers pass the limit: the paper can no longer pass; hand in now (Yes)
// or go on (No).
Text cannotPassNotice(int wrong, int limit);
Text mockResultText(const MockResult& result); // "模拟考试成绩：92分  合格 ..."

} // namespace kestrova::core

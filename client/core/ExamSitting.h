// One exam sitting in the exam window as it goes: the bank indexes it has drawn (an exam never
// shows a question twice) and, for the review afterwards, every question in the order it came
// with what the learner chose.
#pragma once

#include "ExamReview.h"
#include "Scoring.h"

#include <vector>

namespace kestrova::core {

class ExamSitting
{
public:
    // A new sitting of questionTotal questions: nothing drawn, nothing asked.
    void begin(const Text& subject, int questionTotal);
    // The indexes drawn so far, ascending.
    const std::vector<int>& drawn() const { return m_drawn; }
    // A question of the sitting came on screen: unanswered until judged (a skipped one stays so).
    void shown(int index, const Question& question);
    // The question on screen was judged: the digits chosen and whether they were right.
    void answered(const Text& chosen, bool right);
    // The sat exam with its score: the questions of the run in order, at most questionTotal of
    // them (skipping the last question shows one more, which is not part of the run).
    ExamReview review(const ExamScore& score) const;
    bool isEmpty() const { return m_items.empty(); }
    // The questions of the run judged so far (a skipped one is not).
    int answeredCount() const;

private:
    Text m_subject;
    int m_total = 0;
    std::vector<int> m_drawn;
    std::vector<ReviewItem> m_items;
};

} // namespace kestrova::core

#include "ExamSitting.h"

#include <algorithm>

namespace kestrova::core {

void ExamSitting::begin(const Text& subject, int questionTotal)
{
    m_subject = subject;
    m_total = std::max(questionTotal, 0);
    m_drawn.clear();
    m_items.clear();
}

void ExamSitting::shown(int index, const Question& question)
{
    const auto at = std::lower_bound(m_drawn.begin(), m_drawn.end(), index);
    if (at == m_drawn.end() || *at != index)
        m_drawn.insert(at, index);
    m_items.push_back({index, question, {}, false});
}

void ExamSitting::answered(const Text& chosen, bool right)
{
    if (m_items.empty())
        return;
    m_items.back().chosen = chosen;
    m_items.back().right = right;
}

int ExamSitting::answeredCount() const
{
    const auto kept = std::min(m_items.size(), static_cast<std::size_t>(m_total));
    return static_cast<int>(std::count_if(m_items.begin(),
                                          m_items.begin() + static_cast<std::ptrdiff_t>(kept),
                                          [](const ReviewItem& item) { return !item.chosen.empty(); }));
}

ExamReview ExamSitting::review(const ExamScore& score) const
{
    ExamReview review;
    review.subject = m_subject;
    review.score = static_cast<int>(score.score + 0.5);
    review.passed = score.passed;
    const auto kept = std::min(m_items.size(), static_cast<std::size_t>(m_total));
    review.items.assign(m_items.begin(), m_items.begin() + static_cast<std::ptrdiff_t>(kept));
    return review;
}

} // namespace kestrova::core

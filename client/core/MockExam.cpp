#include "MockExam.h"

#include <algorithm>

namespace kestrova::core {

MockExam::MockExam(MockPaper paper, std::int64_t startMs)
    : m_paper(std::move(paper)), m_start(startMs), m_answers(m_paper.questions.size()),
      m_rights(m_paper.questions.size()), m_flags(m_paper.questions.size(), false)
{}

bool MockExam::jump(std::size_t position)
{
    if (m_finished || position >= size())
        return false;
    m_current = position;
    return true;
}

bool MockExam::next()
{
    return jump(m_current + 1);
}

bool MockExam::previous()
{
    return m_current > 0 && jump(m_current - 1);
}

bool MockExam::answer(const Text& digits)
{
    if (m_finished || size() == 0)
        return false;
    m_answers[m_current] = normalDigits(digits);
    return true;
}

bool MockExam::toggleFlag()
{
    if (m_finished || size() == 0)
        return false;
    m_flags[m_current] = !m_flags[m_current];
    return true;
}

MockExam::Cell MockExam::cell(std::size_t position) const
{
    return {!m_answers[position].empty(), m_flags[position], position == m_current};
}

int MockExam::unansweredCount() const
{
    return static_cast<int>(
        std::count_if(m_answers.begin(), m_answers.end(), [](const Text& a) { return a.empty(); }));
}

int MockExam::flaggedCount() const
{
    return static_cast<int>(std::count(m_flags.begin(), m_flags.end(), true));
}

void MockExam::setRightAnswer(std::size_t position, const Text& digits)
{
    if (position < size())
        m_rights[position] = normalDigits(digits);
}

bool MockExam::isRight(std::size_t position) const
{
    return !m_answers[position].empty() && m_answers[position] == m_rights[position];
}

int MockExam::wrongLimit() const
{
    if (m_paper.pointsEach <= 0)
        return 0;
    return (kFullScore - kPassScore) / m_paper.pointsEach;
}

int MockExam::wrongCount() const
{
    int wrong = 0;
    for (std::size_t i = 0; i < size(); ++i)
        wrong += !m_answers[i].empty() && !isRight(i) ? 1 : 0;
    return wrong;
}

bool MockExam::takeCannotPassNotice()
{
    if (m_finished || m_toldCannotPass || wrongCount() <= wrongLimit())
        return false;
    m_toldCannotPass = true;
    return true;
}

int MockExam::remainingSeconds(std::int64_t nowMs) const
{
    const std::int64_t end = m_start + static_cast<std::int64_t>(m_paper.minutes) * 60 * 1000;
    // Whole seconds, rounded up: the clock shows 0:00 only when the time is really over.
    const std::int64_t left = (end - nowMs + 999) / 1000;
    return static_cast<int>(
        std::clamp<std::int64_t>(left, 0, static_cast<std::int64_t>(m_paper.minutes) * 60));
}

MockExam::Tick MockExam::tick(std::int64_t nowMs)
{
    if (m_finished)
        return Tick::Finished;
    const int left = remainingSeconds(nowMs);
    if (left <= 0) {
        finish(nowMs, true);
        return Tick::TimeUp;
    }
    if (left <= kWarningSeconds && !m_warned) {
        m_warned = true;
        return Tick::Warning;
    }
    return Tick::Running;
}

const MockResult& MockExam::handIn(std::int64_t nowMs)
{
    if (!m_finished)
        finish(nowMs, false);
    return m_result;
}

void MockExam::finish(std::int64_t nowMs, bool timeUp)
{
    m_finished = true;
    MockResult result;
    for (std::size_t i = 0; i < size(); ++i) {
        result.answered += m_answers[i].empty() ? 0 : 1;
        result.correct += isRight(i) ? 1 : 0;
    }
    result.score = result.correct * m_paper.pointsEach;
    result.passed = result.score >= kPassScore;
    const int total = m_paper.minutes * 60;
    result.secondsUsed = timeUp ? total : total - remainingSeconds(nowMs);
    result.timeUp = timeUp;
    m_result = result;
}

ExamReview MockExam::review(const Text& subject, const std::vector<std::optional<Question>>& questions) const
{
    ExamReview review;
    review.subject = subject;
    review.mock = true;
    review.score = m_result.score;
    review.passed = m_result.passed;
    for (std::size_t i = 0; i < size() && i < questions.size(); ++i) {
        if (!questions[i])
            continue;
        ReviewItem item;
        item.index = m_paper.questions[i].index;
        item.question = *questions[i];
        item.chosen = m_answers[i];
        item.right = isRight(i);
        review.items.push_back(std::move(item));
    }
    return review;
}

Text normalDigits(const Text& digits)
{
    Text sorted;
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (digits.find(digit) != Text::npos)
            sorted += digit;
    }
    return sorted;
}

Text mockClockText(int seconds)
{
    seconds = std::max(seconds, 0);
    const int rest = seconds % 60;
    return GBK("剩余时间 ") + std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

Text handInQuestion(int unanswered)
{
    if (unanswered <= 0)
        return GBK("所有题目都已作答，确定交卷吗？");
    return GBK("还有 ") + std::to_string(unanswered) + GBK(" 题未答，未答的题按答错计算。确定交卷吗？");
}

const Text& fiveMinutesWarning()
{
    return GBK("距离考试结束还有5分钟，请抓紧时间！");
}

Text cannotPassNotice(int wrong, int limit)
{
    return GBK("按现在的答案已答错 ") + std::to_string(wrong) + GBK(" 题，超过了 ") + std::to_string(limit) +
           GBK(" 题，这份试卷已经不能及格。\n现在交卷吗？选“否”可以继续答题。");
}

Text mockResultText(const MockResult& result)
{
    Text text = GBK("模拟考试成绩：") + std::to_string(result.score) + GBK("分  ") +
                (result.passed ? GBK("合格") : GBK("不合格"));
    text += GBK("\n答对 ") + std::to_string(result.correct) + GBK(" 题，已答 ") +
            std::to_string(result.answered) + GBK(" 题，用时 ") + std::to_string(result.secondsUsed / 60) +
            GBK("分") + std::to_string(result.secondsUsed % 60) + GBK("秒");
    if (result.timeUp)
        text += GBK("\n考试时间到，已自动交卷。");
    return text;
}

} // namespace kestrova::core

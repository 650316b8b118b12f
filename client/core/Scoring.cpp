#include "Scoring.h"

#include "QuestionSource.h"

#include <cmath>

namespace kestrova::core {
namespace {

constexpr double kPassMark = 90;
constexpr double kTolerance = 0.0000001;

} // namespace

const Text& timeUpOpening()
{
    return GBK("考试时间已到！##你本次的考试成绩是");
}

const Text& allDoneOpening()
{
    return GBK("题目已做完！##你本次的考试成绩是");
}

ExamScore scoreExam(const Text& subject, int rightCount)
{
    ExamScore result;
    if (subject == subjectOne())
        result.score = rightCount;
    else if (subject == subjectFour())
        result.score = 2.0 * rightCount;
    result.passed = result.score - kPassMark > -kTolerance;
    return result;
}

Text scoreText(double score)
{
    return std::to_string(static_cast<long long>(std::llround(score)));
}

Text resultSpeech(const Text& opening, const ExamScore& result)
{
    return opening + scoreText(result.score) +
           (result.passed ? GBK("分！恭喜你考试##合格") : GBK("分！非常遗憾##考试不合格！"));
}

std::array<Text, 4> resultLines(const Text& questionTotal, const Text& subject, const ExamScore& result)
{
    return {GBK("本次考试题目数：【") + questionTotal + GBK("道】"),
            GBK("本次考试科目是：【") + subject + GBK("】"),
            GBK("本次开始得分是：【") + scoreText(result.score) + GBK("分】"),
            result.passed ? GBK("本次考试状态是：【合格】") : GBK("本次考试状态是：【不合格】")};
}

std::array<Text, 3> statusBlockLines(const Text& questionTotal, int questionNumber, int wrongCount,
                                     int rightCount)
{
    return {questionTotal + "/" + std::to_string(questionNumber), GBK("错题：") + std::to_string(wrongCount),
            GBK("对题：") + std::to_string(rightCount)};
}

} // namespace kestrova::core

#include "AnswerCheck.h"

namespace kestrova::core {
namespace {

const Text& wrongOpening()
{
    return GBK("很抱歉 回答错误###正确答案应该是");
}

const Text& wrongLineOpening()
{
    return GBK("回答错误！正确答案应该是");
}

// Replaces every digit 1 to 4 by its letter followed by tail; other bytes stay.
Text lettersFor(const Text& digits, const char* tail)
{
    Text letters;
    for (const char c : digits) {
        if (c >= '1' && c <= '4') {
            letters += static_cast<char>('A' + (c - '1'));
            letters += tail;
        } else {
            letters += c;
        }
    }
    return letters;
}

} // namespace

AnswerKind answerKindOf(const Question& question)
{
    if (question.isTrueFalse())
        return AnswerKind::TrueFalse;
    return question.multiAnswer() == 1 ? AnswerKind::Several : AnswerKind::Single;
}

bool isWellFormedAnswer(const Text& answer, AnswerKind kind)
{
    const char last = kind == AnswerKind::TrueFalse ? '2' : '4';
    std::array<bool, 4> seen{};
    for (const char c : answer) {
        if (c < '1' || c > last || seen[static_cast<std::size_t>(c - '1')])
            return false;
        seen[static_cast<std::size_t>(c - '1')] = true;
    }
    return kind == AnswerKind::Several ? !answer.empty() : answer.size() == 1;
}

Text answerAfterKey(const Text& answer, int option, AnswerKind kind, bool openForAnswer)
{
    const int options = kind == AnswerKind::TrueFalse ? 2 : 4;
    if (!openForAnswer || option < 0 || option >= options)
        return answer;
    const char digit = static_cast<char>('1' + option);
    if (kind != AnswerKind::Several)
        return Text(1, digit);
    std::array<bool, 4> ticked{};
    for (const char c : answer) {
        if (c >= '1' && c <= '4')
            ticked[static_cast<std::size_t>(c - '1')] = true;
    }
    ticked[static_cast<std::size_t>(option)] = !ticked[static_cast<std::size_t>(option)];
    return tickedDigits(ticked);
}

Text tickedDigits(const std::array<bool, 4>& ticked)
{
    Text digits;
    for (std::size_t i = 0; i < ticked.size(); ++i) {
        if (ticked[i])
            digits += static_cast<char>('1' + i);
    }
    return digits;
}

Text spokenLetters(const Text& correctAnswer)
{
    return lettersFor(correctAnswer, "##");
}

Text writtenLetters(const Text& correctAnswer)
{
    return lettersFor(correctAnswer, "");
}

Verdict judgeAnswer(const Text& answer, const Text& correctAnswer, const Text& trueFalseMark,
                    std::int32_t multiAnswer)
{
    Verdict verdict;
    if (answer == correctAnswer) {
        verdict.count = Verdict::Count::Right;
        verdict.spoken = GBK("恭喜你 回答正确###请继续下一题");
        verdict.line = GBK("回答正确！");
        return verdict;
    }
    if (trueFalseMark == "ok") {
        verdict.count = Verdict::Count::Wrong;
        verdict.spoken = wrongOpening() + GBK("：") + correctAnswer;
        verdict.line = wrongLineOpening() + correctAnswer;
        return verdict;
    }
    if (trueFalseMark != "no")
        return verdict;
    if (multiAnswer == 1) {
        verdict.count = Verdict::Count::Wrong;
        verdict.spoken = wrongOpening() + "#" + spokenLetters(correctAnswer) + GBK("#这") +
                         std::to_string(correctAnswer.size()) + GBK("个#选项");
        verdict.line = wrongLineOpening() + writtenLetters(correctAnswer);
        verdict.lineAtHalfWidth = true;
        return verdict;
    }
    if (correctAnswer.size() == 1 && correctAnswer[0] >= '1' && correctAnswer[0] <= '4') {
        const char letter = static_cast<char>('a' + (correctAnswer[0] - '1'));
        verdict.count = Verdict::Count::Wrong;
        verdict.spoken = wrongOpening() + "#" + letter;
        verdict.line = wrongLineOpening() + static_cast<char>(letter - 'a' + 'A');
    }
    return verdict;
}

Submission submitAnswer(SessionState& state, const Text& answerField, const std::array<bool, 4>& ticked)
{
    Submission submission;
    submission.answerField = answerField;
    if (state.multiAnswer == 1) {
        submission.answerField += tickedDigits(ticked);
        if (state.answeredMark == "ok") {
            submission.outcome = Submission::Outcome::AlreadyAnswered;
            submission.spoken = GBK("本题已答题##请继续下一题！");
            return submission;
        }
    }
    // Only the digits of the shown choices make an answer; anything else in the field (keys that
    // reached it) is nothing chosen and goes.
    if (!isWellFormedAnswer(submission.answerField,
                            state.multiAnswer == 1 ? AnswerKind::Several : AnswerKind::Single)) {
        submission.outcome = Submission::Outcome::NothingChosen;
        submission.answerField.clear();
        return submission;
    }
    submission.outcome = Submission::Outcome::Judged;
    submission.verdict =
        judgeAnswer(submission.answerField, state.correctAnswer, state.trueFalseMark, state.multiAnswer);
    submission.answerField.clear();
    if (submission.verdict.count == Verdict::Count::Right)
        ++state.rightCount;
    else if (submission.verdict.count == Verdict::Count::Wrong)
        ++state.wrongCount;
    if (submission.verdict.lineAtHalfWidth)
        state.answerLetters = writtenLetters(state.correctAnswer);
    state.answeredMark = "ok";
    return submission;
}

const Text& chooseAnswerMessage()
{
    return GBK("请选择答案！");
}

} // namespace kestrova::core

#include "PracticeFlow.h"

#include "ExamSetUp.h"

namespace kestrova::core {

const Text& unansweredQuestion()
{
    return GBK("本题还未答题！");
}

const Text& chooseModeMessage()
{
    return GBK("请选择模式！");
}

const Text& allQuestionsDoneMessage()
{
    return GBK("题目全部做完！");
}

const Text& questionLoadFailedMessage()
{
    return GBK("题目加载失败，请检查网络后重试！");
}

void beginExamRun(SessionState& state)
{
    state.questionNumber = 0;
    state.wrongCount = 0;
    state.rightCount = 0;
    state.answeredMark.clear();
    state.examMinutes = static_cast<std::int32_t>(leadingNumber(state.examStartMinutes));
    state.examSeconds = 59;
    state.questionNumber += 1;
}

ExamStepStart startNextExamQuestion(SessionState& state, const ExamStepActions& actions)
{
    const long long total = leadingNumber(state.questionTotal);
    auto end = [&] {
        if (actions.endRun)
            actions.endRun();
        return ExamStepStart::Ended;
    };
    if (state.wrongCount + state.rightCount == total)
        return end();
    if (state.questionNumber == total + 1)
        return end();
    if (state.answeredMark.empty()) {
        if (!actions.confirmSkip || !actions.confirmSkip())
            return ExamStepStart::Stayed;
        return ExamStepStart::LoadSkipping;
    }
    return ExamStepStart::LoadAnswered;
}

ExamStep finishNextExamQuestion(SessionState& state, ExamStepStart started, bool examModeSelected,
                                bool loaded, const ExamStepActions& actions)
{
    switch (started) {
    case ExamStepStart::Ended:
        return ExamStep::Ended;
    case ExamStepStart::Stayed:
        return ExamStep::Stayed;
    case ExamStepStart::LoadSkipping:
    case ExamStepStart::LoadAnswered:
        break;
    }
    if (!loaded)
        return ExamStep::LoadFailed;
    const long long total = leadingNumber(state.questionTotal);
    auto end = [&] {
        if (actions.endRun)
            actions.endRun();
        return ExamStep::Ended;
    };
    auto redraw = [&] {
        if (actions.drawStatus)
            actions.drawStatus();
    };
    if (started == ExamStepStart::LoadSkipping) {
        ++state.questionNumber;
        ++state.wrongCount; // a skipped question counts as wrong
        redraw();
    } else if (state.answeredMark == "ok") {
        if (examModeSelected) {
            if (state.questionNumber >= total + 1)
                return end();
            if (state.wrongCount + state.rightCount == total)
                return end();
            if (state.questionNumber == total)
                return end();
            ++state.questionNumber;
            redraw();
        }
    }
    state.answeredMark.clear();
    return ExamStep::Moved;
}

ExamStep nextExamQuestion(SessionState& state, bool examModeSelected, const ExamStepActions& actions)
{
    const ExamStepStart started = startNextExamQuestion(state, actions);
    bool loaded = false;
    if (started == ExamStepStart::LoadSkipping || started == ExamStepStart::LoadAnswered)
        loaded = actions.loadQuestion && actions.loadQuestion();
    return finishNextExamQuestion(state, started, examModeSelected, loaded, actions);
}

ExamScore finishExamRun(SessionState& state)
{
    state.questionNumber = static_cast<std::int32_t>(leadingNumber(state.questionTotal));
    return scoreExam(state.subject, state.rightCount);
}

} // namespace kestrova::core

// The run of an exam through its questions: the counters at the start, the decisions of the
// next-question button (end the run, ask about an unanswered question, move on), and the end of
// the run. The window supplies the actions (loading a question, asking, ending, redrawing) and
// this decides when each happens.
#pragma once

#include "Scoring.h"
#include "SessionState.h"

#include <functional>

namespace kestrova::core {

// The question of the next-question button when the current question has no answer yet.
const Text& unansweredQuestion(); // "本题还未答题！"
// The message of the mode button when no mode is selected.
const Text& chooseModeMessage(); // "请选择模式！"
// The message when the sequential walk has run out of questions.
const Text& allQuestionsDoneMessage(); // "题目全部做完！"
// The message when a question could not be loaded; the screen keeps the previous question.
const Text& questionLoadFailedMessage(); // "题目加载失败，请检查网络后重试！"

// The exam start, once its first question is on screen: counters to 0, the question unanswered,
// the clock at examStartMinutes:59, and question number 1.
void beginExamRun(SessionState& state);

struct ExamStepActions
{
    std::function<bool()> loadQuestion; // false: nothing was loaded, nothing advances
    std::function<bool()> confirmSkip;  // asks unansweredQuestion(); true on Yes
    std::function<void()> endRun;       // the end of the run with allDoneOpening()
    std::function<void()> drawStatus;   // redraws the status block
};

enum class ExamStep
{
    Ended,      // the run ended; no question was loaded
    Moved,      // the next question is on screen
    Stayed,     // the user kept the unanswered question
    LoadFailed, // the next question could not be loaded: counts and marks are unchanged
};

// A press of the next-question button during an exam. examModeSelected tells whether the exam
// mode radio is still the selected one.
ExamStep nextExamQuestion(SessionState& state, bool examModeSelected, const ExamStepActions& actions);

// The same press in two halves around a load that runs in the background. The first half makes the
// end tests and asks about an unanswered question (endRun, confirmSkip); when it says to load, the
// window loads the next question and then calls the second half with whether it came.
enum class ExamStepStart
{
    Ended,        // the run ended; nothing to load
    Stayed,       // the user kept the unanswered question
    LoadSkipping, // load the next question; the one on screen is skipped (counts wrong once loaded)
    LoadAnswered, // load the next question after an answered one
};
ExamStepStart startNextExamQuestion(SessionState& state, const ExamStepActions& actions);
ExamStep finishNextExamQuestion(SessionState& state, ExamStepStart started, bool examModeSelected,
                                bool loaded, const ExamStepActions& actions);

// The end of a run: questionNumber becomes questionTotal; the counts stay for the result.
ExamScore finishExamRun(SessionState& state);

} // namespace kestrova::core

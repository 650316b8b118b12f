// Judging a submitted answer: the chosen option digits against the right ones, the verdict spoken
// and written on the question canvas, and which count it adds to.
#pragma once

#include "QuestionSource.h"
#include "SessionState.h"

#include <array>

namespace kestrova::core {

// The digits of the ticked boxes, read from box 1 to box 4 whatever order they were ticked in.
Text tickedDigits(const std::array<bool, 4>& ticked);

// What a question takes as its answer: one of its two statements, one of its four options, or
// several of them. An answer holds each option at most once: exactly one digit for the first two
// kinds ("1" or "2" for a true/false question, "1" to "4" for a single choice), one to four
// different digits "1" to "4" for several.
enum class AnswerKind
{
    TrueFalse,
    Single,
    Several,
};
AnswerKind answerKindOf(const Question& question);
bool isWellFormedAnswer(const Text& answer, AnswerKind kind);

// The answer after the choice key of option (0 for 1 or A, to 3 for 4 or D): a single choice takes
// that option in place of the one chosen, several toggle it. A key for an option the question does
// not have, or one pressed while no question is open for answering (none on screen, the next one
// on its way, or this one judged already), leaves the answer as it is.
Text answerAfterKey(const Text& answer, int option, AnswerKind kind, bool openForAnswer);

// The right answer in letters: for speech every digit becomes its letter and "##" ("134" gives
// "A##C##D##"); for the verdict line only the letter ("ACD").
Text spokenLetters(const Text& correctAnswer);
Text writtenLetters(const Text& correctAnswer);

struct Verdict
{
    enum class Count
    {
        None, // a single-answer choice question whose answer is not a digit 1 to 4
        Right,
        Wrong,
    };
    Count count = Count::None;
    Text spoken;                  // empty: nothing is said
    Text line;                    // empty: nothing is written
    bool lineAtHalfWidth = false; // the letters of a several-answer question sit at half width
};
// The verdict line's place: y is the canvas height - 20, x is 50 or half the canvas width.
inline constexpr int kVerdictX = 50;
inline constexpr int kVerdictAboveBottom = 20;

// The verdict on answer (the chosen digits) for the session's current question.
Verdict judgeAnswer(const Text& answer, const Text& correctAnswer, const Text& trueFalseMark,
                    std::int32_t multiAnswer);

// A press of the submit button.
struct Submission
{
    enum class Outcome
    {
        AlreadyAnswered, // a several-answer question answered before: refused in speech
        NothingChosen,   // "请选择答案！"
        Judged,
    };
    Outcome outcome = Outcome::NothingChosen;
    Text answerField; // what the hidden answer field holds afterwards
    Text spoken;      // the refusal of an answered question
    Verdict verdict;
};
// Collects the ticked boxes (several-answer questions only) after what answerField holds, refuses
// an answered several-answer question and an empty answer (as empty counts one that is not well
// formed: no stray keys are ever judged), and otherwise judges the answer. A
// judged submission empties the field, counts the verdict in rightCount or wrongCount and marks
// the question answered ("ok").
Submission submitAnswer(SessionState& state, const Text& answerField, const std::array<bool, 4>& ticked);

// The message of a submission with nothing chosen.
const Text& chooseAnswerMessage(); // "请选择答案！"

} // namespace kestrova::core

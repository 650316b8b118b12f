// Questions from the question bank, one per request by index: which index comes next in each
// practice mode, the request address, reading the answer into a question, the question's kinds,
// and the texts built from it (answer captions, the spoken text, the canvas text and its lines).
//
// The bank answers a flat object of nine quoted name-value pairs; split at double quotes, the
// values fall on the odd pieces 3, 7, ... 35 and the option letters on 9, 13, 17 and 21.
#pragma once

#include "SessionState.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::core {

// The subjects and practice modes, as the windows store and compare them.
const Text& subjectOne();     // "科目一"
const Text& subjectFour();    // "科目四"
const Text& randomMode();     // "随机"
const Text& sequentialMode(); // "顺序"
const Text& examMode();       // "考试"

// The bank's indexes of a subject, both ends included: 1 to 974 and 1536 to 1773.
struct IndexRange
{
    int first = 0;
    int last = 0;
};
std::optional<IndexRange> bankRange(const Text& subject);

// The question bank page of one index: "http://" + head + label + tail + the fixed path + index.
std::string questionAddress(std::string_view hostHead, std::string_view label, std::string_view hostTail,
                            int index);

enum class PictureKind
{
    None,
    Still, // fetched and shown in the picture box
    Flash, // played in the media panel's browser view
};

struct Question
{
    Text question;
    std::array<Text, 4> labels;  // the option letters as the bank names them
    std::array<Text, 4> options; // option texts A to D
    Text answer;                 // one digit per right option, "2" or "134"
    Text picture;                // picture address; empty when there is none
    Text explanation;
    PictureKind pictureKind = PictureKind::None;

    // All four option texts empty: shown as a true/false question.
    bool isTrueFalse() const;
    // "ok" when option A's text is empty, else "no".
    Text trueFalseMark() const;
    // 1 when the answer has two or more digits (check boxes), else 0 (radio buttons).
    int multiAnswer() const;
};

// The question in a bank answer (taken up to its first zero byte). Nothing when the answer has
// fewer than 36 pieces, or names a picture whose address has fewer than four dot-separated pieces:
// the kind of such a picture cannot be told.
std::optional<Question> parseQuestion(std::string_view body);

// Practice skips every question whose answer mentions "摩托车" anywhere; exams do not.
bool isSkippedInPractice(std::string_view body);

// Captions of the four answer choices: "A：" + option A ... for a choice question; "1：正确说法",
// "2：错误说法" and two empty ones for a true/false question.
std::array<Text, 4> choiceCaptions(const Question& question);
// What is read aloud when the question is shown.
Text questionSpeech(const Question& question);
// What is written on the question canvas, lines separated by CR LF.
Text questionDisplayText(const Question& question);

// Bytes that fit on one canvas line: the whole part of width / font points * 1.5, never below 2
// (a narrower canvas could not take even one character a line).
int bytesPerLine(int clientWidth, double fontPoints);
// One display line cut into canvas lines: while more than perLine bytes are left, whole characters
// are taken from the front until the piece holds at least perLine - 1 bytes; the rest is the last
// line, also when it is empty.
std::vector<Text> wrapLine(std::string_view line, int perLine);

// What loading the next question needs from the session, copied on the UI thread so that the
// fetch can run on a worker without touching the session.
struct QuestionRequest
{
    Text subject;
    Text mode;
    Text label; // the bank host's middle label (remoteValue9)
    int indexBase = 0;
    std::vector<int> drawn; // indexes this exam sitting has shown, ascending; exam draws avoid them
};
QuestionRequest questionRequest(const SessionState& state, std::vector<int> drawn = {});

// The outcome of fetching the next question.
struct QuestionLoad
{
    enum class Status
    {
        Loaded,   // question holds the question at index
        Finished, // the sequential walk is at the subject's last index: nothing was fetched
        Failed,   // no usable answer (no network, a short or broken answer): nothing advanced
    };
    Status status = Status::Failed;
    Question question;
    int index = 0;
    int indexBase = 0; // where the sequential walk stands after this load
};

// Draws an index from the range that is not among drawn (ascending), every such index equally
// likely: draws over the whole range are taken while they hit a new index, and after a run of
// repeats one draw picks among the indexes left. With nothing left, a plain draw.
int drawUnusedIndex(IndexRange range, const std::vector<int>& drawn,
                    const std::function<int(int, int)>& draw);

// Picks, fetches and reads the next question for the session's mode and subject.
class QuestionSource
{
public:
    struct Hooks
    {
        std::function<std::string(const std::string& url)> fetch;
        std::function<void()> seedRandom;           // seeds the generator from the clock
        std::function<int(int low, int high)> draw; // a random integer, both ends included
    };

    QuestionSource(Hooks hooks, std::string hostHead, std::string hostTail);

    // Sequential mode walks up from indexBase and, once a question is shown, leaves indexBase at
    // its index (skipped questions are walked past); random and exam modes draw from the whole
    // range and leave indexBase alone; exam mode draws no index of the sitting twice. Reads and
    // writes nothing but the request and the hooks, so it may run on any thread.
    QuestionLoad fetchNext(const QuestionRequest& request) const;

    // fetchNext over the session, with applyQuestionLoad after it.
    QuestionLoad next(SessionState& state) const;

    // How many draws a random practice load makes before it gives up on finding a question that
    // is not skipped.
    static constexpr int kMaxDraws = 200;

private:
    Hooks m_hooks;
    std::string m_hostHead;
    std::string m_hostTail;
};

// The session's half of a load: the sequential walk's position (unless the load failed) and, in
// exam mode, examStartMinutes ("44" or "29").
void applyQuestionLoad(SessionState& state, const QuestionRequest& request, const QuestionLoad& load);

// Stores what the answer check and the explanation need: correctAnswer, explanation, multiAnswer,
// trueFalseMark, and the canvas text in questionDisplayText.
void storeQuestion(SessionState& state, const Question& question);

} // namespace kestrova::core

// The learner's record: every checked answer and every finished exam becomes one record that the
// stack keeps for the user, so the wrong-question book, the chapter accuracy and the exam history
// follow them to any machine. A record carries a random key from the moment it is made; the stack
// stores a key once per user, so a record that is sent again is never counted twice.
//
// On the wire and in the local queue records are JSON (UTF-8); every field of a record is ASCII.
#pragma once

#include "Scoring.h"
#include "SessionState.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::core {

// Where an answer was given: the exam window's three modes, and the study pages (the walk through
// the whole bank, drills, the mock exam, today's review, favourites, search results).
enum class StudyMode
{
    Sequential,
    Random,
    Exam,
    Book,
    Chapter,
    Walk,
    Drill,
    Mock,
    Review,
    Favourite,
    Search,
};
// "sequential", "random", "exam", "book", "chapter", "walk", "drill", "mock", "review", "favourite",
// "search".
std::string_view studyModeName(StudyMode mode);
std::optional<StudyMode> studyModeFromName(std::string_view name);
// The exam window's practice mode ("顺序", "随机", "考试"); nothing for any other text.
std::optional<StudyMode> studyModeOfPractice(const Text& practiceMode);

// Subjects travel as the numbers 1 and 4.
int subjectNumber(const Text& subject);  // 1 for "科目一", 4 for "科目四", else 0
const Text& subjectOfNumber(int number); // empty for any other number

struct StudyRecord
{
    enum class Kind
    {
        Answer,
        Exam,
        Favourite, // a question starred (on) or unstarred
        Dismiss,   // a question taken out of the wrong-question book, or (index 0) the whole book
    };
    std::string key; // the idempotency key: 32 lower-case hex digits
    Kind kind = Kind::Answer;
    int subject = 0;
    std::int64_t time = 0; // milliseconds since the Unix epoch, client clock
    // An answer.
    int index = 0;      // the question's bank index
    std::string chosen; // the digits chosen ("13")
    std::string right;  // the right digits
    bool correct = false;
    StudyMode mode = StudyMode::Sequential;
    // An exam.
    int score = 0;
    bool passed = false;
    int seconds = 0;      // time used
    bool mock = false;    // sat in the study centre's mock exam
    bool finished = true; // false: left before its end (the window closed mid-exam)
    int answered = 0;     // the questions answered in it
    // A favourite (index as for an answer).
    bool on = false;

    bool operator==(const StudyRecord&) const = default;
};

// The longest chosen or right answer a record carries, and the longest exam time.
inline constexpr std::size_t kMaxAnswerBytes = 16;
inline constexpr int kMaxExamSeconds = 7200;
inline constexpr int kMaxExamQuestions = 100;

// The clock and the randomness of record making, injected so tests can fix them.
using MillisecondClock = std::function<std::int64_t()>;
using RandomWords = std::function<std::uint64_t()>; // 64 random bits a call
MillisecondClock systemMilliseconds();
RandomWords systemRandom();

// 128 random bits as 32 lower-case hex digits.
std::string makeRecordKey(const RandomWords& random);

// What the exam window reports of a checked answer and of an ended exam run.
struct CheckedAnswer
{
    Text subject;      // "科目一" or "科目四"
    Text practiceMode; // "随机", "顺序" or "考试"
    int index = 0;
    Text chosen;
    Text right;
    bool correct = false;
};
struct EndedExam
{
    Text subject;
    ExamScore result;
    int secondsUsed = 0;
    bool mock = false;    // the study centre's mock exam
    bool finished = true; // false: abandoned before its end
    int answered = 0;     // the questions answered (a skipped one is not)
};

// The seconds a run took by its clock: the clock starts at examStartMinutes:59 and loses one second
// a tick; the tick that finds 0:00 ends the run, so a run that timed out took (start + 1) minutes.
int examSecondsUsed(const Text& examStartMinutes, int minutesLeft, int secondsLeft, bool timeUp);

// An answer record; nothing when it cannot be one the stack takes (a subject other than the two, no
// index, no right answer, an answer longer than kMaxAnswerBytes). Nothing chosen is a wrong answer
// (a skipped question); it cannot be a right one.
std::optional<StudyRecord> answerRecord(int subject, int index, const Text& chosen, const Text& right,
                                        bool correct, StudyMode mode, std::string key, std::int64_t time);
std::optional<StudyRecord> answerRecord(const CheckedAnswer& answer, std::string key, std::int64_t time);
// An exam record: the score as a whole number (0 to 100), the time used within 0 to kMaxExamSeconds,
// the answered count within 0 to kMaxExamQuestions.
std::optional<StudyRecord> examRecord(const EndedExam& exam, std::string key, std::int64_t time);
// A favourite record; nothing for a subject other than the two or no index.
std::optional<StudyRecord> favouriteRecord(int subject, int index, bool on, std::string key,
                                           std::int64_t time);

// A dismissal from the wrong-question book: of one question, or of every question in it (index 0).
// It holds for the answers up to time; a later wrong answer brings the question back. Nothing for a
// subject other than the two or a negative index.
std::optional<StudyRecord> dismissRecord(int subject, int index, std::string key, std::int64_t time);

// {"records":[...]} as the stack takes them, and back. Nothing when the text is not such a list or
// a record in it is incomplete.
std::string recordsToJson(const std::vector<StudyRecord>& records);
std::optional<std::vector<StudyRecord>> recordsFromJson(std::string_view json);

} // namespace kestrova::core

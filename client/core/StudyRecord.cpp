/*
 * Converts study records to and from the JSON the queue file stores, and builds validated records
 * from answers, exams, favourites and dismissals. Each builder checks its inputs and returns
 * nothing on bad data, and fromJson applies its own field checks when the file is read back.
 * makeRecordKey turns two words from a RandomWords function, such as the one systemRandom returns,
 * into a record key. The mode and kind names that toJson writes are the ones fromJson reads, so
 * the two must change together.
 */
#include "StudyRecord.h"

#include "ExamSetUp.h"
#include "QuestionSource.h"

#include <algorithm>
#include <ascii/Ascii.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>

namespace kestrova::core {
namespace {

using Json = nlohmann::json;

// One table serves both studyModeName and studyModeFromName. These names are stored in the queue
// file, so renaming one makes fromJson reject older records and recordsFromJson reject the whole
// file.
constexpr std::pair<StudyMode, std::string_view> kModeNames[] = {
    {StudyMode::Sequential, "sequential"},
    {StudyMode::Random, "random"},
    {StudyMode::Exam, "exam"},
    {StudyMode::Book, "book"},
    {StudyMode::Chapter, "chapter"},
    {StudyMode::Walk, "walk"},
    {StudyMode::Drill, "drill"},
    {StudyMode::Mock, "mock"},
    {StudyMode::Review, "review"},
    {StudyMode::Favourite, "favourite"},
    {StudyMode::Search, "search"},
};

std::string_view kindName(StudyRecord::Kind kind)
{
    switch (kind) {
    case StudyRecord::Kind::Answer:
        return "answer";
    case StudyRecord::Kind::Exam:
        return "exam";
    case StudyRecord::Kind::Favourite:
        return "favourite";
    case StudyRecord::Kind::Dismiss:
        return "dismiss";
    }
    // Reached only for a value outside the four kinds. It writes an empty kind, which fromJson
    // rejects.
    return {};
}

Json toJson(const StudyRecord& record)
{
    Json out = {{"key", record.key},
                {"kind", std::string(kindName(record.kind))},
                {"subject", record.subject},
                {"time", record.time}};
    switch (record.kind) {
    case StudyRecord::Kind::Answer:
        out["index"] = record.index;
        out["chosen"] = record.chosen;
        out["right"] = record.right;
        out["correct"] = record.correct;
        out["mode"] = std::string(studyModeName(record.mode));
        break;
    case StudyRecord::Kind::Exam:
        out["score"] = record.score;
        out["passed"] = record.passed;
        out["seconds"] = record.seconds;
        if (record.mock) // only then: an exam of the exam window goes out as it always did
            out["mock"] = true;
        if (!record.finished) // likewise: a finished exam goes out as before, with its count
            out["finished"] = false;
        // answered is always written for exams, though fromJson accepts a record without it.
        out["answered"] = record.answered;
        break;
    case StudyRecord::Kind::Favourite:
        out["index"] = record.index;
        out["on"] = record.on;
        break;
    case StudyRecord::Kind::Dismiss:
        out["index"] = record.index;
        break;
    }
    return out;
}

// Fails both when the field is missing and when its JSON type does not match T, so callers can
// chain take calls with ||.
template <class T> bool take(const Json& object, const char* name, T& into)
{
    const auto found = object.find(name);
    if (found == object.end())
        return false;
    if constexpr (std::is_same_v<T, bool>) {
        if (!found->is_boolean())
            return false;
    } else if constexpr (std::is_integral_v<T>) {
        // Integers must be JSON integers: 5.0 and "5" are both rejected.
        if (!found->is_number_integer())
            return false;
    } else {
        if (!found->is_string())
            return false;
    }
    into = found->get<T>();
    return true;
}

std::optional<StudyRecord> fromJson(const Json& object)
{
    if (!object.is_object())
        return std::nullopt;
    StudyRecord record;
    std::string kind;
    // The key must not be empty, since the queue drops duplicates and removes records by key.
    if (!take(object, "key", record.key) || record.key.empty() || !take(object, "kind", kind) ||
        !take(object, "subject", record.subject) || !take(object, "time", record.time))
        return std::nullopt;
    if (kind == "answer") {
        std::string mode;
        if (!take(object, "index", record.index) || !take(object, "chosen", record.chosen) ||
            !take(object, "right", record.right) || !take(object, "correct", record.correct) ||
            !take(object, "mode", mode))
            return std::nullopt;
        // An unknown mode name rejects the record.
        const std::optional<StudyMode> known = studyModeFromName(mode);
        if (!known)
            return std::nullopt;
        record.mode = *known;
        return record;
    }
    if (kind == "exam") {
        record.kind = StudyRecord::Kind::Exam;
        if (!take(object, "score", record.score) || !take(object, "passed", record.passed) ||
            !take(object, "seconds", record.seconds))
            return std::nullopt;
        // Optional fields may be absent, but one that is present with the wrong type rejects the
        // record.
        if (object.contains("mock") && !take(object, "mock", record.mock))
            return std::nullopt;
        // Absent from a record queued by an older version: a finished exam, its count unknown.
        if (object.contains("finished") && !take(object, "finished", record.finished))
            return std::nullopt;
        if (object.contains("answered") && !take(object, "answered", record.answered))
            return std::nullopt;
        return record;
    }
    if (kind == "favourite") {
        record.kind = StudyRecord::Kind::Favourite;
        if (!take(object, "index", record.index) || !take(object, "on", record.on))
            return std::nullopt;
        return record;
    }
    if (kind == "dismiss") {
        record.kind = StudyRecord::Kind::Dismiss;
        // Index 0 is accepted here, as in dismissRecord. The favourite and answer branches do not
        // range-check the index when reading.
        if (!take(object, "index", record.index) || record.index < 0)
            return std::nullopt;
        return record;
    }
    return std::nullopt;
}

bool isDigits(const Text& text)
{
    // An empty text counts as digits. answerRecord rejects an empty right answer separately.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::string_view studyModeName(StudyMode mode)
{
    for (const auto& [known, name] : kModeNames) {
        if (known == mode)
            return name;
    }
    // An unknown mode gives an empty name.
    return {};
}

std::optional<StudyMode> studyModeFromName(std::string_view name)
{
    for (const auto& [mode, known] : kModeNames) {
        if (known == name)
            return mode;
    }
    return std::nullopt;
}

std::optional<StudyMode> studyModeOfPractice(const Text& practiceMode)
{
    // Only the three practice modes of the exam window map to a StudyMode. Any other text gives
    // nothing, and answerRecord then drops the answer.
    if (practiceMode == sequentialMode())
        return StudyMode::Sequential;
    if (practiceMode == randomMode())
        return StudyMode::Random;
    if (practiceMode == examMode())
        return StudyMode::Exam;
    return std::nullopt;
}

int subjectNumber(const Text& subject)
{
    if (subject == subjectOne())
        return 1;
    if (subject == subjectFour())
        return 4;
    return 0;
}

const Text& subjectOfNumber(int number)
{
    // Numbers other than 1 and 4 get a reference to this static empty text, so the returned
    // reference stays valid.
    static const Text none;
    if (number == 1)
        return subjectOne();
    if (number == 4)
        return subjectFour();
    return none;
}

MillisecondClock systemMilliseconds()
{
    // Returns milliseconds since the system clock's epoch, read on each call of the returned
    // function.
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
}

RandomWords systemRandom()
{
    // One generator seeded from the system's entropy, shared by the calls and guarded.
    struct Source
    {
        std::mutex mutex;
        // Eight words from random_device seed the generator once per systemRandom call. Each call
        // makes a separate generator, and copies of the returned function share it through the
        // shared pointer.
        std::mt19937_64 engine{[] {
            std::random_device device;
            std::seed_seq seed{device(), device(), device(), device(),
                               device(), device(), device(), device()};
            return std::mt19937_64(seed);
        }()};
    };
    auto source = std::make_shared<Source>();
    return [source] {
        // The lock lets several threads draw from the shared generator.
        std::scoped_lock lock(source->mutex);
        return source->engine();
    };
}

std::string makeRecordKey(const RandomWords& random)
{
    std::string key;
    key.reserve(32);
    // Two 64-bit words, sixteen hex digits each from the highest nibble down, make a 32-character
    // key.
    for (int word = 0; word < 2; ++word) {
        const std::uint64_t bits = random();
        for (int shift = 60; shift >= 0; shift -= 4)
            key += ascii::hexDigit(static_cast<unsigned>(bits >> shift) & 0xF);
    }
    return ascii::toLower(key);
}

int examSecondsUsed(const Text& examStartMinutes, int minutesLeft, int secondsLeft, bool timeUp)
{
    // The starting total is the leading number as minutes plus 59 seconds: with 45 it is 2759.
    // With 44 minutes 30 seconds left (2670), 89 seconds are used, or 90 when timeUp adds one. The
    // result is clamped to 0 to kMaxExamSeconds.
    const long long start = leadingNumber(examStartMinutes) * 60 + 59;
    const long long used =
        start - (static_cast<long long>(minutesLeft) * 60 + secondsLeft) + (timeUp ? 1 : 0);
    return static_cast<int>(std::clamp<long long>(used, 0, kMaxExamSeconds));
}

std::optional<StudyRecord> answerRecord(int subject, int index, const Text& chosen, const Text& right,
                                        bool correct, StudyMode mode, std::string key, std::int64_t time)
{
    // The subject must have a bank range and the index must be positive. Both answers must be
    // digits only and within kMaxAnswerBytes, and right must not be empty. An empty chosen is kept
    // only as a wrong answer.
    if (!bankRange(subjectOfNumber(subject)) || index <= 0 || (chosen.empty() && correct) || right.empty() ||
        chosen.size() > kMaxAnswerBytes || right.size() > kMaxAnswerBytes || !isDigits(chosen) ||
        !isDigits(right))
        return std::nullopt;
    StudyRecord record;
    record.key = std::move(key);
    record.subject = subject;
    record.time = time;
    record.index = index;
    record.chosen = chosen;
    record.right = right;
    record.correct = correct;
    record.mode = mode;
    return record;
}

std::optional<StudyRecord> answerRecord(const CheckedAnswer& answer, std::string key, std::int64_t time)
{
    // Answers from a practice mode outside the three known ones are not recorded.
    const std::optional<StudyMode> mode = studyModeOfPractice(answer.practiceMode);
    if (!mode)
        return std::nullopt;
    return answerRecord(subjectNumber(answer.subject), answer.index, answer.chosen, answer.right,
                        answer.correct, *mode, std::move(key), time);
}

std::optional<StudyRecord> examRecord(const EndedExam& exam, std::string key, std::int64_t time)
{
    const int subject = subjectNumber(exam.subject);
    if (subject == 0)
        return std::nullopt;
    StudyRecord record;
    record.key = std::move(key);
    record.kind = StudyRecord::Kind::Exam;
    record.subject = subject;
    record.time = time;
    // Rounded and then clamped: 89.6 becomes 90, and 104 becomes 100.
    record.score = static_cast<int>(std::clamp(std::lround(exam.result.score), 0L, 100L));
    record.passed = exam.result.passed;
    record.seconds = std::clamp(exam.secondsUsed, 0, kMaxExamSeconds);
    record.mock = exam.mock;
    record.finished = exam.finished;
    record.answered = std::clamp(exam.answered, 0, kMaxExamQuestions);
    return record;
}

std::optional<StudyRecord> favouriteRecord(int subject, int index, bool on, std::string key,
                                           std::int64_t time)
{
    // The index must be positive here, while dismissRecord also accepts 0.
    if (!bankRange(subjectOfNumber(subject)) || index <= 0)
        return std::nullopt;
    StudyRecord record;
    record.key = std::move(key);
    record.kind = StudyRecord::Kind::Favourite;
    record.subject = subject;
    record.time = time;
    record.index = index;
    record.on = on;
    return record;
}

std::optional<StudyRecord> dismissRecord(int subject, int index, std::string key, std::int64_t time)
{
    if (!bankRange(subjectOfNumber(subject)) || index < 0)
        return std::nullopt;
    StudyRecord record;
    record.key = std::move(key);
    record.kind = StudyRecord::Kind::Dismiss;
    record.subject = subject;
    record.time = time;
    record.index = index;
    return record;
}

std::string recordsToJson(const std::vector<StudyRecord>& records)
{
    Json list = Json::array();
    for (const StudyRecord& record : records)
        list.push_back(toJson(record));
    // The list is wrapped in an object under "records", the shape recordsFromJson requires.
    return Json{{"records", std::move(list)}}.dump();
}

std::optional<std::vector<StudyRecord>> recordsFromJson(std::string_view json)
{
    // Parsed with exceptions off: bad syntax gives a discarded value instead of throwing.
    const Json document = Json::parse(json, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    const auto list = document.find("records");
    if (list == document.end() || !list->is_array())
        return std::nullopt;
    std::vector<StudyRecord> records;
    records.reserve(list->size());
    for (const Json& item : *list) {
        std::optional<StudyRecord> record = fromJson(item);
        // One bad record rejects the whole list, which the queue then treats as a damaged file.
        if (!record)
            return std::nullopt;
        records.push_back(std::move(*record));
    }
    return records;
}

} // namespace kestrova::core

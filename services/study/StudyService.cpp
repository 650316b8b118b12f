#include "StudyService.h"

#include "StudyBankSnapshot.h"
#include "StudyReplies.h"
#include "account/AccountService.h"
#include "account/Passwords.h"
#include "http/Pages.h"

#include <algorithm>
#include <ascii/Ascii.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <variant>

namespace kestrova::services {

using json = nlohmann::json;

namespace {

constexpr std::size_t kMaxKeyBytes = 64;
constexpr std::size_t kMaxAnswerBytes = 16; // "chosen" and "right"
constexpr int kMaxExamSeconds = 7200;
constexpr int kMaxExamQuestions = 100;
// Record times run from the epoch to the end of the year 9999.
constexpr std::int64_t kLatestTime = 253'402'300'799'999;

// walk: the study centre's walk through the whole bank; review: today's review.
constexpr std::string_view kModes[] = {"sequential", "random", "exam",   "book",      "chapter", "walk",
                                       "drill",      "mock",   "review", "favourite", "search"};

using studyreply::jsonError;
using studyreply::jsonResponse;

std::optional<std::int64_t> integerOf(const json& value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::int64_t> integerField(const json& record, std::string_view name, std::int64_t least,
                                         std::int64_t most)
{
    const auto found = record.find(name);
    if (found == record.end())
        return std::nullopt;
    const auto number = integerOf(*found);
    if (!number || *number < least || *number > most)
        return std::nullopt;
    return number;
}

std::optional<bool> boolField(const json& record, std::string_view name)
{
    const auto found = record.find(name);
    if (found == record.end() || !found->is_boolean())
        return std::nullopt;
    return found->get<bool>();
}

// A short answer text ("A", "ACD", "1"): at most kMaxAnswerBytes, no control characters.
std::optional<std::string> answerField(const json& record, std::string_view name)
{
    const auto found = record.find(name);
    if (found == record.end() || !found->is_string())
        return std::nullopt;
    std::string text = found->get<std::string>();
    if (text.size() > kMaxAnswerBytes)
        return std::nullopt;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::nullopt;
    }
    return text;
}

bool validKey(std::string_view key)
{
    if (key.empty() || key.size() > kMaxKeyBytes)
        return false;
    for (char c : key) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// The subject of a query ("?subject=1"): 1 or 4, or nullopt when it is missing or anything else.
std::optional<int> subjectOfQuery(const Request& request)
{
    const auto raw = queryValue(request.query, "subject");
    if (raw == "1")
        return 1;
    if (raw == "4")
        return 4;
    return std::nullopt;
}

bool isJsonContent(const Request& request)
{
    const std::string header = request.header("Content-Type");
    const std::string_view type = ascii::trimmed(std::string_view(header).substr(0, header.find(';')));
    return ascii::equalsIgnoringCase(type, "application/json");
}

// A record as posted, checked against the rules and the bank (hasQuestion(subject, index)): the
// record, or why it is refused.
template <class HasQuestion>
std::variant<StudyRecord, std::string> readRecord(const json& item, const HasQuestion& hasQuestion)
{
    if (!item.is_object())
        return std::string("a record is a JSON object");
    StudyRecord record;
    const auto key = item.find("key");
    if (key == item.end() || !key->is_string() || !validKey(key->get_ref<const std::string&>()))
        return std::string("bad key: 1 to 64 characters of A-Z a-z 0-9 _ -");
    record.key = key->get<std::string>();

    const auto kind = item.find("kind");
    if (kind == item.end() || !kind->is_string() ||
        (*kind != "answer" && *kind != "exam" && *kind != "favourite" && *kind != "dismiss"))
        return std::string("bad kind: \"answer\", \"exam\", \"favourite\" or \"dismiss\"");
    record.kind = *kind == "exam"        ? StudyKind::Exam
                  : *kind == "favourite" ? StudyKind::Favourite
                  : *kind == "dismiss"   ? StudyKind::Dismiss
                                         : StudyKind::Answer;

    const auto subject = integerField(item, "subject", 1, 4);
    if (!subject || (*subject != 1 && *subject != 4))
        return std::string("bad subject: 1 or 4");
    record.subject = static_cast<int>(*subject);

    const auto time = integerField(item, "time", 0, kLatestTime);
    if (!time)
        return std::string("bad time: milliseconds since 1970 as a whole number");
    record.time = *time;

    if (record.kind == StudyKind::Exam) {
        const auto score = integerField(item, "score", 0, 100);
        if (!score)
            return std::string("bad score: a whole number from 0 to 100");
        const auto passed = boolField(item, "passed");
        if (!passed)
            return std::string("bad passed: true or false");
        const auto seconds = integerField(item, "seconds", 0, kMaxExamSeconds);
        if (!seconds)
            return std::string("bad seconds: a whole number from 0 to 7200");
        // Optional: an exam sat in the study centre's mock exam says so.
        std::optional<bool> mock = false;
        if (item.contains("mock"))
            mock = boolField(item, "mock");
        if (!mock)
            return std::string("bad mock: true or false");
        // Optional: an exam left before its end says so; its answered count, from 0 to 100.
        std::optional<bool> finished = true;
        if (item.contains("finished"))
            finished = boolField(item, "finished");
        if (!finished)
            return std::string("bad finished: true or false");
        std::optional<std::int64_t> answered = 0;
        if (item.contains("answered"))
            answered = integerField(item, "answered", 0, kMaxExamQuestions);
        if (!answered)
            return std::string("bad answered: a whole number from 0 to 100");
        record.finished = *finished;
        record.answered = static_cast<int>(*answered);
        record.score = static_cast<int>(*score);
        record.passed = *passed;
        record.seconds = static_cast<int>(*seconds);
        record.mock = *mock;
        return record;
    }

    const auto index = integerField(item, "index", 0, std::numeric_limits<int>::max());
    if (!index)
        return std::string("bad index: a whole number");
    // A dismissal of the whole book names no question.
    if (record.kind == StudyKind::Dismiss && *index == 0)
        return record;
    if (!hasQuestion(record.subject, static_cast<int>(*index)))
        return "index " + std::to_string(*index) + " is not a question of subject " +
               std::to_string(record.subject);
    record.index = static_cast<int>(*index);
    if (record.kind == StudyKind::Dismiss)
        return record;
    if (record.kind == StudyKind::Favourite) {
        const auto on = boolField(item, "on");
        if (!on)
            return std::string("bad on: true or false");
        record.on = *on;
        return record;
    }
    const auto chosen = answerField(item, "chosen");
    const auto right = answerField(item, "right");
    if (!chosen || !right)
        return std::string("bad chosen or right: a text of at most 16 bytes");
    record.chosen = *chosen;
    record.right = *right;
    const auto correct = boolField(item, "correct");
    if (!correct)
        return std::string("bad correct: true or false");
    record.correct = *correct;
    const auto mode = item.find("mode");
    if (mode == item.end() || !mode->is_string() ||
        std::find(std::begin(kModes), std::end(kModes), mode->get_ref<const std::string&>()) ==
            std::end(kModes))
        return std::string("bad mode: sequential, random, exam, book, chapter, walk, drill, mock, review, "
                           "favourite or search");
    record.mode = mode->get<std::string>();
    return record;
}

} // namespace

StudyService::StudyService(Store& store, const Clock& clock, StudyLimits limits)
    : m_store(store), m_clock(clock), m_limits(limits)
{}

std::optional<Response> StudyService::beforeBody(const Request& request)
{
    const std::string token = cookieValue(request.header("Cookie"), AccountService::kSessionCookie);
    if (token.empty() || !m_store.touchSession(tokenDigest(token), m_clock.now()))
        return jsonError(401, "not logged in");
    return std::nullopt;
}

std::shared_ptr<const StudyService::BankSnapshot> StudyService::bank()
{
    // One small read per request notices a new import; the questions are read again only then.
    const std::int64_t version = m_store.bankVersion();
    {
        std::scoped_lock lock(m_bankMutex);
        if (m_bank && m_bank->version == version)
            return m_bank;
    }
    auto fresh = std::make_shared<BankSnapshot>();
    fresh->version = version;
    fresh->load(m_store);
    std::scoped_lock lock(m_bankMutex);
    m_bank = fresh;
    return fresh;
}

Response StudyService::handle(const Request& request)
{
    const std::string_view path = request.path;
    const std::string_view name = path.substr(std::min(path.size(), kPathPrefix.size()));
    const bool post = request.method == "POST";
    const bool get = request.method == "GET";

    enum class Endpoint
    {
        Records,
        Book,
        Chapters,
        Accuracy,
        Exams,
        Progress,
        Drill,
        Favourites,
        Search,
        Mock,
        Review,
        Readiness,
        Atlas,
        Sprint
    };
    Endpoint endpoint;
    if (!path.starts_with(kPathPrefix))
        return jsonError(404, "no such study page");
    if (name == "records")
        endpoint = Endpoint::Records;
    else if (name == "book")
        endpoint = Endpoint::Book;
    else if (name == "chapters")
        endpoint = Endpoint::Chapters;
    else if (name == "accuracy")
        endpoint = Endpoint::Accuracy;
    else if (name == "exams")
        endpoint = Endpoint::Exams;
    else if (name == "progress")
        endpoint = Endpoint::Progress;
    else if (name == "drill")
        endpoint = Endpoint::Drill;
    else if (name == "favourites")
        endpoint = Endpoint::Favourites;
    else if (name == "search")
        endpoint = Endpoint::Search;
    else if (name == "mock")
        endpoint = Endpoint::Mock;
    else if (name == "review")
        endpoint = Endpoint::Review;
    else if (name == "readiness")
        endpoint = Endpoint::Readiness;
    else if (name == "atlas")
        endpoint = Endpoint::Atlas;
    else if (name == "sprint")
        endpoint = Endpoint::Sprint;
    else
        return jsonError(404, "no such study page");

    if (endpoint == Endpoint::Records ? !post : !get) {
        Response response = jsonError(405, endpoint == Endpoint::Records ? "records are sent with POST"
                                                                         : "this page is read with GET");
        response.headers.push_back({"Allow", endpoint == Endpoint::Records ? "POST" : "GET, HEAD"});
        return response;
    }

    // The login's session, looked up as the account service does it (which also marks it seen).
    const std::string token = cookieValue(request.header("Cookie"), AccountService::kSessionCookie);
    const auto user = token.empty() ? std::nullopt : m_store.touchSession(tokenDigest(token), m_clock.now());
    if (!user)
        return jsonError(401, "not logged in");

    if (endpoint == Endpoint::Records)
        return postRecords(request, *user);
    // The exam history may be read for every subject at once.
    if (endpoint == Endpoint::Exams && !queryValue(request.query, "subject"))
        return exams(0, *user);
    // So may the bank be searched.
    if (endpoint == Endpoint::Search)
        return search(request);
    // The atlas is the whole bank's.
    if (endpoint == Endpoint::Atlas)
        return atlas();
    const auto subject = subjectOfQuery(request);
    if (!subject)
        return jsonError(400, "subject must be 1 or 4");
    switch (endpoint) {
    case Endpoint::Book:
        return book(*subject, *user);
    case Endpoint::Chapters:
        return chapters(*subject, *user, false);
    case Endpoint::Accuracy:
        return chapters(*subject, *user, true);
    case Endpoint::Progress:
        return progress(*subject, *user);
    case Endpoint::Drill:
        return drill(request, *subject, *user);
    case Endpoint::Favourites:
        return favourites(*subject, *user);
    case Endpoint::Mock:
        return mock(request, *subject);
    case Endpoint::Review:
        return review(*subject, *user);
    case Endpoint::Readiness:
        return readiness(*subject, *user);
    case Endpoint::Sprint:
        return sprint(*subject, *user);
    default:
        return exams(*subject, *user);
    }
}

Response StudyService::postRecords(const Request& request, const UserRecord& user)
{
    if (request.body.size() > kMaxBodyBytes)
        return jsonError(413, "the body is larger than 1 MiB");
    if (!isJsonContent(request))
        return jsonError(415, "records are sent as application/json");
    const json document = json::parse(request.body, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return jsonError(400, "the body is not a JSON object");
    const auto list = document.find("records");
    if (list == document.end() || !list->is_array())
        return jsonError(400, "the body has no \"records\" array");
    // Refused whole: records past the cap would be fine in the next batch, so none of them may be
    // reported as rejected (the client drops rejected records for good).
    if (list->size() > kMaxRecords)
        return jsonError(413, "too many records: at most 500 in one request");

    const auto snapshot = bank();
    std::vector<StudyRecord> accepted;
    json rejected = json::array();
    for (const json& item : *list) {
        auto checked = readRecord(item, [&snapshot](int subject, int index) {
            return snapshot->of(subject)->position.contains(index);
        });
        if (auto* record = std::get_if<StudyRecord>(&checked)) {
            accepted.push_back(std::move(*record));
            continue;
        }
        const auto key = item.is_object() ? item.find("key") : item.end();
        rejected.push_back(
            {{"key", key != item.end() && key->is_string() ? key->get<std::string>() : std::string()},
             {"error", std::get<std::string>(checked)}});
    }
    StudyAddResult result;
    const Millis now = m_clock.now();
    if (!accepted.empty()) {
        // Every user's records are bounded, per day and in all, so no account can make the
        // database (or its own reads) grow without end.
        constexpr Millis kDay = 24 * 60 * 60 * 1000;
        const Millis dayStart = now - now % kDay;
        const StudyCounts counts = m_store.studyRecordCounts(user.id, dayStart);
        const auto adding = static_cast<std::int64_t>(accepted.size());
        const bool dayFull = counts.since + adding > m_limits.recordsPerDay;
        if (dayFull || counts.total + adding > m_limits.recordsPerUser) {
            Response refused =
                jsonError(429, dayFull ? "too many records today: at most " +
                                             std::to_string(m_limits.recordsPerDay) + " a day"
                                       : "too many records: at most " +
                                             std::to_string(m_limits.recordsPerUser) + " in all");
            const Millis wait = dayFull ? dayStart + kDay - now : kDay;
            refused.headers.push_back({"Retry-After", std::to_string((wait + 999) / 1000)});
            return refused;
        }
        result = m_store.addStudyRecords(user.id, accepted, now);
    }
    return jsonResponse(
        json{{"stored", result.stored}, {"duplicates", result.duplicates}, {"rejected", rejected}});
}

Response StudyService::book(int subject, const UserRecord& user)
{
    const auto snapshot = bank();
    const auto* questions = snapshot->of(subject);
    // One row per question the user answered, kept as records arrive: the same cost whatever the
    // number of answers.
    const auto progress = m_store.studyProgress(user.id, subject);
    // What the learner took out stays out until the question's next wrong answer.
    std::vector<Dismissal> dismissals;
    for (const StudyRecord& record : m_store.studyRecords(user.id, StudyKind::Dismiss, subject))
        dismissals.push_back({record.index, record.time});
    json list = json::array();
    for (const BookEntry& entry :
         withoutDismissed(wrongQuestionBook(std::span<const QuestionProgress>(progress)), dismissals)) {
        // A question the bank no longer has cannot be practised; it leaves the book with it.
        const auto found = questions->position.find(entry.index);
        if (found == questions->position.end())
            continue;
        list.push_back({{"index", entry.index},
                        {"topic", questions->questions[found->second].topic},
                        {"wrong", entry.wrong},
                        {"streak", entry.streak},
                        {"lastWrong", entry.lastWrong}});
    }
    return jsonResponse(json{{"subject", subject}, {"questions", std::move(list)}});
}

Response StudyService::chapters(int subject, const UserRecord& user, bool weakestOnly)
{
    const auto snapshot = bank();
    const auto progress = m_store.studyProgress(user.id, subject);
    auto list =
        chaptersOf(subject, snapshot->of(subject)->questions, std::span<const QuestionProgress>(progress));
    json out = json::array();
    if (weakestOnly) {
        for (const Chapter& chapter : weakestFirst(std::move(list)))
            out.push_back({{"topic", chapter.topic},
                           {"title", chapter.title},
                           {"answered", chapter.answered},
                           {"correct", chapter.correct}});
        return jsonResponse(json{{"subject", subject}, {"topics", std::move(out)}});
    }
    for (const Chapter& chapter : list)
        out.push_back({{"topic", chapter.topic},
                       {"title", chapter.title},
                       {"questions", chapter.questions},
                       {"answered", chapter.answered},
                       {"correct", chapter.correct}});
    return jsonResponse(json{{"subject", subject}, {"chapters", std::move(out)}});
}

Response StudyService::exams(int subject, const UserRecord& user)
{
    json list = json::array();
    for (const StudyRecord& exam : m_store.studyRecords(user.id, StudyKind::Exam, subject))
        list.push_back({{"key", exam.key},
                        {"time", exam.time},
                        {"subject", exam.subject},
                        {"score", exam.score},
                        {"passed", exam.passed},
                        {"seconds", exam.seconds},
                        {"mock", exam.mock},
                        {"finished", exam.finished},
                        {"answered", exam.answered}});
    return jsonResponse(json{{"exams", std::move(list)}});
}

} // namespace kestrova::services

// The stack's study service as the client sees it: JSON over HTTP on the account host under
// /study/, with the login's session cookie. Here are the addresses, the one exchange that carries
// the requests, and the reading of every answer into plain values. Texts that arrive in UTF-8
// (chapter titles) are turned into GBK here, like every text inside the client.
#pragma once

#include "StudyRecord.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::core {

// One answer of the study service: its body as it came (UTF-8 JSON) and its HTTP status (0 when no
// answer came: no connection, or the time limit passed).
struct StudyAnswer
{
    std::string body;
    int status = 0;
};
// Sends one request: a POST of a JSON body when post is true, else a GET.
using StudyExchange = std::function<StudyAnswer(const std::string& url, bool post, const std::string& body)>;
// The real one: the client's HTTP client (its cookie store carries the session) with a time limit.
// On the UI thread it keeps window events going while it waits, like every request of the client.
StudyExchange studyHttpExchange(int limitSeconds);

// The service's path below the account host, with ?subject=N when subject is not 0, then
// &name=value for each further parameter (values are put in as given: see queryValue).
std::string studyAddress(const std::string& accountHostUrl, std::string_view path, int subject = 0,
                         const std::vector<std::pair<std::string, std::string>>& parameters = {});
// A GBK text as a query value: its UTF-8 bytes, every one as %XX, so no character of the text can
// end the value or mean anything else in the address.
std::string queryValue(const Text& gbk);

// The value of the session cookie in a Cookie line ("a=1; KestrovaSession=xyz"); empty when absent.
std::string sessionCookieValue(std::string_view cookieLine);
inline constexpr std::string_view kSessionCookieName = "KestrovaSession";

enum class StudyStatus
{
    Ok,
    NotLoggedIn, // 401: no live session
    Unreachable, // no answer, or the service is in trouble (5xx, 429)
    BadAnswer,   // any other status, or a body that is not what the service sends
};

template <class T> struct StudyRead
{
    StudyStatus status = StudyStatus::Unreachable;
    T value{};
    bool ok() const { return status == StudyStatus::Ok; }
};

// The delivery status of an answer before its body is read.
StudyStatus studyStatusOf(const StudyAnswer& answer);

// What the stack did with a batch of records.
struct PostOutcome
{
    StudyStatus status = StudyStatus::Unreachable;
    int stored = 0;
    int duplicates = 0;
    std::vector<std::pair<std::string, std::string>> rejected; // key, reason
};
PostOutcome readPostAnswer(const StudyAnswer& answer);

// A question in the wrong-question book.
struct BookEntry
{
    int index = 0;
    std::string topic;
    int wrong = 0;  // wrong answers in all
    int streak = 0; // right answers since the last wrong one
    std::int64_t lastWrong = 0;
};
struct Chapter
{
    std::string topic;
    Text title; // GBK
    std::vector<int> questions;
    int answered = 0;
    int correct = 0;
};
struct TopicAccuracy
{
    std::string topic;
    Text title; // GBK
    int answered = 0;
    int correct = 0;
};
struct ExamEntry
{
    std::string key;
    std::int64_t time = 0;
    int subject = 0;
    int score = 0;
    bool passed = false;
    int seconds = 0;
    bool mock = false;    // sat in the study centre's mock exam
    bool finished = true; // false: left before its end
    int answered = 0;     // the questions answered in it (0 from an older service)
};

// The walk through the whole bank of a subject.
struct WalkProgress
{
    int subject = 0;
    int total = 0; // questions in the walk
    int done = 0;  // questions with at least one walk answer
    int next = 0;  // the lowest index with none; 0 when every question has one
};

// The drills beside the chapters.
enum class DrillKind
{
    TrueFalse,
    Single,
    Multiple,
    Picture,
    Clip,
    Unseen, // never answered by this learner
    Hard,   // the questions this deployment's learners get wrong most often
};
inline constexpr DrillKind kDrillKinds[] = {DrillKind::TrueFalse, DrillKind::Single, DrillKind::Multiple,
                                            DrillKind::Picture,   DrillKind::Clip,   DrillKind::Unseen,
                                            DrillKind::Hard};
std::string_view drillKindName(DrillKind kind); // "truefalse", "single", ... as the service names them
struct DrillQuestion
{
    int index = 0;
    std::optional<double> rate; // wrong answers / answers of every learner; none below five answers
    int answers = 0;
};

struct FavouriteEntry
{
    int index = 0;
    std::int64_t time = 0; // when it was starred
    Text question;         // GBK; empty from a stack that does not send it
};

struct SearchHit
{
    int index = 0;
    int subject = 0;
    std::string field; // "question", "option" or "explanation"
    Text snippet;      // GBK
};

// A mock exam paper: the questions in the order they are asked.
struct MockQuestion
{
    int index = 0;
    std::string kind; // "truefalse", "single" or "multiple"
};
struct MockPaper
{
    int subject = 0;
    int minutes = 0;
    int pointsEach = 0;
    std::vector<MockQuestion> questions;
};

// Today's review: what is due on or before today, oldest due first.
struct DueQuestion
{
    int index = 0;
    int box = 0;    // the Leitner box: 1, 2, 4, 8 or 16 days
    int dueDay = 0; // the day it is due, as the service counts days
};
struct ReviewSchedule
{
    std::vector<DueQuestion> due;
    int dueToday = 0;
    int scheduled = 0; // every question on the schedule, due or not
    int today = 0;     // the service's day number (days since 1970 in UTC+8); 0 when it did not say
};

// The estimate of passing now.
struct RaiseChapter
{
    std::string topic;
    Text title; // GBK
    double accuracy = 0;
    double gain = 0;   // how much the probability would rise with this chapter at 0.95
    double points = 0; // how much the expected score would rise (0 from a stack that does not say)
};
struct Readiness
{
    int basis = 0;   // answers the estimate rests on
    int minimum = 0; // below this, no estimate
    std::optional<double> probability;
    std::optional<double> expected; // the expected score
    std::vector<RaiseChapter> raise;
};

// The atlas of the bank's pictures, by group.
struct AtlasPicture
{
    std::string picture; // "signs/p-no-entry.svg"
    std::string image;   // "signs/p-no-entry.png", under the bank host's /pictures/
    Text kind;           // GBK; empty outside the signs
    Text name;           // GBK; empty when the bank names it nowhere
    Text meaning;        // GBK
    std::vector<int> questions;
};
struct AtlasGroup
{
    std::string group; // "signs", "markings", "signals", "police", "instruments"
    Text title;        // GBK
    std::vector<AtlasPicture> pictures;
};

// A question of the sprint set.
struct SprintQuestion
{
    int index = 0;
    bool own = false; // from the learner's own weakest (else the deployment's most missed)
    int answered = 0; // the learner's answers to it
    int correct = 0;
    std::optional<double> rate; // every learner's wrong rate; none below five answers
};

StudyRead<std::vector<BookEntry>> readBook(const StudyAnswer& answer);
StudyRead<std::vector<Chapter>> readChapters(const StudyAnswer& answer);
StudyRead<std::vector<TopicAccuracy>> readAccuracy(const StudyAnswer& answer);
StudyRead<std::vector<ExamEntry>> readExams(const StudyAnswer& answer);
StudyRead<WalkProgress> readProgress(const StudyAnswer& answer);
StudyRead<std::vector<DrillQuestion>> readDrill(const StudyAnswer& answer);
StudyRead<std::vector<FavouriteEntry>> readFavourites(const StudyAnswer& answer);
StudyRead<std::vector<SearchHit>> readSearch(const StudyAnswer& answer);
StudyRead<MockPaper> readMock(const StudyAnswer& answer);
StudyRead<ReviewSchedule> readReview(const StudyAnswer& answer);
StudyRead<Readiness> readReadiness(const StudyAnswer& answer);
StudyRead<std::vector<AtlasGroup>> readAtlas(const StudyAnswer& answer);
StudyRead<std::vector<SprintQuestion>> readSprint(const StudyAnswer& answer);

} // namespace kestrova::core

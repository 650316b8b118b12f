// The stack's study service as the client sees it: JSON over HTTP on the account host under
// /study/, with the login's session cookie. Here are the addresses, the one exchange that carries
// the requests, and the reading of every answer into plain values. Texts that arrive in UTF-8
// (chapter titles) are turned into GBK here, like every text inside the client.
#pragma once

#include "StudyRecord.h"

#include <cstdint>
#include <functional>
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

// The service's path below the account host, with ?subject=N when subject is not 0.
std::string studyAddress(const std::string& accountHostUrl, std::string_view path, int subject = 0);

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
};

StudyRead<std::vector<BookEntry>> readBook(const StudyAnswer& answer);
StudyRead<std::vector<Chapter>> readChapters(const StudyAnswer& answer);
StudyRead<std::vector<TopicAccuracy>> readAccuracy(const StudyAnswer& answer);
StudyRead<std::vector<ExamEntry>> readExams(const StudyAnswer& answer);

} // namespace kestrova::core

#include "StudyApi.h"

#include <ascii/Ascii.h>
#include <net/HttpClient.h>
#include <nlohmann/json.hpp>

namespace kestrova::core {
namespace {

using Json = nlohmann::json;

// The body as a JSON object, or a discarded value.
Json objectOf(const StudyAnswer& answer)
{
    Json document = Json::parse(answer.body, nullptr, false);
    if (!document.is_object())
        return Json(Json::value_t::discarded);
    return document;
}

bool intOf(const Json& object, const char* name, int& into)
{
    const auto found = object.find(name);
    if (found == object.end() || !found->is_number_integer())
        return false;
    into = found->get<int>();
    return true;
}

bool int64Of(const Json& object, const char* name, std::int64_t& into)
{
    const auto found = object.find(name);
    if (found == object.end() || !found->is_number_integer())
        return false;
    into = found->get<std::int64_t>();
    return true;
}

bool stringOf(const Json& object, const char* name, std::string& into)
{
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        return false;
    into = found->get<std::string>();
    return true;
}

bool boolOf(const Json& object, const char* name, bool& into)
{
    const auto found = object.find(name);
    if (found == object.end() || !found->is_boolean())
        return false;
    into = found->get<bool>();
    return true;
}

// Reads the array under name with readItem; BadAnswer when the body, the array or an item is not as
// the service sends it.
template <class T, class ReadItem>
StudyRead<std::vector<T>> readList(const StudyAnswer& answer, const char* name, ReadItem readItem)
{
    StudyRead<std::vector<T>> read;
    read.status = studyStatusOf(answer);
    if (read.status != StudyStatus::Ok)
        return read;
    const Json document = objectOf(answer);
    const auto list = document.is_discarded() ? document.end() : document.find(name);
    if (document.is_discarded() || list == document.end() || !list->is_array()) {
        read.status = StudyStatus::BadAnswer;
        return read;
    }
    for (const Json& item : *list) {
        T value;
        if (!item.is_object() || !readItem(item, value)) {
            read.status = StudyStatus::BadAnswer;
            read.value.clear();
            return read;
        }
        read.value.push_back(std::move(value));
    }
    return read;
}

} // namespace

StudyExchange studyHttpExchange(int limitSeconds)
{
    return [limitSeconds](const std::string& url, bool post, const std::string& body) {
        StudyAnswer answer;
        net::HttpOptions options;
        options.method = post ? 1 : 0;
        options.headers = "Accept: application/json\r\n";
        if (post)
            options.headers += "Content-Type: application/json; charset=utf-8\r\n";
        options.postData = body;
        options.limitSeconds = limitSeconds;
        options.status = &answer.status;
        answer.body = net::httpRequest(url, options);
        return answer;
    };
}

std::string studyAddress(const std::string& accountHostUrl, std::string_view path, int subject)
{
    std::string address = accountHostUrl;
    if (address.empty() || address.back() != '/')
        address += '/';
    address += "study/";
    address += path;
    if (subject != 0)
        address += "?subject=" + std::to_string(subject);
    return address;
}

std::string sessionCookieValue(std::string_view cookieLine)
{
    std::size_t start = 0;
    while (start <= cookieLine.size()) {
        const std::size_t end = std::min(cookieLine.find(';', start), cookieLine.size());
        const std::string_view pair = ascii::trimmed(cookieLine.substr(start, end - start));
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == kSessionCookieName)
            return std::string(pair.substr(equals + 1));
        start = end + 1;
    }
    return {};
}

StudyStatus studyStatusOf(const StudyAnswer& answer)
{
    if (answer.status == 0)
        return StudyStatus::Unreachable;
    if (answer.status == 401)
        return StudyStatus::NotLoggedIn;
    if (answer.status == 429 || answer.status >= 500)
        return StudyStatus::Unreachable;
    if (answer.status != 200)
        return StudyStatus::BadAnswer;
    return StudyStatus::Ok;
}

PostOutcome readPostAnswer(const StudyAnswer& answer)
{
    PostOutcome outcome;
    outcome.status = studyStatusOf(answer);
    if (outcome.status != StudyStatus::Ok)
        return outcome;
    const Json document = objectOf(answer);
    const auto rejected = document.is_discarded() ? document.end() : document.find("rejected");
    if (document.is_discarded() || !intOf(document, "stored", outcome.stored) ||
        !intOf(document, "duplicates", outcome.duplicates) || outcome.stored < 0 || outcome.duplicates < 0 ||
        rejected == document.end() || !rejected->is_array()) {
        outcome.status = StudyStatus::BadAnswer;
        return outcome;
    }
    for (const Json& item : *rejected) {
        std::string key;
        std::string reason;
        if (!item.is_object() || !stringOf(item, "key", key)) {
            outcome.status = StudyStatus::BadAnswer;
            return outcome;
        }
        stringOf(item, "error", reason);
        outcome.rejected.emplace_back(std::move(key), std::move(reason));
    }
    return outcome;
}

StudyRead<std::vector<BookEntry>> readBook(const StudyAnswer& answer)
{
    return readList<BookEntry>(answer, "questions", [](const Json& item, BookEntry& entry) {
        stringOf(item, "topic", entry.topic);
        return intOf(item, "index", entry.index) && intOf(item, "wrong", entry.wrong) &&
               intOf(item, "streak", entry.streak) && int64Of(item, "lastWrong", entry.lastWrong);
    });
}

StudyRead<std::vector<Chapter>> readChapters(const StudyAnswer& answer)
{
    return readList<Chapter>(answer, "chapters", [](const Json& item, Chapter& chapter) {
        std::string title;
        const auto questions = item.find("questions");
        if (!stringOf(item, "topic", chapter.topic) || !stringOf(item, "title", title) ||
            questions == item.end() || !questions->is_array() || !intOf(item, "answered", chapter.answered) ||
            !intOf(item, "correct", chapter.correct))
            return false;
        chapter.title = text::toGbk(title);
        for (const Json& index : *questions) {
            if (!index.is_number_integer())
                return false;
            chapter.questions.push_back(index.get<int>());
        }
        return true;
    });
}

StudyRead<std::vector<TopicAccuracy>> readAccuracy(const StudyAnswer& answer)
{
    return readList<TopicAccuracy>(answer, "topics", [](const Json& item, TopicAccuracy& topic) {
        std::string title;
        if (!stringOf(item, "topic", topic.topic) || !stringOf(item, "title", title) ||
            !intOf(item, "answered", topic.answered) || !intOf(item, "correct", topic.correct))
            return false;
        topic.title = text::toGbk(title);
        return true;
    });
}

StudyRead<std::vector<ExamEntry>> readExams(const StudyAnswer& answer)
{
    return readList<ExamEntry>(answer, "exams", [](const Json& item, ExamEntry& exam) {
        stringOf(item, "key", exam.key);
        return int64Of(item, "time", exam.time) && intOf(item, "subject", exam.subject) &&
               intOf(item, "score", exam.score) && boolOf(item, "passed", exam.passed) &&
               intOf(item, "seconds", exam.seconds);
    });
}

} // namespace kestrova::core

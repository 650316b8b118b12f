/*
 * Builds the study service's requests and turns its raw HTTP answers into the typed values
 * declared in the header. studyHttpExchange wraps the client's HTTP call into a StudyExchange, and
 * studyAddress and queryValue build the address it is given. Every reader first maps the HTTP
 * status through studyStatusOf, then parses the body once with objectOf and walks it with the
 * small field helpers, which fill a field only when its JSON type matches. readList and readObject
 * share one rule: any mismatch gives BadAnswer with an empty or default value, so a caller never
 * sees a half-read result.
 */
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
    // With no callback and exceptions off, malformed JSON comes back as a discarded value instead
    // of throwing. The check below also discards valid JSON that is not an object, such as an
    // array, so callers only need to test is_discarded before looking up keys.
    Json document = Json::parse(answer.body, nullptr, false);
    if (!document.is_object())
        return Json(Json::value_t::discarded);
    return document;
}

// Sets into only when the key exists and holds an integer; a float such as 3.0 or a numeric string
// is refused, and into keeps its previous value. The three helpers below follow the same rule for
// 64-bit integers, strings and booleans.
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
    // The status is decided before the body is touched, so a 401 or 5xx answer is never parsed and
    // keeps an empty list.
    read.status = studyStatusOf(answer);
    if (read.status != StudyStatus::Ok)
        return read;
    const Json document = objectOf(answer);
    // find is only called on an object; a discarded document is given end(), so the single check
    // below covers a bad body, a missing key and a key that is not an array.
    const auto list = document.is_discarded() ? document.end() : document.find(name);
    if (document.is_discarded() || list == document.end() || !list->is_array()) {
        read.status = StudyStatus::BadAnswer;
        return read;
    }
    for (const Json& item : *list) {
        T value;
        if (!item.is_object() || !readItem(item, value)) {
            read.status = StudyStatus::BadAnswer;
            // Items already read are dropped, so BadAnswer always comes with an empty list, even
            // when only the last item was wrong.
            read.value.clear();
            return read;
        }
        read.value.push_back(std::move(value));
    }
    return read;
}

// A number that may be null: nothing in into for null; false when it is missing or not a number.
bool optionalNumberOf(const Json& object, const char* name, std::optional<double>& into)
{
    const auto found = object.find(name);
    if (found == object.end())
        return false;
    // JSON null counts as present: the field becomes empty and the read succeeds, so a null "rate"
    // or "probability" does not fail the whole answer.
    if (found->is_null()) {
        into.reset();
        return true;
    }
    if (!found->is_number())
        return false;
    into = found->get<double>();
    return true;
}

bool numberOf(const Json& object, const char* name, double& into)
{
    // Reuses the null-aware reader but also fails on null, so a required number must really be a
    // number; is_number accepts integers too, so 5 reads as 5.0.
    std::optional<double> value;
    if (!optionalNumberOf(object, name, value) || !value)
        return false;
    into = *value;
    return true;
}

// Reads the whole body with readObject; BadAnswer when it is not an object as the service sends it.
template <class T, class ReadObject> StudyRead<T> readObject(const StudyAnswer& answer, ReadObject read)
{
    StudyRead<T> result;
    result.status = studyStatusOf(answer);
    if (result.status != StudyStatus::Ok)
        return result;
    const Json document = objectOf(answer);
    if (document.is_discarded() || !read(document, result.value)) {
        result.status = StudyStatus::BadAnswer;
        // On failure the partly filled value is replaced by a default T, matching readList's empty
        // list on BadAnswer.
        result.value = T{};
    }
    return result;
}

// The items of the array under name, each read by readItem; false when one is not as sent.
template <class T, class ReadItem>
bool listOf(const Json& object, const char* name, std::vector<T>& into, ReadItem readItem)
{
    // Unlike readList, this appends to into and clears nothing on failure; its callers run inside
    // readObject, which resets the whole value when they fail.
    const auto list = object.find(name);
    if (list == object.end() || !list->is_array())
        return false;
    for (const Json& item : *list) {
        T value;
        if (!item.is_object() || !readItem(item, value))
            return false;
        into.push_back(std::move(value));
    }
    return true;
}

// Pairs each kind with its name in the service's wording; drillKindName searches this table, so a
// kind left out of it gets an empty name.
constexpr std::pair<DrillKind, std::string_view> kDrillNames[] = {
    {DrillKind::TrueFalse, "truefalse"}, {DrillKind::Single, "single"}, {DrillKind::Multiple, "multiple"},
    {DrillKind::Picture, "picture"},     {DrillKind::Clip, "clip"},     {DrillKind::Unseen, "unseen"},
    {DrillKind::Hard, "hard"},
};

} // namespace

std::string_view drillKindName(DrillKind kind)
{
    // A linear search over the table; an enum value outside it, such as one cast from an int,
    // returns an empty view.
    for (const auto& [known, name] : kDrillNames) {
        if (known == kind)
            return name;
    }
    return {};
}

StudyExchange studyHttpExchange(int limitSeconds)
{
    // limitSeconds is captured by value, so the returned exchange stays usable after this call
    // returns. answer.status starts at 0, the value studyStatusOf reads as Unreachable, and is
    // only changed through the pointer handed to the HTTP client.
    return [limitSeconds](const std::string& url, bool post, const std::string& body) {
        StudyAnswer answer;
        net::HttpOptions options;
        // Method 1 is used for a POST and 0 for a GET; the JSON content type is added only when a
        // body is posted.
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

std::string studyAddress(const std::string& accountHostUrl, std::string_view path, int subject,
                         const std::vector<std::pair<std::string, std::string>>& parameters)
{
    std::string address = accountHostUrl;
    // A slash is added only when the host URL does not already end in one, so "H" and "H/" both
    // give "H/study/..."; an empty host gives "/study/...".
    if (address.empty() || address.back() != '/')
        address += '/';
    address += "study/";
    address += path;
    char separator = '?';
    // The first parameter takes '?' and every later one '&'. For path "chapters", subject 4 and
    // {{"q","x"}} the tail is "study/chapters?subject=4&q=x"; with subject 0 it is
    // "study/chapters?q=x".
    if (subject != 0) {
        address += "?subject=" + std::to_string(subject);
        separator = '&';
    }
    for (const auto& [name, value] : parameters) {
        address += separator + name + "=" + value;
        separator = '&';
    }
    return address;
}

std::string queryValue(const Text& gbk)
{
    // Converts the GBK text to UTF-8 with text::fromGbk, then encodes the result with
    // text::percentEncode.
    return text::percentEncode(text::fromGbk(gbk));
}

std::string sessionCookieValue(std::string_view cookieLine)
{
    std::size_t start = 0;
    // Walks the semicolon-separated pairs. When no ';' is left, end becomes the line's size and
    // start moves past it, which stops the loop. For "a=1; KestrovaSession=xyz" the second pair
    // trims to "KestrovaSession=xyz", and "xyz" is returned.
    while (start <= cookieLine.size()) {
        const std::size_t end = std::min(cookieLine.find(';', start), cookieLine.size());
        const std::string_view pair = ascii::trimmed(cookieLine.substr(start, end - start));
        const std::size_t equals = pair.find('=');
        // Only an exact name match counts, so "KestrovaSessionX" or a pair without '=' is skipped;
        // the first matching pair wins.
        if (equals != std::string_view::npos && pair.substr(0, equals) == kSessionCookieName)
            return std::string(pair.substr(equals + 1));
        start = end + 1;
    }
    return {};
}

StudyStatus studyStatusOf(const StudyAnswer& answer)
{
    // Order matters: 0 and 401 are tested before the ranges. 429 and every 5xx count as
    // Unreachable, the same as no answer, while any other non-200 code, such as 404 or 204, is
    // BadAnswer.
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
    // "rejected" is looked up only on an object. stored and duplicates must be non-negative
    // integers, and rejected must be an array, which may be empty.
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
        // The reason is optional: the result is ignored, so an item without an "error" string
        // keeps an empty reason, while a missing "key" rejects the whole answer.
        stringOf(item, "error", reason);
        outcome.rejected.emplace_back(std::move(key), std::move(reason));
    }
    return outcome;
}

StudyRead<std::vector<BookEntry>> readBook(const StudyAnswer& answer)
{
    return readList<BookEntry>(answer, "questions", [](const Json& item, BookEntry& entry) {
        // The topic is optional, because its result is ignored and a missing topic stays empty;
        // the four counts are all required.
        stringOf(item, "topic", entry.topic);
        return intOf(item, "index", entry.index) && intOf(item, "wrong", entry.wrong) &&
               intOf(item, "streak", entry.streak) && int64Of(item, "lastWrong", entry.lastWrong);
    });
}

StudyRead<std::vector<Chapter>> readChapters(const StudyAnswer& answer)
{
    return readList<Chapter>(answer, "chapters", [](const Json& item, Chapter& chapter) {
        std::string title;
        // The chapter's question indexes must be an array of integers; a single non-integer entry
        // fails the item and so the whole list.
        const auto questions = item.find("questions");
        if (!stringOf(item, "topic", chapter.topic) || !stringOf(item, "title", title) ||
            questions == item.end() || !questions->is_array() || !intOf(item, "answered", chapter.answered) ||
            !intOf(item, "correct", chapter.correct))
            return false;
        // The title arrives in UTF-8 and is stored converted by text::toGbk; the topic is kept as
        // sent.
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
        // The key is optional, while time, subject, score, passed and seconds are all required.
        stringOf(item, "key", exam.key);
        // "mock" is absent from a service that has no mock exams: such an exam is not one.
        if (item.contains("mock") && !boolOf(item, "mock", exam.mock))
            return false;
        // Absent from an older service: every exam it kept was finished, its count unknown.
        if (item.contains("finished") && !boolOf(item, "finished", exam.finished))
            return false;
        // Each optional field must have the right type when it is present: "answered": "3" fails
        // the answer, while a missing "answered" keeps the default 0.
        if (item.contains("answered") && !intOf(item, "answered", exam.answered))
            return false;
        return int64Of(item, "time", exam.time) && intOf(item, "subject", exam.subject) &&
               intOf(item, "score", exam.score) && boolOf(item, "passed", exam.passed) &&
               intOf(item, "seconds", exam.seconds);
    });
}

StudyRead<WalkProgress> readProgress(const StudyAnswer& answer)
{
    return readObject<WalkProgress>(answer, [](const Json& document, WalkProgress& progress) {
        // Beyond the types, the counts must agree: total 10 with done 11 is BadAnswer, as is any
        // negative value. next is only checked to be non-negative.
        return intOf(document, "subject", progress.subject) && intOf(document, "total", progress.total) &&
               intOf(document, "done", progress.done) && intOf(document, "next", progress.next) &&
               progress.total >= 0 && progress.done >= 0 && progress.done <= progress.total &&
               progress.next >= 0;
    });
}

StudyRead<std::vector<DrillQuestion>> readDrill(const StudyAnswer& answer)
{
    return readList<DrillQuestion>(answer, "questions", [](const Json& item, DrillQuestion& question) {
        // rate must be present but may be null; an item without a "rate" key fails.
        return intOf(item, "index", question.index) && optionalNumberOf(item, "rate", question.rate) &&
               intOf(item, "answers", question.answers);
    });
}

StudyRead<std::vector<FavouriteEntry>> readFavourites(const StudyAnswer& answer)
{
    return readList<FavouriteEntry>(answer, "questions", [](const Json& item, FavouriteEntry& entry) {
        // index and time are required, and the question text is optional.
        if (!intOf(item, "index", entry.index) || !int64Of(item, "time", entry.time))
            return false;
        // The question's text came later: optional, but a text when it is there.
        if (item.contains("question")) {
            std::string question;
            if (!stringOf(item, "question", question))
                return false;
            entry.question = text::toGbk(question);
        }
        return true;
    });
}

StudyRead<std::vector<SearchHit>> readSearch(const StudyAnswer& answer)
{
    // field is kept as sent and not checked against any set of names; only the snippet is
    // converted to GBK.
    return readList<SearchHit>(answer, "results", [](const Json& item, SearchHit& hit) {
        std::string snippet;
        if (!intOf(item, "index", hit.index) || !intOf(item, "subject", hit.subject) ||
            !stringOf(item, "field", hit.field) || !stringOf(item, "snippet", snippet))
            return false;
        hit.snippet = text::toGbk(snippet);
        return true;
    });
}

StudyRead<MockPaper> readMock(const StudyAnswer& answer)
{
    return readObject<MockPaper>(answer, [](const Json& document, MockPaper& paper) {
        // minutes and pointsEach must both be positive, and the paper must hold at least one
        // question. Each question needs an integer index and a string kind, and the kind's value
        // is not checked.
        return intOf(document, "subject", paper.subject) && intOf(document, "minutes", paper.minutes) &&
               intOf(document, "pointsEach", paper.pointsEach) && paper.minutes > 0 && paper.pointsEach > 0 &&
               listOf(document, "questions", paper.questions,
                      [](const Json& item, MockQuestion& question) {
                          return intOf(item, "index", question.index) &&
                                 stringOf(item, "kind", question.kind);
                      }) &&
               !paper.questions.empty();
    });
}

StudyRead<ReviewSchedule> readReview(const StudyAnswer& answer)
{
    return readObject<ReviewSchedule>(answer, [](const Json& document, ReviewSchedule& review) {
        // today is optional and stays 0 when absent. dueToday, scheduled and the due list are
        // required, and due may be an empty array.
        if (document.contains("today") && !intOf(document, "today", review.today))
            return false;
        return intOf(document, "dueToday", review.dueToday) &&
               intOf(document, "scheduled", review.scheduled) &&
               listOf(document, "due", review.due, [](const Json& item, DueQuestion& due) {
                   return intOf(item, "index", due.index) && intOf(item, "box", due.box) &&
                          intOf(item, "dueDay", due.dueDay);
               });
    });
}

StudyRead<Readiness> readReadiness(const StudyAnswer& answer)
{
    return readObject<Readiness>(answer, [](const Json& document, Readiness& readiness) {
        // probability and expected must be present but may be null. A given probability must lie
        // between 0 and 1 inclusive, while expected has no range check.
        return intOf(document, "basis", readiness.basis) && intOf(document, "minimum", readiness.minimum) &&
               optionalNumberOf(document, "probability", readiness.probability) &&
               optionalNumberOf(document, "expected", readiness.expected) &&
               (!readiness.probability || (*readiness.probability >= 0 && *readiness.probability <= 1)) &&
               listOf(document, "raise", readiness.raise, [](const Json& item, RaiseChapter& chapter) {
                   std::string title;
                   if (!stringOf(item, "topic", chapter.topic) || !stringOf(item, "title", title) ||
                       !numberOf(item, "accuracy", chapter.accuracy) || !numberOf(item, "gain", chapter.gain))
                       return false;
                   // points is optional and accepts any number, integer or not; when absent it
                   // stays 0, which readinessLines treats as no points given.
                   if (const auto points = item.find("points"); points != item.end()) {
                       if (!points->is_number())
                           return false;
                       chapter.points = points->get<double>();
                   }
                   chapter.title = text::toGbk(title);
                   return true;
               });
    });
}

StudyRead<std::vector<AtlasGroup>> readAtlas(const StudyAnswer& answer)
{
    return readList<AtlasGroup>(answer, "groups", [](const Json& item, AtlasGroup& group) {
        std::string title;
        // A group needs its id and title. Its pictures are then read with listOf, so one bad
        // picture fails the group, and readList then fails the whole answer.
        if (!stringOf(item, "group", group.group) || !stringOf(item, "title", title))
            return false;
        group.title = text::toGbk(title);
        return listOf(item, "pictures", group.pictures, [](const Json& entry, AtlasPicture& picture) {
            std::string kind;
            std::string name;
            std::string meaning;
            const auto questions = entry.find("questions");
            // Every string field must be present, even those that may be empty, and every question
            // index must be an integer.
            if (!stringOf(entry, "picture", picture.picture) || !stringOf(entry, "image", picture.image) ||
                !stringOf(entry, "kind", kind) || !stringOf(entry, "name", name) ||
                !stringOf(entry, "meaning", meaning) || questions == entry.end() || !questions->is_array())
                return false;
            for (const Json& index : *questions) {
                if (!index.is_number_integer())
                    return false;
                picture.questions.push_back(index.get<int>());
            }
            picture.kind = text::toGbk(kind);
            picture.name = text::toGbk(name);
            picture.meaning = text::toGbk(meaning);
            return true;
        });
    });
}

StudyRead<std::vector<SprintQuestion>> readSprint(const StudyAnswer& answer)
{
    return readList<SprintQuestion>(answer, "questions", [](const Json& item, SprintQuestion& question) {
        std::string source;
        // source must be exactly "own" or "deployment"; any other value fails the item, and own is
        // true only for "own".
        if (!intOf(item, "index", question.index) || !stringOf(item, "source", source) ||
            (source != "own" && source != "deployment") || !intOf(item, "answered", question.answered) ||
            !intOf(item, "correct", question.correct) || !optionalNumberOf(item, "rate", question.rate))
            return false;
        question.own = source == "own";
        return true;
    });
}

} // namespace kestrova::core

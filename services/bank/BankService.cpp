/*
 * Serves the bank host's GET requests from caches that are filled on demand from the store. handle
 * first lets checkVersion compare the store's bank version, at most once per interval, and drop
 * every cache after a new import. It then sends the question path to questionResponse and the
 * picture prefix to pictureResponse. Both look in their cache under a shared lock, ask the store
 * outside any lock, and insert under an exclusive lock. The kept bytes are handed out as shared
 * pointers.
 */
#include "BankService.h"

#include "http/Pages.h"

#include <ascii/Ascii.h>
#include <charconv>
#include <deployment/DeploymentDefaults.h>

namespace kestrova::services {

namespace {

// handle matches this path ignoring case; the index comes from the query.
constexpr std::string_view kQuestionPath = "/test/2013abcd/ajax.asp";
constexpr std::string_view kPicturePrefix = "/pictures/";
constexpr int kCachedIndexLimit = 100000; // indexes beyond are answered but not remembered
constexpr std::string_view kQuestionType = "text/plain; charset=gbk";

std::int64_t steadyMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Appends ,"name":"value" with no escaping, leaving out the comma for the first pair. This relies
// on import having refused every value that holds a double quote.
void appendPair(std::string& body, std::string_view name, std::string_view value, bool first = false)
{
    if (!first)
        body += ',';
    body += '"';
    body += name;
    body += "\":\"";
    body += value;
    body += '"';
}

} // namespace

BankService::BankService(Store& store, std::chrono::milliseconds versionCheckInterval)
    : m_store(store), m_checkInterval(versionCheckInterval)
{}

bool isClipPicture(std::string_view name)
{
    return name.ends_with(kClipSuffix);
}

std::string BankService::pictureUrl(std::string_view picture)
{
    const bool clip = isClipPicture(picture);
    std::string url =
        "http://" + std::string(kestrova::deployment::stack::kBankHost) + std::string(kPicturePrefix);
    // "<folder>/<name>" without ".svg" or ".clip"
    url += picture.substr(0, picture.size() - (clip ? kClipSuffix : kStillSuffix).size());
    url += clip ? ".swf" : ".png";
    return url;
}

std::string BankService::questionBody(const Question& question)
{
    // Pieces at double quotes: 1 id, 3 its value, 5 "question", 7 the text, 9/13/17/21 the
    // option labels with their texts at 11/15/19/23, 27 the answer, 31 the picture, 35 the
    // explanation. Import guarantees that no value holds a double quote.
    std::string body = "{";
    appendPair(body, "id", std::to_string(question.index), true);
    appendPair(body, "question", question.text);
    static constexpr std::string_view kLabels[] = {"A", "B", "C", "D"};
    for (std::size_t i = 0; i < 4; ++i)
        appendPair(body, kLabels[i], question.options[i]);
    appendPair(body, "answer", question.answer);
    appendPair(body, "picture", question.picture.empty() ? std::string() : pictureUrl(question.picture));
    appendPair(body, "explain", question.explanation);
    body += "}";
    return utf8ToGbkHtml(body);
}

std::string BankService::noQuestionBody(int index)
{
    // For example, index 42 gives {"error":"no question","index":"42"}.
    return "{\"error\":\"no question\",\"index\":\"" + std::to_string(index) + "\"}";
}

void BankService::checkVersion()
{
    const std::int64_t now = steadyMillis();
    std::int64_t checked = m_checkedAt.load();
    // Inside the interval a caller returns at once. Past it, only the caller whose
    // compare_exchange wins asks the store, while the others go on with the current caches.
    if (now - checked < m_checkInterval.count() || !m_checkedAt.compare_exchange_strong(checked, now))
        return;
    // The store is read before the lock is taken, so the exclusive lock covers only the comparison
    // and the clearing. m_version starts at -1.
    const std::int64_t version = m_store.bankVersion();
    std::unique_lock lock(m_mutex);
    if (version != m_version) {
        m_version = version;
        m_bodies.clear();
        m_pictures.clear();
        m_missingPictures.clear();
    }
}

Response BankService::handle(const Request& request)
{
    if (request.method != "GET")
        return errorPage(405, "题库只接受 GET 请求。");
    checkVersion();
    if (ascii::equalsIgnoringCase(request.path, kQuestionPath))
        return questionResponse(request);
    if (request.path.starts_with(kPicturePrefix))
        return pictureResponse(request);
    return errorPage(404, "没有这个页面。");
}

Response BankService::questionResponse(const Request& request)
{
    const std::string raw = queryValue(request.query, "index").value_or(std::string());
    int index = 0;
    const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), index);
    // Accepts 1 to 9 decimal digits with nothing after them; nine digits always fit in an int. For
    // example, "12" passes, while "", "12a", "+1", "-1" and "1234567890" all give 400.
    if (raw.empty() || raw.size() > 9 || error != std::errc() || end != raw.data() + raw.size() || index < 0)
        return Response::bytes("{\"error\":\"bad index\"}", "text/plain; charset=gbk", 400);

    {
        std::shared_lock lock(m_mutex);
        const auto found = m_bodies.find(index);
        if (found != m_bodies.end()) {
            // The kept bytes go out as they are, shared, not copied into each answer.
            if (found->second)
                return Response::shared(found->second, std::string(kQuestionType));
            return Response::bytes(noQuestionBody(index), std::string(kQuestionType), 404);
        }
    }
    // Two requests for the same uncached index may both reach the store. emplace keeps the first
    // body and ignores the second.
    const auto question = m_store.question(index);
    std::shared_ptr<const std::string> body;
    if (question)
        body = std::make_shared<const std::string>(questionBody(*question));
    // Indexes at or above the limit are answered but never cached, so m_bodies holds at most
    // kCachedIndexLimit entries, including the nulls.
    if (index < kCachedIndexLimit) {
        std::unique_lock lock(m_mutex);
        m_bodies.emplace(index, body);
    }
    if (!body)
        return Response::bytes(noQuestionBody(index), std::string(kQuestionType), 404);
    return Response::shared(std::move(body), std::string(kQuestionType));
}

BankService::PictureCache BankService::pictureCache()
{
    std::shared_lock lock(m_mutex);
    return {m_pictures.size(), m_missingPictures.size()};
}

Response BankService::pictureResponse(const Request& request)
{
    // For example, "/pictures/signs/stop.png" gives rest "signs/stop.png" and the name
    // "signs/stop.svg", and ".swf" maps to ".clip". Both endings are four characters, hence the
    // fixed 4. Any other ending, or ".." anywhere, gives 404.
    std::string_view rest = std::string_view(request.path).substr(kPicturePrefix.size());
    const bool clip = rest.ends_with(".swf");
    if ((!clip && !rest.ends_with(".png")) || rest.find("..") != std::string_view::npos)
        return errorPage(404, "没有这张图片。");
    // The stored name: the drawing or the clip description the served file was made from.
    const std::string name =
        std::string(rest.substr(0, rest.size() - 4)) + std::string(clip ? kClipSuffix : kStillSuffix);
    const std::string type = clip ? std::string(kClipContentType) : "image/png";
    // Names are UTF-8 in the store; anything else cannot be a picture (and must not reach a
    // database that refuses it).
    if (!isValidUtf8(name))
        return errorPage(404, "没有这张图片。");
    {
        std::shared_lock lock(m_mutex);
        if (const auto found = m_pictures.find(name); found != m_pictures.end())
            return Response::shared(found->second, type);
        if (m_missingPictures.contains(name))
            return errorPage(404, "没有这张图片。");
    }
    // The rendered bytes: the PNG of a drawing, the flash file of a clip.
    auto rendered = m_store.picturePng(name);
    std::unique_lock lock(m_mutex);
    // Names not found are remembered too, so a repeated unknown name does not reach the store. The
    // set is emptied whole once it holds kMissingPicturesKept names.
    if (!rendered) {
        if (m_missingPictures.size() >= kMissingPicturesKept)
            m_missingPictures.clear();
        m_missingPictures.insert(name);
        return errorPage(404, "没有这张图片。");
    }
    const auto shared = std::make_shared<const std::string>(std::move(*rendered));
    // If another thread stored this name in the meantime, emplace keeps that copy, and this answer
    // goes out with its own bytes.
    m_pictures.emplace(name, shared);
    return Response::shared(shared, type);
}

} // namespace kestrova::services

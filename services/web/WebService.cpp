/*
 * Serves the web study centre's HTTP side. handle sends each request through dispatch, which
 * routes study paths to StudyService, paths under kApiPrefix to api and everything else to
 * StaticFiles. It then adds the policy headers and gzip-compresses larger text answers. The API
 * logs users in, registers and logs them out by POST, and answers GETs for the session user,
 * questions, a whole subject, pictures, speech, one-time phone log-in links and instructor
 * reports. Question data comes from one shared WebBank snapshot that is rebuilt when the store's
 * bank version changes. Session and link tokens reach the store only as digests. beforeBody
 * refuses cross-origin POSTs before their body is read.
 */
#include "WebService.h"

#include "LearnerReport.h"
#include "WebReplies.h"
#include "account/Passwords.h"
#include "http/Pages.h"

#include <algorithm>
#include <array>
#include <ascii/Ascii.h>
#include <boost/beast/zlib/deflate_stream.hpp>
#include <boost/crc.hpp>
#include <charconv>
#include <variant>

namespace kestrova::services {

using json = nlohmann::json;
using webreply::jsonError;
using webreply::jsonResponse;

namespace {

// Names under kApiPrefix that take the rest of the path as an argument: a link token, a picture
// name, an instructor page.
constexpr std::string_view kLinkPrefix = "link/";
constexpr std::string_view kPicturePrefix = "picture/";
constexpr std::string_view kInstructorPrefix = "instructor/";
// Longer texts are not names or passwords of this service (which allows 64 GBK bytes).
constexpr std::size_t kMaxFieldBytes = 256;
// Phone links one user may make within the window.
constexpr int kPhoneLinksPerWindow = 30;
// In milliseconds, ten minutes; phoneLink divides it by 1000 for Retry-After.
constexpr Millis kPhoneLinkWindow = 10 * 60 * 1000;

// host keeps its brackets for IPv6, so "[::1]" from Origin and from Host compare equal; port is
// the text after the colon, not checked for digits.
struct Authority
{
    std::string host;
    std::optional<std::string> port;
};

// "host", "host:port", "[v6]" or "[v6]:port", the host in lower case.
std::optional<Authority> authorityOf(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    Authority out;
    std::string_view rest;
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        out.host = ascii::toLower(text.substr(0, close + 1));
        rest = text.substr(close + 1);
    } else {
        // The last colon splits off the port; with no colon, substr(0, npos) keeps the whole text
        // as host. Traced: "Host:8080" gives host "host", port "8080".
        const std::size_t colon = text.rfind(':');
        out.host = ascii::toLower(text.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    if (!rest.empty()) {
        // A lone trailing ":" or text after "]" that does not start with ':' (as in "[::1]x")
        // makes the whole authority invalid.
        if (rest.front() != ':' || rest.size() < 2)
            return std::nullopt;
        out.port = std::string(rest.substr(1));
    }
    if (out.host.empty())
        return std::nullopt;
    return out;
}

bool isJsonContent(const Request& request)
{
    const std::string header = request.header("Content-Type");
    // Parameters after ';' such as charset are dropped and the type is compared ignoring case, so
    // "Application/JSON; charset=utf-8" passes.
    const std::string_view type = ascii::trimmed(std::string_view(header).substr(0, header.find(';')));
    return ascii::equalsIgnoringCase(type, "application/json");
}

// The request came to the front over TLS: nginx says so.
bool overTls(const Request& request)
{
    // Only the first value of a comma-separated list counts: "https, http" is over TLS.
    const std::string proto = request.header("X-Forwarded-Proto");
    return ascii::equalsIgnoringCase(ascii::trimmed(std::string_view(proto).substr(0, proto.find(','))),
                                     "https");
}

// The JSON object of a POST, or the answer that refuses it.
std::variant<json, Response> jsonBody(const Request& request)
{
    if (!isJsonContent(request))
        return jsonError(415, "请以 JSON 格式提交。");
    // Parsing without exceptions: malformed text yields a discarded value, answered with 400
    // instead of throwing.
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return jsonError(400, "提交的内容不是 JSON 对象。");
    return body;
}

// A text field of at most kMaxFieldBytes, or nullopt.
std::optional<std::string> textField(const json& body, std::string_view name)
{
    // A missing field, a non-string one and one longer than kMaxFieldBytes all give nullopt alike,
    // so callers answer them with one message.
    const auto found = body.find(name);
    if (found == body.end() || !found->is_string() ||
        found->get_ref<const std::string&>().size() > kMaxFieldBytes)
        return std::nullopt;
    return found->get<std::string>();
}

Response notAllowed(std::string_view allow)
{
    Response refused = jsonError(405, allow == "POST" ? "请用 POST 提交。" : "这里只能读取。");
    refused.headers.push_back({"Allow", std::string(allow)});
    return refused;
}

void replaceHeader(Response& response, std::string_view name, std::string value)
{
    // Drops every header of that name, ignoring case, so the answer carries exactly one; used to
    // override the Cache-Control the JSON answer already has.
    std::erase_if(response.headers,
                  [name](const Header& h) { return ascii::equalsIgnoringCase(h.name, name); });
    response.headers.push_back({std::string(name), std::move(value)});
}

std::optional<int> indexOf(std::string_view raw)
{
    int index = 0;
    const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), index);
    // Nine digits at most keep the value inside int; "-3" parses but fails index < 0; "12a" fails
    // the end check; "007" gives 7.
    if (raw.empty() || raw.size() > 9 || error != std::errc() || end != raw.data() + raw.size() || index < 0)
        return std::nullopt;
    return index;
}

std::string_view kindName(AnswerKind kind)
{
    // Any kind other than TrueFalse and Multiple is shown as single choice.
    switch (kind) {
    case AnswerKind::TrueFalse:
        return "判断";
    case AnswerKind::Multiple:
        return "多选";
    default:
        return "单选";
    }
}

std::string_view chapterTitle(int subject, std::string_view topic)
{
    for (const ChapterTitle& known : chapterTitles(subject)) {
        if (known.topic == topic)
            return known.title;
    }
    // A topic without a known title is shown as its own text.
    return topic;
}

json questionJson(const Question& question, int subject, std::int64_t version)
{
    const BankEntry entry = bankEntryOf(question);
    json options = json::array();
    // True/false questions always get these two labels, whatever question.options holds.
    if (entry.kind == AnswerKind::TrueFalse)
        options = {"正确", "错误"};
    else
        for (const std::string& option : question.options)
            options.push_back(option);
    json picture = nullptr;
    const bool clip = entry.media == Media::Clip;
    // A clip's stored name loses kClipSuffix and gains ".swf". The bank version goes in as "?v=",
    // so each import changes the addresses that picture() marks immutable.
    if (!question.picture.empty()) {
        const std::string_view name = question.picture;
        // A drawing as its SVG, sharp at any pixel density; a clip as its flash file.
        picture = "/web/picture/" +
                  (clip ? std::string(name.substr(0, name.size() - kClipSuffix.size())) + ".swf"
                        : std::string(name)) +
                  "?v=" + std::to_string(version);
    }
    return json{{"index", question.index},
                {"subject", subject},
                {"kind", answerKindName(entry.kind)},
                {"kindName", kindName(entry.kind)},
                {"text", question.text},
                {"options", std::move(options)},
                {"answer", question.answer},
                {"explanation", question.explanation},
                {"topic", question.topic},
                {"chapter", chapterTitle(subject, question.topic)},
                {"picture", std::move(picture)},
                {"clip", clip}};
}

// The little page a used or expired log-in link shows: the phone's browser opened it from a QR
// code, outside the app.
Response linkRefused()
{
    // 410 tells the browser the link is gone for good; the page is HTML because a phone's browser,
    // not the app, opens it.
    Response page = Response::bytes("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                                    "<title>登录链接无效</title></head><body><h1>登录链接无效</h1>"
                                    "<p>这个登录链接已经用过或已过期，请在电脑上重新生成二维码。</p>"
                                    "<p><a href=\"/\">打开网页学习中心</a></p></body></html>\n",
                                    "text/html; charset=utf-8", 410);
    page.headers.push_back({"Cache-Control", "no-store"});
    return page;
}

// Shorter answers gain less from compression than it costs.
constexpr std::size_t kCompressFrom = 1024;
// Kept gzipped bodies; past this many (old builds' files) they are dropped together.
constexpr std::size_t kGzippedKept = 256;

bool isCompressible(std::string_view type)
{
    // Prefix tests, so "text/html; charset=utf-8" and "application/json; charset=utf-8" both
    // count.
    return type.starts_with("text/") || type.starts_with("application/json") ||
           type.starts_with("application/manifest+json") || type.starts_with("image/svg+xml");
}

// Whether Accept-Encoding lists gzip without refusing it (q=0).
bool acceptsGzip(const Request& request)
{
    // Lower-cased first, so "GZIP" and "Gzip" match.
    const std::string accepted = ascii::toLower(request.header("Accept-Encoding"));
    std::string_view rest = accepted;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const std::size_t semicolon = item.find(';');
        // Items other than gzip are skipped. The first gzip item decides; the function returns
        // from inside the loop.
        if (ascii::trimmed(item.substr(0, semicolon)) != "gzip")
            continue;
        if (semicolon == std::string_view::npos)
            return true;
        // Whitespace is removed so "q = 0" reads as "q=0".
        std::string parameter;
        for (char c : item.substr(semicolon + 1)) {
            if (c != ' ' && c != '\t')
                parameter += c;
        }
        // "q=0", "q=0.0", "q=0.000": refused; any other weight takes it.
        return !(parameter.starts_with("q=0") && parameter.find_first_not_of("0.", 2) == std::string::npos);
    }
    return false;
}

// The gzip trailer stores its two 32-bit numbers least significant byte first.
void appendLittleEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// The bytes as a gzip member (RFC 1952), or nullopt should the compressor fail.
std::optional<std::string> gzipped(std::string_view data)
{
    namespace zlib = boost::beast::zlib;
    zlib::deflate_stream stream;
    // Compression level 6, a 15-bit window and memory level 8. The stream writes raw deflate data,
    // so the gzip header and trailer are written here around it.
    stream.reset(6, 15, 8, zlib::Strategy::normal);
    // Magic, deflate, no flags, no time, no extra flags, unknown system.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    const std::size_t header = out.size();
    // Room for the worst case lets one finish call write everything, so end_of_stream is the only
    // success.
    out.resize(header + stream.upper_bound(data.size()));
    zlib::z_params params;
    params.next_in = data.data();
    params.avail_in = data.size();
    params.next_out = out.data() + header;
    params.avail_out = out.size() - header;
    boost::system::error_code error;
    stream.write(params, zlib::Flush::finish, error);
    if (error != zlib::error::end_of_stream)
        return std::nullopt;
    // Shrinks the buffer to what the compressor actually wrote, before the trailer is appended.
    out.resize(header + params.total_out);
    boost::crc_32_type crc;
    crc.process_bytes(data.data(), data.size());
    appendLittleEndian(out, crc.checksum());
    // The trailer's length field holds the size modulo 2^32, which the cast gives.
    appendLittleEndian(out, static_cast<std::uint32_t>(data.size()));
    return out;
}

bool isHexToken(std::string_view token)
{
    // Exactly 32 lowercase hex characters; anything else is refused before the store is asked.
    if (token.size() != 32)
        return false;
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

bool isSameOrigin(const Request& request)
{
    const std::string origin = request.header("Origin");
    // Without Origin, only Sec-Fetch-Site: same-origin passes; a request with neither header is
    // refused.
    if (origin.empty())
        return ascii::equalsIgnoringCase(ascii::trimmed(request.header("Sec-Fetch-Site")), "same-origin");
    std::string_view rest = origin;
    std::string_view defaultPort;
    if (ascii::startsWithIgnoringCase(rest, "http://")) {
        rest.remove_prefix(7);
        defaultPort = "80";
    } else if (ascii::startsWithIgnoringCase(rest, "https://")) {
        rest.remove_prefix(8);
        defaultPort = "443";
    } else {
        return false; // "null" (a sandboxed or file page) or another scheme
    }
    const auto from = authorityOf(rest);
    const auto to = authorityOf(request.header("Host"));
    if (!from || !to || rest.find('/') != std::string_view::npos || from->host != to->host)
        return false;
    // Behind a proxy the Host header may have lost its port; then the name decides.
    return !to->port || from->port.value_or(std::string(defaultPort)) == *to->port;
}

WebService::WebService(Store& store, const Clock& clock, AccountService& accounts, StudyService& study,
                       BankService& bank, std::function<Response(const Request&)> speech, WebOptions options)
    : m_store(store), m_clock(clock), m_accounts(accounts), m_study(study), m_bankService(bank),
      m_speech(std::move(speech)), m_options(std::move(options)), m_files(m_options.directory)
{}

bool WebService::isPasswordRequest(const Request& request)
{
    // True only for the login and register POSTs, the two whose bodies carry a password.
    return request.method == "POST" && (request.path == "/web/login" || request.path == "/web/register");
}

std::shared_ptr<const WebBank> WebService::bank()
{
    // The version is read outside the lock, so a slow store call does not hold other requests.
    const std::int64_t version = m_store.bankVersion();
    {
        std::scoped_lock lock(m_bankMutex);
        if (m_bank && m_bank->version == version)
            return m_bank;
    }
    // Built outside the lock; two callers may both build one and the later one is kept. Callers
    // holding an older snapshot keep using it through their shared_ptr.
    auto fresh = std::make_shared<WebBank>();
    fresh->version = version;
    fresh->load(m_store);
    std::scoped_lock lock(m_bankMutex);
    m_bank = fresh;
    return fresh;
}

std::optional<UserRecord> WebService::sessionUser(const Request& request)
{
    const std::string token = cookieValue(request.header("Cookie"), AccountService::kSessionCookie);
    if (token.empty())
        return std::nullopt;
    // Only the digest of the cookie's token goes to the store, with the current time.
    return m_store.touchSession(tokenDigest(token), m_clock.now());
}

std::string WebService::sessionCookie(const Request& request, const std::string& token) const
{
    // An empty token gives Max-Age=0, which makes the browser delete the cookie; logout relies on
    // this.
    const auto maxAge =
        token.empty()
            ? 0
            : std::chrono::duration_cast<std::chrono::seconds>(m_accounts.sessionLifetime()).count();
    // Secure only when the request came over TLS, so the cookie still works on plain HTTP on the
    // local network.
    return std::string(AccountService::kSessionCookie) + "=" + token +
           "; Path=/; Max-Age=" + std::to_string(maxAge) + "; HttpOnly; SameSite=Lax" +
           (overTls(request) ? "; Secure" : "");
}

std::optional<Response> WebService::beforeBody(const Request& request)
{
    // Only POSTs are checked before their body is read; every other method goes on.
    if (request.method != "POST")
        return std::nullopt;
    if (!isSameOrigin(request))
        return webreply::withPolicy(jsonError(403, "请求来源不明，已拒绝。"));
    // Study paths also go through StudyService's own pre-body checks, and their refusals get the
    // policy headers too.
    if (request.path.starts_with(StudyService::kPathPrefix)) {
        if (auto refused = m_study.beforeBody(request))
            return webreply::withPolicy(std::move(*refused));
    }
    return std::nullopt;
}

Response WebService::handle(const Request& request)
{
    // Compression runs last, on the answer with its headers already set, so compressed() can see a
    // Content-Encoding a handler set itself.
    return compressed(request, webreply::withPolicy(dispatch(request)));
}

Response WebService::compressed(const Request& request, Response response)
{
    const bool encoded = std::any_of(response.headers.begin(), response.headers.end(), [](const Header& h) {
        return ascii::equalsIgnoringCase(h.name, "Content-Encoding");
    });
    // Only a 200 of at least kCompressFrom bytes, of a compressible type and not already encoded,
    // is considered.
    if (response.status != 200 || encoded || response.content().size() < kCompressFrom ||
        !isCompressible(response.contentType))
        return response;
    // Caches keep the two forms apart.
    response.headers.push_back({"Vary", "Accept-Encoding"});
    // Vary was added above even for clients without gzip, so a cache keeps their plain copy apart
    // from the gzipped one.
    if (!acceptsGzip(request))
        return response;
    std::shared_ptr<const std::string> body;
    // Shared bodies (files, drawings) keep their gzipped form keyed by the body's address. The
    // entry holds the shared_ptr, so that address cannot be reused by another body while the key
    // exists.
    if (response.sharedBody) {
        std::scoped_lock lock(m_gzipMutex);
        if (const auto found = m_gzipped.find(response.sharedBody.get()); found != m_gzipped.end())
            body = found->second.gzipped;
    }
    if (!body) {
        auto packed = gzipped(response.content());
        // If compression fails, the answer goes out uncompressed.
        if (!packed)
            return response;
        body = std::make_shared<const std::string>(std::move(*packed));
        if (response.sharedBody) {
            std::scoped_lock lock(m_gzipMutex);
            // At kGzippedKept entries the whole map is emptied at once rather than evicting one.
            if (m_gzipped.size() >= kGzippedKept)
                m_gzipped.clear();
            m_gzipped.emplace(response.sharedBody.get(), Gzipped{response.sharedBody, body});
        }
    }
    // The plain body is cleared and the gzipped bytes take its place as the shared body.
    response.body.clear();
    response.sharedBody = std::move(body);
    response.headers.push_back({"Content-Encoding", "gzip"});
    return response;
}

Response WebService::dispatch(const Request& request)
{
    if (request.path.starts_with(StudyService::kPathPrefix)) {
        // Study POSTs are checked for origin here as well as in beforeBody.
        if (request.method == "POST" && !isSameOrigin(request))
            return jsonError(403, "请求来源不明，已拒绝。");
        return m_study.handle(request);
    }
    if (request.path.starts_with(kApiPrefix))
        return api(request);
    return m_files.handle(request);
}

Response WebService::api(const Request& request)
{
    const std::string_view name = std::string_view(request.path).substr(kApiPrefix.size());
    const bool post = request.method == "POST";
    const bool get = request.method == "GET";
    if (post && !isSameOrigin(request))
        return jsonError(403, "请求来源不明，已拒绝。");
    // These three accept only POST; any other method gets 405 with Allow: POST.
    if (name == "login" || name == "register" || name == "logout") {
        if (!post)
            return notAllowed("POST");
        return name == "login"      ? login(request)
               : name == "register" ? registration(request)
                                    : logout(request);
    }
    const bool known = name == "me" || name == "question" || name == "bank" || name == "speech" ||
                       name.starts_with(kPicturePrefix) || name.starts_with(kLinkPrefix) ||
                       name.starts_with(kInstructorPrefix);
    // Unknown names are answered 404 before the method is checked, so a POST to an unknown name
    // gets 404, not 405.
    if (!known)
        return jsonError(404, "没有这个接口。");
    if (!get)
        return notAllowed("GET, HEAD");
    if (name == "me")
        return me(request);
    if (name == "question")
        return question(request);
    if (name == "bank")
        return wholeBank(request);
    if (name == "speech")
        return speech(request);
    if (name.starts_with(kPicturePrefix))
        return picture(request);
    if (name.starts_with(kLinkPrefix))
        return redeemLink(request);
    return instructor(request, name.substr(kInstructorPrefix.size()));
}

Response WebService::login(const Request& request)
{
    auto body = jsonBody(request);
    if (auto* refused = std::get_if<Response>(&body))
        return std::move(*refused);
    const json& fields = std::get<json>(body);
    const auto name = textField(fields, "user");
    const auto password = textField(fields, "password");
    if (!name || !password)
        return jsonError(400, "请填写用户名和密码。");
    const LoginOutcome outcome = m_accounts.logIn(*name, *password, request.peer);
    if (!outcome.user) {
        // A lockout gives 429 with Retry-After in whole seconds, rounded up: lockedFor 1500 gives
        // "2". Other refusals give 403. Both carry the delay the account service asks for.
        Response refused = jsonError(outcome.lockedFor > 0 ? 429 : 403, outcome.refusal);
        if (outcome.lockedFor > 0)
            refused.headers.push_back({"Retry-After", std::to_string((outcome.lockedFor + 999) / 1000)});
        refused.delay = outcome.delay;
        return refused;
    }
    Response response = jsonResponse(
        json{{"name", outcome.user->name}, {"instructor", m_store.isInstructor(outcome.user->id)}});
    // The new session's token goes out as the cookie.
    response.headers.push_back({"Set-Cookie", sessionCookie(request, outcome.token)});
    return response;
}

Response WebService::registration(const Request& request)
{
    auto body = jsonBody(request);
    if (auto* refused = std::get_if<Response>(&body))
        return std::move(*refused);
    const json& fields = std::get<json>(body);
    NewAccount account;
    const std::array<std::pair<std::string_view, std::string*>, 5> wanted{{{"user", &account.name},
                                                                           {"password", &account.password},
                                                                           {"question", &account.question},
                                                                           {"answer", &account.answer},
                                                                           {"fullName", &account.fullName}}};
    // All five fields are required; the first one missing or too long ends with 400.
    for (const auto& [key, target] : wanted) {
        const auto value = textField(fields, key);
        if (!value)
            return jsonError(400, "请填写用户名、密码、提示问题、问题答案和真实姓名。");
        *target = *value;
    }
    const auto refused = m_accounts.registerAccount(account, account.password, request.peer);
    if (!refused) {
        return jsonResponse(json{{"name", account.name}}, 201);
    }
    // The pages answer every refused detail as a conflict; here only a taken name is one.
    const int status = refused->status == 409 && accountProblem(account, true) ? 400 : refused->status;
    Response response = jsonError(status, refused->problem);
    if (status == 429)
        response.headers.push_back(
            {"Retry-After", std::to_string(std::max<Millis>(1, (refused->retryAfter + 999) / 1000))});
    response.delay = refused->delay;
    return response;
}

Response WebService::logout(const Request& request)
{
    const std::string token = cookieValue(request.header("Cookie"), AccountService::kSessionCookie);
    // Logout always succeeds and always sends the expiring cookie, even with no session or an
    // unknown token.
    if (!token.empty())
        m_store.deleteSession(tokenDigest(token));
    Response response = jsonResponse(json::object());
    response.headers.push_back({"Set-Cookie", sessionCookie(request, {})});
    return response;
}

Response WebService::me(const Request& request)
{
    const auto user = sessionUser(request);
    if (!user)
        return jsonError(401, "请先登录。");
    return jsonResponse(json{{"name", user->name}, {"instructor", m_store.isInstructor(user->id)}});
}

Response WebService::question(const Request& request)
{
    // A missing index becomes "", which indexOf refuses with 400. Without subject, subject 1 is
    // searched before 4 and the first match answers.
    const auto index = indexOf(queryValue(request.query, "index").value_or(std::string()));
    const auto subjectText = queryValue(request.query, "subject");
    if (!index || (subjectText && *subjectText != "1" && *subjectText != "4"))
        return jsonError(400, "题号无效。");
    const auto snapshot = bank();
    for (int subject : {1, 4}) {
        if (subjectText && *subjectText != std::to_string(subject))
            continue;
        const WebBank::Subject& questions = *snapshot->of(subject);
        if (const auto at = questions.position.find(*index); at != questions.position.end()) {
            Response response =
                jsonResponse(questionJson(questions.questions[at->second], subject, snapshot->version));
            // The same for everyone until the next import.
            replaceHeader(response, "Cache-Control", "no-cache");
            return response;
        }
    }
    return jsonError(404, "没有这道题。");
}

Response WebService::wholeBank(const Request& request)
{
    const auto subjectText = queryValue(request.query, "subject");
    if (subjectText != "1" && subjectText != "4")
        return jsonError(400, "科目只能是 1 或 4。");
    const int subject = *subjectText == "1" ? 1 : 4;
    const auto snapshot = bank();
    // For version 7, subject 4, the tag is "bank-7-4" in quotes. If-None-Match must equal it
    // exactly; a list or a weak tag gets the full answer.
    const std::string validator = "\"bank-" + std::to_string(snapshot->version) + "-" + *subjectText + "\"";
    if (request.header("If-None-Match") == validator) {
        Response unchanged = Response::bytes({}, "application/json; charset=utf-8", 304);
        unchanged.headers.push_back({"ETag", validator});
        unchanged.headers.push_back({"Cache-Control", "no-cache"});
        return unchanged;
    }
    json list = json::array();
    for (const Question& question : snapshot->of(subject)->questions)
        list.push_back(questionJson(question, subject, snapshot->version));
    Response response = jsonResponse(
        json{{"subject", subject}, {"version", snapshot->version}, {"questions", std::move(list)}});
    replaceHeader(response, "Cache-Control", "no-cache");
    response.headers.push_back({"ETag", validator});
    return response;
}

Response WebService::picture(const Request& request)
{
    // Everything after the prefix is the name, slashes included.
    const std::string name = request.path.substr(kApiPrefix.size() + kPicturePrefix.size());
    if (name.ends_with(kStillSuffix)) {
        // Only a drawing a question shows, by its exact stored name: nothing else can be named.
        auto source = bank()->drawing(m_store, name);
        if (!source)
            return jsonError(404, "没有这张图片。");
        // A shared body, so compressed() can keep its gzipped form between requests.
        Response response = Response::shared(std::move(source), "image/svg+xml");
        response.headers.push_back(
            {"Content-Security-Policy", std::string(webreply::kDrawingSecurityPolicy)});
        response.headers.push_back({"Cache-Control", "public, max-age=31536000, immutable"});
        return response;
    }
    // The bank host's own picture path, so both hosts share its kept pictures.
    Request inner = request;
    // Only the path goes on; the query is dropped, so the version parameter does not reach the
    // bank service.
    inner.path = "/pictures/" + name;
    inner.target = inner.path;
    inner.query.clear();
    Response response = m_bankService.handle(inner);
    // Any failure of the bank service becomes the same 404 JSON answer.
    if (response.status != 200)
        return jsonError(404, "没有这张图片。");
    // The address carries the bank's version, so a new import gets new addresses.
    response.headers.push_back({"Cache-Control", "public, max-age=31536000, immutable"});
    return response;
}

Response WebService::speech(const Request& request)
{
    if (!m_speech)
        return jsonError(503, "语音服务没有启动。");
    Request inner = request;
    inner.path = "/sockets/tts.wav";
    // Only the text parameter is passed to the speech handler; other query parameters are dropped.
    inner.query = "text=" + queryValue(request.query, "text").value_or(std::string());
    inner.target = inner.path + "?" + inner.query;
    Response response = m_speech(inner);
    if (response.status == 200)
        return response;
    // The speech handler's statuses become JSON answers: 400 and 414 keep their codes, anything
    // else becomes 503 with Retry-After 2.
    switch (response.status) {
    case 400:
        return jsonError(400, "要朗读的文字无效。");
    case 414:
        return jsonError(414, "要朗读的文字太长，最多 400 个字。");
    default:
        Response busy = jsonError(503, "语音服务忙，请稍后再试。");
        busy.headers.push_back({"Retry-After", "2"});
        return busy;
    }
}

Response WebService::redeemLink(const Request& request)
{
    const std::string_view token =
        std::string_view(request.path).substr(kApiPrefix.size() + kLinkPrefix.size());
    // A malformed token and one the store does not redeem get the same 410 page.
    if (!isHexToken(token))
        return linkRefused();
    const auto userId = m_store.redeemLoginLink(tokenDigest(token), m_clock.now());
    if (!userId)
        return linkRefused();
    // 303 sends the phone's browser to "/" with a new session cookie, so it opens the app already
    // logged in; no-store keeps the answer from being reused.
    Response response = Response::bytes({}, "text/plain; charset=utf-8", 303);
    response.headers.push_back({"Location", "/"});
    response.headers.push_back({"Cache-Control", "no-store"});
    response.headers.push_back({"Set-Cookie", sessionCookie(request, m_accounts.startSession(*userId))});
    return response;
}

Response WebService::instructor(const Request& request, std::string_view page)
{
    const auto user = sessionUser(request);
    if (!user)
        return jsonError(401, "请先登录。");
    if (!m_store.isInstructor(user->id))
        return jsonError(403, "只有教练可以查看学员的学习情况。");
    if (page != "learners" && page != "learner" && page != "learners.csv")
        return jsonError(404, "没有这个接口。");

    std::optional<std::string> wanted;
    if (page == "learner") {
        // The name is percent-decoded and must be non-empty valid UTF-8.
        const auto decoded = percentDecode(queryValue(request.query, "name").value_or(std::string()));
        if (!decoded || decoded->empty() || !isValidUtf8(*decoded))
            return jsonError(400, "请给出学员的用户名。");
        wanted = *decoded;
    }
    // Who read what is kept before anything is read.
    m_store.logInstructorRead(user->id, wanted ? std::string(page) + " " + *wanted : std::string(page),
                              m_clock.now());

    const auto snapshot = bank();
    const std::vector<LearnerActivity> learners = m_store.learners();
    if (wanted) {
        // Exact match on the user name among all learners.
        const auto found =
            std::find_if(learners.begin(), learners.end(),
                         [&](const LearnerActivity& learner) { return learner.name == *wanted; });
        if (found == learners.end())
            return jsonError(404, "没有这个学员。");
        return jsonResponse(learnerReport(m_store, *snapshot, *found, true));
    }
    json reports = json::array();
    for (const LearnerActivity& learner : learners)
        reports.push_back(learnerReport(m_store, *snapshot, learner, false));
    if (page == "learners")
        return jsonResponse(json{{"learners", std::move(reports)}});
    // The CSV is built from the same report objects as the JSON list, and sent as a download that
    // is never stored by a cache.
    Response csv = Response::bytes(learnersCsv(reports), "text/csv; charset=utf-8");
    csv.headers.push_back({"Content-Disposition", "attachment; filename=\"learners.csv\""});
    csv.headers.push_back({"Cache-Control", "no-store"});
    return csv;
}

Response WebService::phoneLink(const Request& request)
{
    if (request.method != "POST") {
        Response refused = jsonError(405, "a phone link is asked for with POST");
        refused.headers.push_back({"Allow", "POST"});
        return refused;
    }
    const auto user = sessionUser(request);
    if (!user)
        return jsonError(401, "not logged in");
    // Each link is a row until it is used or pruned: a session makes a few, not thousands.
    const Millis now = m_clock.now();
    // Links are counted per user over the window; once past kPhoneLinksPerWindow, the user is told
    // to wait the whole window, 600 seconds.
    if (m_store.countEvent("phone-link:" + std::to_string(user->id), now, kPhoneLinkWindow) >
        kPhoneLinksPerWindow) {
        Response refused = jsonError(429, "too many phone links: try again in a few minutes");
        refused.headers.push_back({"Retry-After", std::to_string(kPhoneLinkWindow / 1000)});
        return refused;
    }
    const std::string token = randomToken();
    // Only the digest is stored, with its expiry time; the token itself appears only in the
    // returned URL.
    m_store.createLoginLink(tokenDigest(token), user->id, now + m_options.linkLifetime.count());
    // Without a public URL, the link uses loopback and the port the request arrived on. A trailing
    // slash is ensured, so a publicUrl without one still gives ".../web/link/<token>".
    std::string base = m_options.publicUrl.empty() ? "http://127.0.0.1:" + std::to_string(request.port) + "/"
                                                   : m_options.publicUrl;
    if (!base.ends_with('/'))
        base += '/';
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_options.linkLifetime).count();
    return jsonResponse(json{{"url", base + "web/link/" + token}, {"expiresIn", seconds}});
}

} // namespace kestrova::services

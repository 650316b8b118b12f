#include "HttpClient.h"

#include "CurlLibrary.h"
#include "Deployment.h"

#include <algorithm>
#include <ascii/Ascii.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <curl/curl.h>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>
#include <opencc/opencc.h>
#include <optional>
#include <thread>
#include <vector>

namespace kestrova::net {

// Page texts are searched and cut with the shared GBK text operations.
using namespace text;
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kDefaultAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";
constexpr std::string_view kFetchAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr std::string_view kDefaultAccept =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
constexpr int kDefaultLimitSeconds = 60;
// The raw header block must fit this buffer, terminating zero included; a longer block is not read.
constexpr size_t kHeaderBufferSize = 2048;
constexpr int kMaxRedirects = 10;
// How often a waiting caller looks at its cancel flag, and a worker at its abandon flag when no
// wake-up arrives.
constexpr auto kCancelSlice = std::chrono::milliseconds(50);
constexpr int kWorkerPollMs = 200;

// --- small text helpers -------------------------------------------------------------------

bool containsIgnoringCase(std::string_view text, std::string_view needle)
{
    return findText(text, needle, 1, true) > 0;
}

std::string trimSpaces(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> headerLines(std::string_view block)
{
    std::vector<std::string> lines;
    for (Text& line : splitText(block, "\r\n")) {
        if (!line.empty())
            lines.push_back(std::move(line));
    }
    return lines;
}

// libcurl once it is loaded: every path that reaches its calls has checked curlLibrary() first.
const CurlLibrary& curl()
{
    return *curlLibrary();
}

// Whether libcurl is there to use; the first time it is not, says why on the standard error.
bool curlAvailable()
{
    std::string why;
    if (curlLibrary(&why))
        return true;
    static std::once_flag said;
    std::call_once(said, [&why] { std::fprintf(stderr, "kestrova: %s\n", why.c_str()); });
    return false;
}

// --- libcurl handles ----------------------------------------------------------------------

struct EasyDeleter
{
    void operator()(CURL* handle) const { curl().easyCleanup(handle); }
};
struct MultiDeleter
{
    void operator()(CURLM* handle) const { curl().multiCleanup(handle); }
};
struct SlistDeleter
{
    void operator()(curl_slist* list) const { curl().slistFreeAll(list); }
};
struct UrlDeleter
{
    void operator()(CURLU* handle) const { curl().urlCleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Slist makeSlist(const std::vector<std::string>& lines)
{
    curl_slist* list = nullptr;
    for (const std::string& line : lines) {
        curl_slist* grown = curl().slistAppend(list, line.c_str());
        if (!grown) {
            curl().slistFreeAll(list);
            return {};
        }
        list = grown;
    }
    return Slist(list);
}

// --- the process-wide state ---------------------------------------------------------------

struct Cookie
{
    std::string name;
    std::string value;
    std::string path;
    bool secure = false;
    std::uint64_t age = 0; // order of storing: the smallest is the oldest
};

struct CookieJar
{
    std::mutex mutex;
    std::map<std::string, std::vector<Cookie>> byHost;
    std::uint64_t stored = 0;
};

CookieJar& cookieJar()
{
    static CookieJar* jar = new CookieJar; // outlives every worker
    return *jar;
}

struct WorkerCount
{
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
};

WorkerCount& workerCount()
{
    static WorkerCount* count = new WorkerCount;
    return *count;
}

std::mutex g_gatewayMutex;
std::optional<std::string> g_gateway;

// --- one exchange with a server, redirects included ---------------------------------------

struct Exchange
{
    std::string url;
    bool post = false;
    bool http10 = false;
    std::chrono::milliseconds limit{0}; // the whole exchange's limit when no caller watches it (0: none)
    std::string proxy;
    std::string headerBlock; // completed caller block (httpRequest) or fixed lines (httpFetch)
    std::string userAgent;   // empty: the block names its own
    std::string postData;
    bool useCookieStore = false;
    std::shared_ptr<const std::atomic<bool>> cancel; // a caller-side transfer's cancel flag
};

struct ExchangeResult
{
    int status = 0; // of the final answer; 0 when none came
    std::string body;
    std::string headerBlock;
    HttpError error = HttpError::Failed; // None once an answer came
};

// Shared by the waiting caller and the worker; the worker owns its copy of everything it uses.
struct Job
{
    Exchange exchange;
    ExchangeResult result;
    std::atomic<bool> abandoned{false};
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    CURLM* multi = nullptr; // valid while the worker is in a transfer, guarded by mutex
};

struct TransferState
{
    std::string body;
    std::string headers; // current response's raw header block
    bool headersTooLong = false;
    bool bodyTooLong = false;
    const std::atomic<bool>* abandoned = nullptr;
    HttpError error = HttpError::None;
};

size_t writeBody(char* data, size_t size, size_t count, void* user)
{
    auto* state = static_cast<TransferState*>(user);
    if (state->body.size() + size * count > kMaxBodyBytes) {
        state->bodyTooLong = true;
        return 0; // stops the transfer
    }
    state->body.append(data, size * count);
    return size * count;
}

size_t writeHeader(char* data, size_t size, size_t count, void* user)
{
    auto* state = static_cast<TransferState*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) { // a new response (after a 100 Continue, say)
        state->headers.clear();
        state->headersTooLong = false;
    }
    if (!state->headersTooLong) {
        state->headers.append(line);
        if (state->headers.size() + 1 > kHeaderBufferSize) {
            state->headersTooLong = true;
            state->headers.clear();
        }
    }
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* state = static_cast<TransferState*>(user);
    return (state->abandoned && state->abandoned->load()) ? 1 : 0;
}

// The address libcurl is given: exactly the parts the cookie store saw.
std::string requestUrl(const UrlParts& parts)
{
    return (parts.secure ? "https://" : "http://") + parts.host + ':' + parts.port + parts.path;
}

// Runs one request (one hop) within timeLimit (0: none of its own). Returns false when the
// transfer was abandoned.
bool runHop(Job* job, const Exchange& ex, const UrlParts& parts, const std::string& verb, bool sendBody,
            std::chrono::milliseconds timeLimit, TransferState& state, long& status, std::string& location)
{
    EasyHandle easy(curl().easyInit());
    if (!easy)
        return true;
    CURL* h = easy.get();

    std::vector<std::string> lines = headerLines(ex.headerBlock);
    if (ex.useCookieStore) {
        const std::string stored = cookiesFor(parts.host, parts.path, parts.secure);
        if (!stored.empty()) {
            auto cookieLine = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
                return ascii::toLower(line.substr(0, 7)) == "cookie:";
            });
            if (cookieLine != lines.end()) {
                *cookieLine += "; " + stored;
            } else {
                lines.push_back("Cookie: " + stored);
            }
        }
    }
    // libcurl adds lines of its own unless told not to; the client's block decides instead.
    const bool namesAccept = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return ascii::toLower(line.substr(0, 7)) == "accept:";
    });
    if (!namesAccept)
        lines.emplace_back("Accept:");
    lines.emplace_back("Expect:");
    if (verb == "POST" && !sendBody)
        lines.emplace_back("Content-Type:");
    Slist headerList = makeSlist(lines);

    const std::string url = requestUrl(parts);
    curl().easySetopt(h, CURLOPT_URL, url.c_str());
    curl().easySetopt(h, CURLOPT_PATH_AS_IS, 1L);
    // Only these: libssh2's crypto is never set up (CurlLibrary.cpp).
    curl().easySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easySetopt(h, CURLOPT_NOSIGNAL, 1L);
    curl().easySetopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl().easySetopt(h, CURLOPT_HTTP_VERSION, ex.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    if (!ex.userAgent.empty())
        curl().easySetopt(h, CURLOPT_USERAGENT, ex.userAgent.c_str());
    curl().easySetopt(h, CURLOPT_HTTPHEADER, headerList.get());
    if (verb == "POST") {
        curl().easySetopt(h, CURLOPT_POST, 1L);
        curl().easySetopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                          static_cast<curl_off_t>(sendBody ? ex.postData.size() : 0));
        curl().easySetopt(h, CURLOPT_POSTFIELDS, sendBody ? ex.postData.data() : "");
    } else {
        curl().easySetopt(h, CURLOPT_HTTPGET, 1L);
    }
    if (!ex.proxy.empty())
        curl().easySetopt(h, CURLOPT_PROXY, ex.proxy.c_str());
    const std::string caBundle = deployment().caBundle;
    if (parts.secure && !caBundle.empty())
        curl().easySetopt(h, CURLOPT_CAINFO, caBundle.c_str());

    Slist connectTo;
    const std::string gatewayAddress = gateway();
    if (!gatewayAddress.empty() && ex.proxy.empty()) {
        connectTo = makeSlist({"::" + gatewayAddress});
        curl().easySetopt(h, CURLOPT_CONNECT_TO, connectTo.get());
    }

    curl().easySetopt(h, CURLOPT_WRITEFUNCTION, &writeBody);
    curl().easySetopt(h, CURLOPT_WRITEDATA, &state);
    curl().easySetopt(h, CURLOPT_HEADERFUNCTION, &writeHeader);
    curl().easySetopt(h, CURLOPT_HEADERDATA, &state);
    curl().easySetopt(h, CURLOPT_BUFFERSIZE, 1024L);
    if (timeLimit.count() > 0)
        curl().easySetopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeLimit.count()));
    if (!job && ex.cancel)
        state.abandoned = ex.cancel.get();
    if (state.abandoned || job) {
        if (job)
            state.abandoned = &job->abandoned;
        curl().easySetopt(h, CURLOPT_NOPROGRESS, 0L);
        curl().easySetopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl().easySetopt(h, CURLOPT_XFERINFODATA, &state);
    }

    bool completed = true;
    CURLcode outcome = CURLE_OK;
    if (!job) {
        outcome = curl().easyPerform(h);
    } else {
        MultiHandle multi(curl().multiInit());
        if (!multi)
            return true;
        curl().multiAddHandle(multi.get(), h);
        {
            std::scoped_lock lock(job->mutex);
            job->multi = multi.get();
        }
        int running = 1;
        while (running) {
            if (job->abandoned) {
                completed = false;
                break;
            }
            if (curl().multiPerform(multi.get(), &running) != CURLM_OK)
                break;
            if (running)
                curl().multiPoll(multi.get(), nullptr, 0, kWorkerPollMs, nullptr);
        }
        int left = 0;
        while (CURLMsg* message = curl().multiInfoRead(multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE)
                outcome = message->data.result;
        }
        {
            std::scoped_lock lock(job->mutex);
            job->multi = nullptr;
        }
        curl().multiRemoveHandle(multi.get(), h);
    }
    if (!completed)
        return false;
    if (state.bodyTooLong) {
        state.error = HttpError::TooLarge;
    } else if (outcome == CURLE_OPERATION_TIMEDOUT) {
        state.error = HttpError::Timeout;
    } else if (outcome == CURLE_COULDNT_CONNECT) {
        state.error = HttpError::Refused;
    } else if (outcome == CURLE_ABORTED_BY_CALLBACK && state.abandoned && state.abandoned->load()) {
        state.error = HttpError::Cancelled;
    } else if (outcome != CURLE_OK && outcome != CURLE_WRITE_ERROR) {
        state.error = HttpError::Failed;
    }
    // A part of an answer cut at a limit is no answer; a transfer that broke off keeps what came.
    if (state.error == HttpError::TooLarge || state.error == HttpError::Timeout ||
        state.error == HttpError::Cancelled)
        state.body.clear();
    if (state.error != HttpError::None)
        return true;

    curl().easyGetinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* redirect = nullptr;
    if (curl().easyGetinfo(h, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
        location = redirect;
    return true;
}

// Runs the exchange and the redirects the server asks for. Returns false when abandoned.
bool runExchange(Job* job, const Exchange& ex, ExchangeResult& out)
{
    if (!curlAvailable())
        return true; // nothing can be asked: the empty result
    UrlParts parts = splitUrl(ex.url);
    if (!parts.valid)
        return true; // nothing to ask: the empty result
    std::string verb = ex.post ? "POST" : "GET";
    bool sendBody = ex.post && !ex.postData.empty();
    Exchange hop = ex;
    const auto deadline = Clock::now() + ex.limit;
    for (int hopCount = 0;; ++hopCount) {
        TransferState state;
        long status = 0;
        std::string location;
        std::chrono::milliseconds timeLimit{0};
        if (ex.limit.count() > 0) {
            timeLimit = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (timeLimit.count() <= 0) {
                out.error = HttpError::Timeout; // the limit passed between hops
                return true;
            }
        }
        if (!runHop(job, hop, parts, verb, sendBody, timeLimit, state, status, location))
            return false;
        if (state.error != HttpError::None) {
            out.error = state.error;
            out.body = std::move(state.body);
            return true;
        }
        if (hop.useCookieStore && !state.headersTooLong)
            storeCookiesFromHeaders(parts.host, state.headers);
        const bool redirect =
            (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
            !location.empty();
        if (redirect && hopCount >= kMaxRedirects)
            return true; // a chain that does not end: no page, rather than a redirect's body
        if (!redirect) {
            out.error = status > 0 ? HttpError::None : HttpError::Failed;
            out.status = static_cast<int>(status);
            out.body = std::move(state.body);
            out.headerBlock = state.headersTooLong ? std::string() : std::move(state.headers);
            return true;
        }
        // Browsers turn a redirected POST into a GET, except for 307 and 308.
        if (status != 307 && status != 308 && verb == "POST") {
            verb = "GET";
            sendBody = false;
            std::vector<std::string> kept;
            for (const std::string& line : headerLines(hop.headerBlock)) {
                const std::string lower = ascii::toLower(line);
                if (!lower.starts_with("content-type:") && !lower.starts_with("content-length:"))
                    kept.push_back(line);
            }
            hop.headerBlock.clear();
            for (const std::string& line : kept)
                hop.headerBlock += line + "\r\n";
        }
        parts = splitUrl(location);
        if (!parts.valid)
            return true;
    }
}

void startWorker(std::shared_ptr<Job> job)
{
    {
        std::scoped_lock lock(workerCount().mutex);
        ++workerCount().running;
    }
    std::thread([job = std::move(job)]() mutable {
        ExchangeResult result;
        const bool completed = runExchange(job.get(), job->exchange, result);
        {
            std::scoped_lock lock(job->mutex);
            if (completed)
                job->result = std::move(result);
            job->finished = true;
        }
        job->finishedChanged.notify_all();
        job.reset();
        // libcurl's TLS library keeps per-thread state that is otherwise freed only after this
        // function returns, too late for anyone waiting on the count below.
        if (curlLibrary() && curl().tlsThreadStop)
            curl().tlsThreadStop();
        WorkerCount& count = workerCount();
        {
            std::scoped_lock lock(count.mutex);
            --count.running;
        }
        count.changed.notify_all();
    }).detach();
}

// --- body conversions -----------------------------------------------------------------------

// OpenCC, loaded the first time a Big5 body is converted instead of linked: only pages written in
// traditional characters need it, and the program would otherwise load it, and the dictionary
// library under it, at every start. Kept loaded once loaded; null when it cannot be.
struct Opencc
{
    decltype(&::opencc_convert_utf8) convert = nullptr;
    decltype(&::opencc_convert_utf8_free) freeConverted = nullptr;
    opencc_t converter = nullptr;
};

const Opencc* opencc()
{
    static const std::optional<Opencc> loaded = []() -> std::optional<Opencc> {
        void* library = ::dlopen("libopencc.so.1.1", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return std::nullopt;
        const auto open = reinterpret_cast<decltype(&::opencc_open)>(::dlsym(library, "opencc_open"));
        Opencc o;
        o.convert = reinterpret_cast<decltype(o.convert)>(::dlsym(library, "opencc_convert_utf8"));
        o.freeConverted =
            reinterpret_cast<decltype(o.freeConverted)>(::dlsym(library, "opencc_convert_utf8_free"));
        if (!open || !o.convert || !o.freeConverted)
            return std::nullopt;
        o.converter = open("t2s.json");
        if (o.converter == reinterpret_cast<opencc_t>(-1))
            return std::nullopt;
        return o;
    }();
    return loaded ? &*loaded : nullptr;
}

std::string traditionalToSimplified(const std::string& utf8)
{
    static std::mutex mutex; // one converter, not made for use from several threads at once
    const Opencc* o = opencc();
    if (!o)
        return utf8;
    std::scoped_lock lock(mutex);
    char* converted = o->convert(o->converter, utf8.data(), utf8.size());
    if (!converted)
        return utf8;
    std::string result(converted);
    o->freeConverted(converted);
    return result;
}

std::string convertBody(const std::string& body, int conversion)
{
    if (conversion == 1)
        return convertEncodingLenient(bytesToText(body), "UTF-8", "GBK");
    if (conversion == 2) {
        const std::string utf8 = convertEncodingLenient(bytesToText(body), "BIG5", "UTF-8");
        return convertEncodingLenient(traditionalToSimplified(utf8), "UTF-8", "GBK");
    }
    return body;
}

} // namespace

// --- public operations ----------------------------------------------------------------------

const std::string& timeoutBody()
{
    return GBK("超时返回");
}

UrlParts splitUrl(const std::string& rawUrl)
{
    UrlParts parts;
    parts.url = rawUrl;
    if (!rawUrl.starts_with("http://") && !rawUrl.starts_with("https://"))
        parts.url = "http://" + rawUrl;
    parts.secure = parts.url.starts_with("https://");

    // A request line cannot carry spaces or control bytes: they go out encoded. Everything else,
    // GBK bytes included, goes out as the caller wrote it.
    std::string encoded;
    for (const char c : parts.url) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F)
            ascii::appendPercentByte(encoded, b);
        else
            encoded += c;
    }
    if (!curlAvailable())
        return parts;
    const std::unique_ptr<CURLU, UrlDeleter> url(curl().url());
    if (!url || curl().urlSet(url.get(), CURLUPART_URL, encoded.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK)
        return parts;
    const auto part = [&url](CURLUPart which, unsigned flags = 0) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl().urlGet(url.get(), which, &value, flags) != CURLUE_OK || !value)
            return std::nullopt;
        std::string text(value);
        curl().free(value);
        return text;
    };
    if (part(CURLUPART_USER) || part(CURLUPART_PASSWORD) || part(CURLUPART_OPTIONS))
        return parts; // user-info is refused: the client never sends it, and it hides the real host
    parts.host = ascii::toLower(part(CURLUPART_HOST).value_or(""));
    parts.port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or(parts.secure ? "443" : "80");
    parts.path = part(CURLUPART_PATH).value_or("/");
    if (const auto query = part(CURLUPART_QUERY))
        parts.path += "?" + *query;
    parts.valid = !parts.host.empty();
    return parts;
}

std::string chooseUserAgent(const std::string& headers)
{
    if (!containsIgnoringCase(headers, "User-Agent:"))
        return std::string(kDefaultAgent);
    const size_t at = headers.find("User-Agent:");
    if (at == std::string::npos)
        return {};
    const size_t valueStart = at + std::string_view("User-Agent:").size();
    const size_t lineEnd = headers.find("\r\n", valueStart);
    if (lineEnd == std::string::npos)
        return {};
    return trimSpaces(std::string_view(headers).substr(valueStart, lineEnd - valueStart));
}

std::string completeHeaders(std::string block, bool post, const std::string& postData,
                            const std::string& cookies)
{
    if (!containsIgnoringCase(block, "Accept"))
        block += kDefaultAccept;
    if (!containsIgnoringCase(block, "Accept-Language"))
        block += "Accept-Language: zh-cn\r\n";
    if (post && !postData.empty()) {
        if (!containsIgnoringCase(block, "Content-Type"))
            block += "Content-Type: application/x-www-form-urlencoded\r\n";
        if (!containsIgnoringCase(block, "Content-Length"))
            block += "Content-Length: " + std::to_string(postData.size()) + "\r\n";
        if (!cookies.empty())
            block += "Cookie: " + cookies + "\r\n\r\n";
    }
    return block;
}

std::string httpRequest(const std::string& url, int method, const std::string& postData)
{
    HttpOptions options;
    options.method = method;
    options.postData = postData;
    return httpRequest(url, options);
}

HttpResult httpExchange(const std::string& url, const HttpOptions& options)
{
    const bool post = options.method == 1;
    auto job = std::make_shared<Job>();
    Exchange& ex = job->exchange;
    ex.url = url;
    ex.post = post;
    ex.proxy = options.proxy;
    ex.userAgent = chooseUserAgent(options.headers);
    ex.headerBlock = completeHeaders(options.headers, post, options.postData, options.cookies);
    ex.postData = options.postData;
    ex.useCookieStore = true;

    const auto limit = std::chrono::milliseconds(
        static_cast<long long>(options.limitSeconds.value_or(kDefaultLimitSeconds)) * 1000);
    const auto start = Clock::now();
    const auto cancelled = [&] { return options.cancel && options.cancel->load(); };
    startWorker(job);

    // The worker does the network work; this thread waits for it, for the limit or for the cancel
    // flag, whichever comes first.
    HttpError givenUp = HttpError::None;
    while (true) {
        bool finished = false;
        {
            std::unique_lock lock(job->mutex);
            const Clock::duration slice =
                options.cancel ? std::min<Clock::duration>(kCancelSlice, limit) : Clock::duration(limit);
            job->finishedChanged.wait_for(lock, slice, [&] { return job->finished; });
            finished = job->finished;
        }
        // The limit counts even when the worker finished in this same wake-up.
        if (Clock::now() - start >= limit)
            givenUp = HttpError::Timeout;
        else if (cancelled())
            givenUp = HttpError::Cancelled;
        if (finished || givenUp != HttpError::None)
            break;
    }

    HttpResult result;
    if (givenUp != HttpError::None) {
        // Abandon the worker: it aborts its transfer at once and keeps its results to itself.
        job->abandoned = true;
        std::scoped_lock lock(job->mutex);
        if (job->multi)
            curl().multiWakeup(job->multi);
        result.error = givenUp;
        return result;
    }
    ExchangeResult answer;
    {
        std::scoped_lock lock(job->mutex);
        answer = std::move(job->result);
    }
    result.error = answer.error;
    result.status = answer.status;
    result.headerBlock = std::move(answer.headerBlock);
    result.body = convertBody(answer.body, options.conversion);
    return result;
}

std::string httpRequest(const std::string& url, const HttpOptions& options)
{
    HttpResult result = httpExchange(url, options);
    if (options.status)
        *options.status = result.status;
    if (result.error == HttpError::Timeout)
        return timeoutBody(); // the header block is not handed back at the limit
    if (options.responseHeaders)
        *options.responseHeaders = result.headerBlock;
    return std::move(result.body);
}

HttpResult httpFetchResult(const std::string& url, std::chrono::milliseconds limit,
                           std::shared_ptr<const std::atomic<bool>> cancel)
{
    Exchange ex;
    ex.url = url;
    ex.http10 = true;
    ex.limit = limit;
    ex.userAgent = std::string(kFetchAgent);
    ex.headerBlock = "Accept: */*\r\n";
    ex.cancel = std::move(cancel);
    ExchangeResult answer;
    runExchange(nullptr, ex, answer);
    HttpResult result;
    result.error = answer.error;
    result.status = answer.status;
    result.headerBlock = std::move(answer.headerBlock);
    result.body = std::move(answer.body);
    return result;
}

std::string httpFetch(const std::string& url, std::chrono::milliseconds limit)
{
    return httpFetchResult(url, limit).body;
}

void setGateway(const std::string& value)
{
    std::scoped_lock lock(g_gatewayMutex);
    g_gateway = value;
}

std::string gateway()
{
    {
        std::scoped_lock lock(g_gatewayMutex);
        if (g_gateway)
            return *g_gateway;
    }
    return deployment().gateway;
}

int runningWorkers()
{
    std::scoped_lock lock(workerCount().mutex);
    return workerCount().running;
}

bool waitForWorkers(int timeoutMs)
{
    WorkerCount& count = workerCount();
    std::unique_lock lock(count.mutex);
    return count.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return count.running == 0; });
}

namespace {

bool holdsControlByte(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

std::size_t cookieBytes(const Cookie& cookie)
{
    return cookie.name.size() + cookie.value.size();
}

// Drops the oldest cookies of a host until it is within its bounds, then the oldest of the whole
// store until that is. The caller holds the jar's lock.
void keepWithinBounds(CookieJar& jar, std::vector<Cookie>& hostCookies)
{
    const auto oldest = [](const std::vector<Cookie>& cookies) {
        return std::min_element(cookies.begin(), cookies.end(),
                                [](const Cookie& a, const Cookie& b) { return a.age < b.age; });
    };
    const auto hostBytes = [&hostCookies] {
        std::size_t bytes = 0;
        for (const Cookie& cookie : hostCookies)
            bytes += cookieBytes(cookie);
        return bytes;
    };
    while (!hostCookies.empty() &&
           (hostCookies.size() > kCookiesPerHost || hostBytes() > kCookieBytesPerHost))
        hostCookies.erase(oldest(hostCookies));

    std::size_t total = 0;
    for (const auto& [host, cookies] : jar.byHost)
        total += cookies.size();
    for (; total > kCookiesInAll; --total) {
        std::vector<Cookie>* holder = nullptr;
        for (auto& [host, cookies] : jar.byHost) {
            if (!cookies.empty() && (!holder || oldest(cookies)->age < oldest(*holder)->age))
                holder = &cookies;
        }
        holder->erase(oldest(*holder));
    }
}

} // namespace

void storeCookiesFromHeaders(const std::string& host, const std::string& headerBlock)
{
    constexpr std::string_view kMarker = "Set-Cookie: ";
    if (!containsIgnoringCase(headerBlock, kMarker))
        return;
    CookieJar& jar = cookieJar();
    std::scoped_lock lock(jar.mutex);
    std::vector<Cookie>& cookies = jar.byHost[ascii::toLower(host)];
    for (const std::string& line : headerLines(headerBlock)) {
        const int at = findText(line, kMarker, 1, true);
        if (at < 0)
            continue;
        const std::string rest = line.substr(static_cast<size_t>(at - 1) + kMarker.size());
        const size_t equals = rest.find('=');
        if (equals == std::string::npos || equals == 0)
            continue;
        Cookie cookie;
        cookie.name = trimSpaces(rest.substr(0, equals));
        const std::string data = rest.substr(equals + 1);
        const std::vector<Text> fields = splitText(data, ";");
        cookie.value = fields.empty() ? std::string() : trimSpaces(fields.front());
        // A line break or other control byte would be sent back as a header line of the server's
        // choosing; an oversized cookie would crowd out the others.
        if (holdsControlByte(cookie.name) || holdsControlByte(cookie.value) ||
            cookieBytes(cookie) > kMaxCookieBytes)
            continue;
        cookie.path = "/";
        bool expired = false;
        for (size_t i = 1; i < fields.size(); ++i) {
            const std::string field = trimSpaces(fields[i]);
            const std::string lower = ascii::toLower(field);
            if (lower.starts_with("path=")) {
                cookie.path = field.substr(5);
            } else if (lower.starts_with("max-age=")) {
                expired = std::atol(field.substr(8).c_str()) <= 0;
            } else if (lower.starts_with("expires=")) {
                const time_t when = curlAvailable() ? curl().getdate(field.substr(8).c_str(), nullptr) : -1;
                expired = when != -1 && when <= std::time(nullptr);
            } else if (lower == "secure") {
                cookie.secure = true;
            }
        }
        std::erase_if(cookies,
                      [&](const Cookie& old) { return old.name == cookie.name && old.path == cookie.path; });
        if (expired)
            continue;
        cookie.age = ++jar.stored;
        cookies.push_back(std::move(cookie));
        keepWithinBounds(jar, cookies);
    }
}

std::string cookiesFor(const std::string& host, const std::string& path, bool secure)
{
    CookieJar& jar = cookieJar();
    std::scoped_lock lock(jar.mutex);
    const auto found = jar.byHost.find(ascii::toLower(host));
    if (found == jar.byHost.end())
        return {};
    std::string text;
    for (const Cookie& cookie : found->second) {
        if (!path.starts_with(cookie.path) || (cookie.secure && !secure))
            continue;
        if (!text.empty())
            text += "; ";
        text += cookie.name + "=" + cookie.value;
    }
    return text;
}

void clearCookies()
{
    CookieJar& jar = cookieJar();
    std::scoped_lock lock(jar.mutex);
    jar.byHost.clear();
}

} // namespace kestrova::net

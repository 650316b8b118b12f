// The client's ways to the web, over libcurl. Every one of them waits for its answer, so none is
// called on the UI thread: windows run them on the network pool (ui/Async.h) and take the result
// back on their own thread.
//  - httpExchange: GET or POST on a worker thread under a time limit; the result is a value with
//    the status, the body, the header block and what went wrong (HttpResult);
//  - httpFetchResult: a plain HTTP/1.0 GET, the same kind of result;
//  - httpRequest and httpFetch: the same two with the plain results the program's pages are read
//    with (the body, "超时返回" at the limit, empty on any other failure).
// None judges the HTTP status: whatever body comes back is the body. Set-Cookie lines seen by
// httpExchange go into one process-wide store that every later httpExchange to that host sends.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <text/TextOps.h>

namespace kestrova::net {

using Text = text::Text;

struct HttpOptions
{
    int method = 0;                         // 1 = POST, anything else = GET
    std::string proxy;                      // HTTP proxy address; empty = direct
    std::string headers;                    // extra header lines, each ending in CR LF
    std::string postData;                   // request body (POST)
    std::string cookies;                    // Cookie value to add (POST with a body only)
    std::optional<int> limitSeconds;        // default 60
    std::string* responseHeaders = nullptr; // receives the raw response header block
    // Receives the final answer's HTTP status, or 0 when there was none (no connection, time-out).
    // The body stays the result whatever the status; callers that must tell a busy or failing
    // server from an answer read it here.
    int* status = nullptr;
    int conversion = 0; // 1: UTF-8 → GBK, 2: Big5 → GBK simplified, else raw
    // Set to true (from any thread) to give the request up: it ends at once as Cancelled.
    std::shared_ptr<const std::atomic<bool>> cancel;
};

// What went wrong with a request, if anything.
enum class HttpError
{
    None,      // an answer came (whatever its status)
    Timeout,   // the time limit passed first
    Refused,   // nobody listens at the address (or the gateway)
    TooLarge,  // the body passed kMaxBodyBytes
    Cancelled, // the caller gave it up
    Failed,    // anything else: no such host, a broken connection, an unusable address, endless redirects
};

struct HttpResult
{
    int status = 0;          // of the final answer; 0 when none came
    std::string body;        // converted as the options ask; on Failed or Refused what came before the break
    std::string headerBlock; // the raw header block of the final answer (empty when over 2 KB)
    HttpError error = HttpError::None;

    bool ok() const { return error == HttpError::None; }
};

// The GBK bytes of "超时返回", the body of a request that reached its limit.
const std::string& timeoutBody();

HttpResult httpExchange(const std::string& url, const HttpOptions& options = {});

// The plain results, for the pages read by their markers: the body; "超时返回" when the limit passed;
// empty on every other failure.
std::string httpRequest(const std::string& url, const HttpOptions& options = {});
std::string httpRequest(const std::string& url, int method, const std::string& postData = {});

// What one answer may bring: far above the largest page (a bank question is under 2 KB, a notice
// page under 1 KB), picture (a question picture is under 100 KB) or spoken text (a WAV of the
// longest text the speech service takes is about 3 MB) the program reads. A longer body is cut off
// where it passes the cap and the call returns the empty result.
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;
// How long httpFetch waits for a whole answer, as httpRequest does by default.
inline constexpr std::chrono::milliseconds kFetchLimit{60'000};

// A GET on the calling thread, within limit (whole answer), given up when cancel turns true.
HttpResult httpFetchResult(const std::string& url, std::chrono::milliseconds limit = kFetchLimit,
                           std::shared_ptr<const std::atomic<bool>> cancel = {});
// Its plain result: the body, or empty when nothing whole could be read.
std::string httpFetch(const std::string& url, std::chrono::milliseconds limit = kFetchLimit);

// host:port every connection goes to, URL and Host header unchanged; empty = ordinary DNS.
void setGateway(const std::string& gateway);
std::string gateway();

// Number of request workers still running, abandoned ones included (tests, orderly exit).
int runningWorkers();
// Waits up to timeoutMs for every worker to end; true when none is left.
bool waitForWorkers(int timeoutMs);

// The parts of a request URL as the client takes them apart. Every address (the caller's and every
// redirect's) goes through the one parser below, libcurl's own, so the host the cookie store files
// cookies under is the host the connection goes to.
struct UrlParts
{
    std::string url;  // normalised: "http://" put in front when no scheme is given
    std::string host; // lower case
    std::string path; // from the first "/" after the host, query included; "/" when none
    std::string port; // decimal text
    bool secure = false;
    // False when the address cannot be requested: unparsable, or carrying a user name or password
    // (the program never uses one, and they are how a host name is disguised).
    bool valid = false;
};
UrlParts splitUrl(const std::string& url);

// The header lines the client sends of its own after the caller's, in order (tests and worker).
std::string completeHeaders(std::string headers, bool post, const std::string& postData,
                            const std::string& cookies);
// The user agent: the caller's trimmed "User-Agent:" value when its headers name one, else the
// default.
std::string chooseUserAgent(const std::string& headers);

// The process-wide cookie store, bounded as the cookie rules ask of a client: a cookie of more than
// kMaxCookieBytes (name and value) or with a control character in its name or value is refused;
// a host keeps at most kCookiesPerHost cookies and kCookieBytesPerHost bytes of them, the store
// kCookiesInAll; past a bound the oldest cookies go first. A Secure cookie is sent over https only.
inline constexpr std::size_t kMaxCookieBytes = 4096;
inline constexpr std::size_t kCookiesPerHost = 50;
inline constexpr std::size_t kCookieBytesPerHost = 8192; // keeps the Cookie line a few kilobytes
inline constexpr std::size_t kCookiesInAll = 3000;
void storeCookiesFromHeaders(const std::string& host, const std::string& headerBlock);
std::string cookiesFor(const std::string& host, const std::string& path, bool secure = false);
void clearCookies();

} // namespace kestrova::net

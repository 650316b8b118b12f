/*
 * Tests the HTTP client against a local RecordingServer that each test sets as the gateway, so
 * requests for any host name reach that server and their raw heads and bodies can be compared byte
 * for byte. The cases cover the default and caller-supplied headers, POST framing, the per-host
 * cookie round trip, oversized header blocks, redirects, time limits and cancellation, the typed
 * error results, body encoding conversion, the HTTP/1.0 fetch path and direct addressing with no
 * gateway. SetUp empties the cookie store. TearDown waits for the request workers, so a worker
 * abandoned at a time limit cannot carry over into the next test.
 */
#include "net/HttpClient.h"

#include "RecordingServer.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kestrova::net;
using namespace kestrova::text;

using kestrova::test::RawRequest;
using kestrova::test::RecordingServer;

namespace {

// The default agent and Accept lines are compared verbatim, so any change to the client's defaults
// must change these too.
const std::string kDefaultAgentLine = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; "
                                      ".NET CLR 2.0.50727; .NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";
const std::string kAcceptLine = "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, "
                                "application/x-shockwave-flash, application/vnd.ms-excel, "
                                "application/vnd.ms-powerpoint, application/msword, */*";

// Every test routes the real host names to its own server, as the deployment's gateway does.
class HttpClientTest : public testing::Test
{
protected:
    // Points every host name at the test's own server.
    void route(const RecordingServer& server) { setGateway(server.address()); }
    void SetUp() override { clearCookies(); }
    void TearDown() override { EXPECT_TRUE(waitForWorkers(10000)) << "a request worker did not end"; }
};

TEST_F(HttpClientTest, GetSendsTheDefaultHeadersInOrder)
{
    RecordingServer server([](const RawRequest&) { return RecordingServer::answer("hello"); });
    route(server);
    // The URL has no scheme, and the query keeps its empty r= value. The head must hold exactly
    // Host, agent, Accept and Accept-Language in this order, and nothing else.
    EXPECT_EQ(httpRequest("bank.kestrova.test/test/ajax.asp?r=&index=7"), "hello");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].head, "GET /test/ajax.asp?r=&index=7 HTTP/1.1\r\n"
                                "Host: bank.kestrova.test\r\n" +
                                    kDefaultAgentLine + "\r\n" + kAcceptLine +
                                    "\r\n"
                                    "Accept-Language: zh-cn\r\n\r\n");
}

TEST_F(HttpClientTest, CallerHeadersDecideAcceptAndAgent)
{
    RecordingServer server;
    route(server);
    // A caller's Accept-Language alone removes the default Accept line and replaces the default
    // language. A caller's User-Agent is sent with its spacing as given and replaces the default
    // agent.
    HttpOptions onlyLanguage;
    onlyLanguage.headers = "Accept-Language: en\r\n";
    httpRequest("http://a.kestrova.test/1", onlyLanguage);
    HttpOptions ownAgent;
    ownAgent.headers = "User-Agent:  Kestrova-Test/2 \r\n";
    httpRequest("http://a.kestrova.test/2", ownAgent);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].hasHeaderNamed("Accept")) << requests[0].head;
    EXPECT_TRUE(requests[0].hasHeaderLine("Accept-Language: en"));
    EXPECT_FALSE(requests[0].hasHeaderLine("Accept-Language: zh-cn"));
    EXPECT_TRUE(requests[1].hasHeaderLine("User-Agent:  Kestrova-Test/2 ")) << requests[1].head;
    EXPECT_EQ(requests[1].head.find("MSIE"), std::string::npos);
}

TEST_F(HttpClientTest, PostWithBodyAddsTypeLengthAndCookie)
{
    RecordingServer server;
    route(server);
    HttpOptions post;
    // Method 1 is POST, as the request line checked below shows.
    post.method = 1;
    post.postData = "username=\xC0\xEE&passwd=1";
    post.cookies = "pref=2";
    httpRequest("http://account.kestrova.test/s/oth1.asp?xAction=xChklogin", post);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RawRequest& r = requests[0];
    EXPECT_EQ(r.requestLine(), "POST /s/oth1.asp?xAction=xChklogin HTTP/1.1");
    EXPECT_TRUE(r.hasHeaderLine("Content-Type: application/x-www-form-urlencoded")) << r.head;
    // 9 bytes for "username=", 2 high bytes and 9 for "&passwd=1" give 20, so the length counts
    // bytes.
    EXPECT_TRUE(r.hasHeaderLine("Content-Length: 20")) << r.head;
    EXPECT_TRUE(r.hasHeaderLine("Cookie: pref=2")) << r.head;
    EXPECT_EQ(r.body, post.postData);
}

// Caller cookies and the form type go out only with a POST that has a body; an empty POST and a
// GET both drop them.
TEST_F(HttpClientTest, PostWithoutBodyAndGetSendNoCookieOrTypeOfTheirOwn)
{
    RecordingServer server;
    route(server);
    HttpOptions emptyPost;
    emptyPost.method = 1;
    emptyPost.cookies = "pref=2";
    httpRequest("http://a.kestrova.test/post", emptyPost);
    HttpOptions getWithCookies;
    getWithCookies.cookies = "pref=2";
    httpRequest("http://a.kestrova.test/get", getWithCookies);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].requestLine(), "POST /post HTTP/1.1");
    EXPECT_FALSE(requests[0].hasHeaderNamed("Content-Type")) << requests[0].head;
    EXPECT_FALSE(requests[0].hasHeaderNamed("Cookie")) << requests[0].head;
    // The transport frames an empty body; it adds no length of any other value.
    if (requests[0].hasHeaderNamed("Content-Length")) {
        EXPECT_TRUE(requests[0].hasHeaderLine("Content-Length: 0"));
    }
    EXPECT_FALSE(requests[1].hasHeaderNamed("Cookie")) << requests[1].head;
}

TEST_F(HttpClientTest, SetCookieLinesGoBackToTheSameHostOnly)
{
    RecordingServer server([](const RawRequest& r) {
        if (r.requestLine().starts_with("GET /login"))
            return RecordingServer::answer("in", "Set-Cookie: sid=abc123; path=/\r\nSet-Cookie: lang=zh\r\n");
        return RecordingServer::answer("page");
    });
    route(server);
    std::string headers;
    HttpOptions options;
    // The raw header block is written here, from the status line through the blank line.
    options.responseHeaders = &headers;
    EXPECT_EQ(httpRequest("http://account.kestrova.test/login", options), "in");
    EXPECT_NE(headers.find("Set-Cookie: sid=abc123"), std::string::npos);
    EXPECT_TRUE(headers.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(headers.ends_with("\r\n\r\n"));

    HttpOptions getWithCookies;
    getWithCookies.cookies = "ignored=1";
    // Upper case in the host still finds the stored cookies. The exact Cookie line checked below
    // shows that the caller's ignored=1 is not added and that the cookies keep the order in which
    // they were set.
    httpRequest("http://ACCOUNT.kestrova.test/news", getWithCookies); // stored cookies still go out
    httpRequest("http://other.kestrova.test/news");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[1].hasHeaderLine("Cookie: sid=abc123; lang=zh")) << requests[1].head;
    EXPECT_FALSE(requests[2].hasHeaderNamed("Cookie")) << requests[2].head;
    EXPECT_EQ(cookiesFor("account.kestrova.test", "/"), "sid=abc123; lang=zh");
}

TEST_F(HttpClientTest, AnOversizedHeaderBlockIsNotReadAndStoresNoCookies)
{
    // The 2100 padding bytes push the header block over the client's limit; the body is still
    // returned, while the headers and the cookie are dropped.
    RecordingServer server([](const RawRequest&) {
        return RecordingServer::answer("body",
                                       "Set-Cookie: sid=1\r\nX-Padding: " + std::string(2100, 'p') + "\r\n");
    });
    route(server);
    std::string headers = "untouched";
    HttpOptions options;
    options.responseHeaders = &headers;
    EXPECT_EQ(httpRequest("http://big.kestrova.test/", options), "body");
    // On this failure the header output is cleared, not left as it was.
    EXPECT_EQ(headers, "");
    EXPECT_EQ(cookiesFor("big.kestrova.test", "/"), "");
}

TEST_F(HttpClientTest, RedirectsAreFollowedWithTheirCookies)
{
    RecordingServer server([](const RawRequest& r) {
        if (r.requestLine().starts_with("POST /login"))
            return std::string(
                "HTTP/1.1 302 Found\r\nLocation: /home\r\nSet-Cookie: sid=r1\r\nContent-Length: 0\r\n"
                "Connection: close\r\n\r\n");
        return RecordingServer::answer("home");
    });
    route(server);
    // This overload takes the method (1, POST) and the post data directly.
    EXPECT_EQ(httpRequest("http://account.kestrova.test/login", 1, "a=1"), "home");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Following the 302 turns the POST into a GET without a body length, and the GET carries the
    // cookie that the redirect itself set.
    EXPECT_EQ(requests[1].requestLine(), "GET /home HTTP/1.1");
    EXPECT_TRUE(requests[1].hasHeaderLine("Cookie: sid=r1")) << requests[1].head;
    EXPECT_FALSE(requests[1].hasHeaderNamed("Content-Length")) << requests[1].head;
}

TEST_F(HttpClientTest, ZeroLimitTimesOutAtTheFirstWakeUp)
{
    RecordingServer server;
    route(server);
    HttpOptions options;
    // With a zero limit the timeout result comes back, and unlike the failure cases the header
    // output is left untouched.
    options.limitSeconds = 0;
    std::string headers = "untouched";
    options.responseHeaders = &headers;
    EXPECT_EQ(httpRequest("http://a.kestrova.test/", options), timeoutBody());
    EXPECT_EQ(timeoutBody(), "\xB3\xAC\xCA\xB1\xB7\xB5\xBB\xD8"); // 超时返回
    EXPECT_EQ(headers, "untouched");
}

TEST_F(HttpClientTest, ASlowServerIsAbandonedAtTheLimitAndTheWorkerAborts)
{
    RecordingServer server([](const RawRequest&) { return RecordingServer::slowMarker(60); });
    route(server);

    // The string is on the heap so that resetting it frees it; any late write by the abandoned
    // worker would then land in freed memory rather than in a live string.
    auto headers = std::make_unique<std::string>("untouched");
    HttpOptions options;
    options.limitSeconds = 1;
    options.responseHeaders = headers.get();
    EXPECT_EQ(httpRequest("http://slow.kestrova.test/", options), timeoutBody());
    EXPECT_EQ(*headers, "untouched");
    headers.reset(); // the abandoned worker must never write here

    // The worker ends long before the server would have finished sending.
    EXPECT_TRUE(waitForWorkers(10000));
    EXPECT_EQ(runningWorkers(), 0);
}

// What went wrong comes back as a value, beside the status: the plain results stay as the pages
// are read with them.
TEST_F(HttpClientTest, TypedResultsNameWhatWentWrong)
{
    // The path picks the behaviour: a trickle, an endless body, a 404 with a 4-byte body, or a
    // normal answer.
    RecordingServer server([](const RawRequest& r) {
        const std::string line = r.requestLine();
        if (line.find("/slow") != std::string::npos)
            return RecordingServer::slowMarker(60);
        if (line.find("/huge") != std::string::npos)
            return RecordingServer::endlessMarker();
        if (line.find("/missing") != std::string::npos)
            return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone");
        return RecordingServer::answer("fine");
    });
    route(server);

    HttpResult fine = httpExchange("http://a.kestrova.test/ok");
    EXPECT_EQ(fine.error, HttpError::None);
    EXPECT_EQ(fine.status, 200);
    EXPECT_EQ(fine.body, "fine");

    HttpResult missing = httpExchange("http://a.kestrova.test/missing");
    EXPECT_EQ(missing.error, HttpError::None) << "an error page is an answer";
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "gone");

    HttpOptions quick;
    quick.limitSeconds = 1;
    HttpResult slow = httpExchange("http://a.kestrova.test/slow", quick);
    EXPECT_EQ(slow.error, HttpError::Timeout);
    EXPECT_EQ(slow.body, "");
    EXPECT_EQ(httpFetchResult("http://a.kestrova.test/slow", std::chrono::milliseconds(300)).error,
              HttpError::Timeout);

    HttpResult huge = httpExchange("http://a.kestrova.test/huge");
    EXPECT_EQ(huge.error, HttpError::TooLarge);
    EXPECT_EQ(huge.body, "");
    EXPECT_EQ(httpFetchResult("http://a.kestrova.test/huge").error, HttpError::TooLarge);

    // A user-info URL is refused before any connection, so it reports Failed rather than Refused.
    EXPECT_EQ(httpExchange("http://user:pw@a.kestrova.test/").error, HttpError::Failed);
}

TEST_F(HttpClientTest, ACancelledRequestEndsAtOnceOnEitherPath)
{
    RecordingServer server([](const RawRequest&) { return RecordingServer::slowMarker(60); });
    route(server);
    // Another thread sets the flag after 200 ms while the server trickles for 60 s, so only
    // cancellation can end the request this soon; the result must say Cancelled, not Timeout.
    for (const bool fetch : {false, true}) {
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        std::thread canceller([cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            *cancel = true;
        });
        HttpResult result;
        if (fetch) {
            result = httpFetchResult("http://a.kestrova.test/slow", kFetchLimit, cancel);
        } else {
            HttpOptions options;
            options.cancel = cancel;
            result = httpExchange("http://a.kestrova.test/slow", options);
        }
        canceller.join();
        EXPECT_EQ(result.error, HttpError::Cancelled) << (fetch ? "fetch" : "exchange");
        EXPECT_EQ(result.body, "");
    }
}

TEST_F(HttpClientTest, UnreachableServerGivesAnEmptyBody)
{
    // A port held bound but not listening refuses connections, and no other test can take it.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname reads the chosen port. With no listen call,
    // connections to it are refused.
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t length = sizeof addr;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &length);
    setGateway("127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));

    std::string headers = "x";
    HttpOptions options;
    options.responseHeaders = &headers;
    EXPECT_EQ(httpRequest("http://down.kestrova.test/", options), "");
    // A refused connection clears the header output.
    EXPECT_EQ(headers, "");
    EXPECT_EQ(httpFetch("http://down.kestrova.test/"), "");
    EXPECT_EQ(httpExchange("http://down.kestrova.test/").error, HttpError::Refused);
    EXPECT_EQ(httpFetchResult("http://down.kestrova.test/").error, HttpError::Refused);
    ::close(holder);
}

TEST_F(HttpClientTest, BodyConversions)
{
    // The UTF-8 reply is built with an explicit length of 10, so its zero byte and "tail" are
    // sent; the expected result is only 4 bytes, so the converted body ends at the zero.
    RecordingServer server([](const RawRequest& r) {
        if (r.requestLine().find("/utf8") != std::string::npos)
            return RecordingServer::answer(
                std::string("\xE7\xA7\x91\xE7\x9B\xAE\0tail", 10)); // 科目, zero, tail
        return RecordingServer::answer("\xBE\x72\xA8\xAE");         // 駕車 in Big5
    });
    route(server);
    HttpOptions utf8;
    utf8.conversion = 1;
    EXPECT_EQ(httpRequest("http://a.kestrova.test/utf8", utf8), "\xBF\xC6\xC4\xBF");
    HttpOptions big5;
    big5.conversion = 2;
    // Conversion 2 turns Big5 into GBK; with no conversion the bytes come back unchanged.
    EXPECT_EQ(httpRequest("http://a.kestrova.test/big5", big5), toGbk("驾车"));
    HttpOptions raw;
    EXPECT_EQ(httpRequest("http://a.kestrova.test/big5", raw), "\xBE\x72\xA8\xAE");
}

TEST_F(HttpClientTest, FetchIsAPlainHttp10Get)
{
    RecordingServer server([](const RawRequest&) { return RecordingServer::answer("page"); });
    route(server);
    // A cookie is stored for the host, yet the exact head below has no Cookie line: the fetch path
    // sends no cookies and uses its own shorter agent and Accept line.
    storeCookiesFromHeaders("profile.kestrova.test", "HTTP/1.1 200 OK\r\nSet-Cookie: s=1\r\n\r\n");
    EXPECT_EQ(httpFetch("http://profile.kestrova.test/8016"), "page");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].head, "GET /8016 HTTP/1.0\r\n"
                                "Host: profile.kestrova.test\r\n"
                                "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
                                "Accept: */*\r\n\r\n");
}

TEST_F(HttpClientTest, ExplicitPortReachesTheServerWithoutGateway)
{
    RecordingServer server([](const RawRequest&) { return RecordingServer::answer("direct"); });
    // With no gateway, the explicit host and port in the URL are dialled directly, and the Host
    // line keeps the port.
    setGateway("");
    EXPECT_EQ(httpRequest("127.0.0.1:" + std::to_string(server.port()) + "/x"), "direct");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].hasHeaderLine("Host: 127.0.0.1:" + std::to_string(server.port())));
}

} // namespace

// The web access against servers that mean harm: disguised hosts, endless bodies, silence, cookie
// floods and injected header lines. Each case is one class of attack; each must end in the empty
// result or a refused cookie, quickly, and never reach the wrong host.
#include "RecordingServer.h"
#include "net/HttpClient.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace kestrova::net;
using kestrova::test::RawRequest;
using kestrova::test::RecordingServer;

namespace {

// Fixture for the hostile-server cases: the cookie store is emptied before and after each test, so
// cookies planted by one case cannot satisfy or spoil another case's checks.
class HostileAnswersTest : public testing::Test
{
protected:
    // Sends every request, whatever host its URL names, to this one local server; the host that
    // was asked for then shows only in the request's Host line, which is what hostOf reads.
    void route(const RecordingServer& server) { setGateway(server.address()); }
    void SetUp() override { clearCookies(); }
    // The bounded wait fails the test if any request worker is still running, for example one
    // abandoned at a limit while still reading from a server that the test body has already
    // destroyed.
    void TearDown() override
    {
        EXPECT_TRUE(waitForWorkers(10000)) << "a request worker did not end";
        clearCookies();
    }
};

// Takes the Host value from the head: 8 is the length of "\r\nHost: ", so a head containing
// "\r\nHost: a.test\r\n" gives "a.test". The match is case-sensitive, and the code expects the
// Host line to be present.
std::string hostOf(const RawRequest& request)
{
    const std::size_t at = request.head.find("\r\nHost: ");
    return request.head.substr(at + 8, request.head.find("\r\n", at + 8) - at - 8);
}

// extraLines must already end each line with CRLF, because they are spliced in between the
// Location line and Content-Length.
std::string redirectTo(const std::string& location, const std::string& extraLines = {})
{
    return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\n" + extraLines +
           "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

// Each case pairs a URL with whether splitUrl accepts it and, when it does, the host it yields.
// User-info before an '@' in the authority is refused, while an '@' in the path or query leaves
// the URL valid.
TEST(UrlParserTest, UserInfoIsRefusedAndTheHostIsLibcurlsHost)
{
    struct Case
    {
        const char* url;
        bool valid;
        const char* host;
    };
    for (const Case& c :
         {Case{"http://127.0.0.1:1@127.0.0.2:8080/stolen", false, ""},
          Case{"http://good.kestrova.test:x@evil.kestrova.test/", false, ""},
          Case{"http://user@evil.kestrova.test/", false, ""},
          Case{"http://:pw@evil.kestrova.test/", false, ""},
          Case{"http://evil.kestrova.test/?next=http://a@good.kestrova.test/", true, "evil.kestrova.test"},
          Case{"http://evil.kestrova.test/a@b", true, "evil.kestrova.test"},
          Case{"http://[::1]:8460/x", true, "[::1]"}, Case{"http://a.kestrova.test:99999/", false, ""},
          // libcurl reads past extra slashes, as browsers do; what it reads is the host.
          Case{"http:///nohost", true, "nohost"}}) {
        const UrlParts parts = splitUrl(c.url);
        EXPECT_EQ(parts.valid, c.valid) << c.url;
        if (c.valid) {
            EXPECT_EQ(parts.host, c.host) << c.url;
        }
    }
    // Spaces and control bytes go out encoded; GBK bytes as they are.
    const UrlParts spaced = splitUrl("http://a.kestrova.test/x y\tz?q=\xBF\xC6 1");
    EXPECT_TRUE(spaced.valid);
    // Only the two spaces and the tab are percent-encoded; the two high bytes in the query pass
    // through unchanged.
    EXPECT_EQ(spaced.path, "/x%20y%09z?q=\xBF\xC6%201");
}

// /login on the good host sets the real cookie. Any other path there redirects to a URL whose
// user-info names the good host but whose real host is the evil one, and the evil host's answer
// would plant a replacement sid.
TEST_F(HostileAnswersTest, ARedirectThroughUserInfoNeitherLeaksNorPlantsCookies)
{
    RecordingServer server([](const RawRequest& r) {
        if (hostOf(r) == "good.kestrova.test" && r.requestLine().starts_with("GET /login"))
            return RecordingServer::answer("in", "Set-Cookie: sid=secret\r\n");
        if (hostOf(r) == "good.kestrova.test")
            return redirectTo("http://good.kestrova.test:x@evil.kestrova.test/stolen");
        return RecordingServer::answer("evil", "Set-Cookie: sid=planted\r\n");
    });
    route(server);
    ASSERT_EQ(httpRequest("http://good.kestrova.test/login"), "in");
    // Both request paths must refuse to follow that redirect and return empty.
    EXPECT_EQ(httpRequest("http://good.kestrova.test/jump"), "");
    EXPECT_EQ(httpFetch("http://good.kestrova.test/jump"), "");
    // Every recorded request went to the good host, so the redirect target was never contacted at
    // all.
    for (const RawRequest& request : server.requests())
        EXPECT_EQ(hostOf(request), "good.kestrova.test") << request.head;
    EXPECT_EQ(cookiesFor("good.kestrova.test", "/"), "sid=secret");
    EXPECT_EQ(cookiesFor("evil.kestrova.test", "/"), "");
    // Asked for directly, such an address is not requested at all.
    EXPECT_EQ(httpRequest("http://good.kestrova.test@evil.kestrova.test/"), "");
    // Three requests: the login and the two jumps. The direct user-info URL added none.
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(HostileAnswersTest, BodiesPastTheCapGiveTheEmptyResult)
{
    // -1 makes the server send no Content-Length at all; 1 << 30 announces 1073741824 bytes. Both
    // must be cut off at the cap.
    for (const long long announced : {-1LL, 1LL << 30}) { // no length (endless), or a 1 GB body
        RecordingServer server(
            [announced](const RawRequest&) { return RecordingServer::endlessMarker(announced); });
        route(server);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(httpRequest("http://big.kestrova.test/"), "") << announced;
        EXPECT_EQ(httpFetch("http://big.kestrova.test/"), "") << announced;
        // The transfer stopped near the cap instead of reading on.
        EXPECT_LT(server.bytesSent(), 2 * static_cast<long long>(kMaxBodyBytes) + (64 << 20)) << announced;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    }
    // Right up to the cap is still an answer.
    RecordingServer fits(
        [](const RawRequest&) { return RecordingServer::answer(std::string(kMaxBodyBytes, 'b')); });
    route(fits);
    EXPECT_EQ(httpRequest("http://big.kestrova.test/").size(), kMaxBodyBytes);
    EXPECT_EQ(httpFetch("http://big.kestrova.test/").size(), kMaxBodyBytes);
}

TEST_F(HostileAnswersTest, AFetchFromASilentOrCrawlingServerEndsAtItsLimit)
{
    // The silent server sends nothing for 20 s; the slow one sends a head and then one byte at a
    // time for 20 s. The 400 ms limit must end both.
    for (const std::string& behaviour :
         {RecordingServer::silentMarker(20), RecordingServer::slowMarker(20)}) {
        RecordingServer server([behaviour](const RawRequest&) { return behaviour; });
        route(server);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(httpFetch("http://slow.kestrova.test/", std::chrono::milliseconds(400)), "");
        const auto took = std::chrono::steady_clock::now() - started;
        // At least 350 ms shows that the limit ended the fetch, not some earlier failure; under 10
        // s shows it did not wait out the server's 20 s.
        EXPECT_GE(took, std::chrono::milliseconds(350));
        EXPECT_LT(took, std::chrono::seconds(10));
    }
    EXPECT_EQ(kFetchLimit, std::chrono::seconds(60)); // the same limit as httpRequest's default
}

TEST_F(HostileAnswersTest, ACookieFloodKeepsTheCookieLineSmallAndRequestsWorking)
{
    // Twenty new cookies with every answer (as many as fit the client's 2 KB header block).
    int round = 0;
    // round is captured by reference and rises with each answer, so the names c<round>_<i> are
    // always new and the store must evict to make room.
    RecordingServer server([&round](const RawRequest&) {
        std::string lines;
        for (int i = 0; i < 20; ++i)
            lines += "Set-Cookie: c" + std::to_string(round) + "_" + std::to_string(i) + "=" +
                     std::string(40, 'v') + "\r\n";
        ++round;
        return RecordingServer::answer("ok", lines);
    });
    route(server);
    // 200 requests offer 4000 distinct cookies to one host.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(httpRequest("http://flood.kestrova.test/"), "ok") << "request " << i;
    std::size_t longest = 0;
    for (const RawRequest& request : server.requests()) {
        const std::size_t at = request.head.find("\r\nCookie: ");
        if (at != std::string::npos)
            longest = std::max(longest, request.head.find("\r\n", at + 2) - at);
    }
    EXPECT_GT(longest, 0u);
    EXPECT_LE(longest, kCookieBytesPerHost + 2 * kCookiesPerHost + 16);
    // The newest cookies are the ones kept.
    const std::string kept = cookiesFor("flood.kestrova.test", "/");
    // c199_0 comes from the last answer and c0_0 from the first.
    EXPECT_NE(kept.find("c199_0="), std::string::npos);
    EXPECT_EQ(kept.find("c0_0="), std::string::npos);
}

TEST(CookieStoreTest, BoundsPerCookiePerHostAndInAll)
{
    clearCookies();
    // "big" plus kMaxCookieBytes bytes of value puts name and value 3 bytes over the cap.
    storeCookiesFromHeaders("a.kestrova.test",
                            "Set-Cookie: big=" + std::string(kMaxCookieBytes, 'x') + "\r\n");
    EXPECT_EQ(cookiesFor("a.kestrova.test", "/"), ""); // name and value over 4096 bytes
    // The name "fits" is 4 bytes, so name and value come to exactly kMaxCookieBytes; the returned
    // line is one byte longer because of the '='.
    storeCookiesFromHeaders("a.kestrova.test",
                            "Set-Cookie: fits=" + std::string(kMaxCookieBytes - 4, 'x') + "\r\n");
    EXPECT_EQ(cookiesFor("a.kestrova.test", "/").size(), kMaxCookieBytes + 1);

    clearCookies();
    // Sixty cookies n0..n59 go to one host; the checks on n9 and n10 below hold only if the oldest
    // are evicted first.
    for (int i = 0; i < 60; ++i)
        storeCookiesFromHeaders("b.kestrova.test", "Set-Cookie: n" + std::to_string(i) + "=1\r\n");
    const std::string fifty = cookiesFor("b.kestrova.test", "/");
    // Every value here is "1", so counting '=' counts cookies.
    EXPECT_EQ(std::count(fifty.begin(), fifty.end(), '='), static_cast<long>(kCookiesPerHost));
    EXPECT_EQ(fifty.find("n9="), std::string::npos); // the ten oldest went
    EXPECT_NE(fifty.find("n10="), std::string::npos);

    clearCookies();
    const auto hostName = [](int h) {
        std::string name = "h";
        name += std::to_string(h);
        return name += ".test";
    };
    // Integer division, plus two more hosts, makes the cookies offered exceed kCookiesInAll, so
    // the global bound must evict, and it must take from the host filled first.
    const int hosts = static_cast<int>(kCookiesInAll / kCookiesPerHost) + 2;
    for (int h = 0; h < hosts; ++h)
        for (std::size_t i = 0; i < kCookiesPerHost; ++i)
            storeCookiesFromHeaders(hostName(h), "Set-Cookie: k" + std::to_string(i) + "=v\r\n");
    std::size_t total = 0;
    for (int h = 0; h < hosts; ++h) {
        const std::string line = cookiesFor(hostName(h), "/");
        total += static_cast<std::size_t>(std::count(line.begin(), line.end(), '='));
    }
    EXPECT_EQ(total, kCookiesInAll);
    EXPECT_EQ(cookiesFor("h0.test", "/"), ""); // the oldest host's went first
    EXPECT_FALSE(cookiesFor(hostName(hosts - 1), "/").empty());
    clearCookies();
}

// The answer holds a bare LF followed by a fake header, a name with a control byte, a value ending
// in DEL, one plain cookie and one Secure cookie.
TEST_F(HostileAnswersTest, ControlBytesInACookieAreRefusedAndSecureCookiesStayOffPlainHttp)
{
    RecordingServer server([](const RawRequest& r) {
        if (r.requestLine().starts_with("GET /set"))
            return RecordingServer::answer(
                "set", "Set-Cookie: a=1\nX-Injected: yes\r\nSet-Cookie: b\x01x=2\r\nSet-Cookie: c=3\x7F\r\n"
                       "Set-Cookie: safe=4\r\nSet-Cookie: tls=5; Secure\r\n");
        return RecordingServer::answer("next");
    });
    route(server);
    ASSERT_EQ(httpRequest("http://inject.kestrova.test/set"), "set");
    ASSERT_EQ(httpRequest("http://inject.kestrova.test/next"), "next");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The follow-up request must carry no X-Injected header and a Cookie line of exactly safe=4,
    // so a, b, c and the Secure cookie are all left off plain HTTP.
    EXPECT_FALSE(requests[1].hasHeaderNamed("X-Injected")) << requests[1].head;
    EXPECT_TRUE(requests[1].hasHeaderLine("Cookie: safe=4")) << requests[1].head;
    // A secure lookup adds tls=5 but still shows no a=1, so that cookie was refused outright
    // rather than held back.
    EXPECT_EQ(cookiesFor("inject.kestrova.test", "/", true), "safe=4; tls=5"); // over https it goes
}

TEST_F(HostileAnswersTest, ARedirectChainThatDoesNotEndGivesNoPage)
{
    // /hopN sends on to /hopN+1 up to /hop100, which is the page.
    RecordingServer server([](const RawRequest& r) {
        // stoi reads the number after "/hop" and stops at the space before the protocol. Each 302
        // also carries a 9-byte body.
        const std::string line = r.requestLine();
        const int hop = std::stoi(line.substr(line.find("/hop") + 4));
        if (hop < 100)
            return "HTTP/1.1 302 Found\r\nLocation: /hop" + std::to_string(hop + 1) +
                   "\r\nContent-Length: 9\r\nConnection: close\r\n\r\nredirect!";
        return RecordingServer::answer("end");
    });
    route(server);
    // From hop0 the page lies 100 redirects away, and both paths give up. From hop90 it is 10 away
    // and is reached, so the redirect limit is at least 10 and below 100.
    EXPECT_EQ(httpRequest("http://loop.kestrova.test/hop0"), "");
    EXPECT_EQ(httpFetch("http://loop.kestrova.test/hop0"), "");
    // Ten hops are still followed to the page.
    EXPECT_EQ(httpRequest("http://loop.kestrova.test/hop90"), "end");
}

} // namespace

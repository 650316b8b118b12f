// The transport and the router: virtual hosts, limits on every part of a request, framing that
// could desync a proxy, slow-work lanes, connections per address, forwarded addresses,
// keep-alive, the music port, and a graceful stop that lets a request in flight finish.
#include "StackFixture.h"
#include "http/ClientAddress.h"
#include "http/Pages.h"

#include <arpa/inet.h>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kestrova::test {
namespace {

using namespace kestrova::services;

std::string get(const std::string& host, const std::string& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

TEST(Transport, UnknownHostsAndPathsAre404)
{
    TestStack stack;
    const std::pair<std::string, std::string> cases[] = {
        {"nowhere.test", "/"},
        {"", "/"},
        {"account.kestrova.test", "/"},
        {"account.kestrova.test", "/kestrova/nothing.asp"},
        {"tiku.kestrova.test", "/test/other.asp"},
        {"www.kestrova-community.com", "/ke2/sxqk/"},
        {"profile.kestrova.test", "/9999"},
    };
    for (const auto& [host, target] : cases)
        EXPECT_EQ(statusOf(rawExchange(stack.port(), get(host, target))), 404) << host << target;
    // Host names are matched ignoring case and port.
    EXPECT_EQ(statusOf(rawExchange(stack.port(), get("PROFILE.Kestrova.test:8460", "/8016"))), 200);
}

TEST(Transport, OversizedAndMalformedRequests)
{
    TestStack stack;
    const std::string big = "POST /ke1/lt/asp.asp HTTP/1.1\r\nHost: "
                            "www.kestrova-community.com\r\nContent-Length: 100000\r\n\r\n" +
                            std::string(100000, 'x');
    EXPECT_EQ(statusOf(rawExchange(stack.port(), big)), 413);
    EXPECT_EQ(statusOf(rawExchange(stack.port(), get("tiku.kestrova.test",
                                                     "/test/2013abcd/ajax.asp?r=" + std::string(5000, 'a')))),
              414);
    EXPECT_EQ(statusOf(rawExchange(stack.port(), "GARBAGE\r\n\r\n")), 400);
    EXPECT_EQ(statusOf(rawExchange(stack.port(), "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " +
                                                     std::string(20000, 'h') + "\r\n\r\n")),
              431);
    // Error pages say what went wrong, in GBK.
    const std::string tooLong = rawExchange(stack.port(), big);
    EXPECT_NE(utf8(tooLong).find("提交的内容太长"), std::string::npos);
}

TEST(Transport, KeepAliveAnswersSeveralRequestsOnOneConnection)
{
    TestStack stack;
    const std::string first = "GET /zxrs/ HTTP/1.1\r\nHost: www.kestrova-community.com\r\n\r\n";
    const std::string response =
        rawExchange(stack.port(), first + get("www.kestrova-community.com", "/zxrs/"));
    std::size_t count = 0;
    for (std::size_t at = response.find("HTTP/1.1 200"); at != std::string::npos;
         at = response.find("HTTP/1.1 200", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
}

TEST(Transport, ExpectContinueGetsTheGoAhead)
{
    TestStack stack;
    const std::string body = "id=hello&us=me";
    const std::string response = rawExchange(
        stack.port(),
        "POST /ke1/lt/asp.asp HTTP/1.1\r\nHost: www.kestrova-community.com\r\nExpect: 100-continue\r\n"
        "Connection: close\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_TRUE(response.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200")) << response;
    EXPECT_EQ(stack.store().recentChatLines(1, 0, 10).size(), 1u);
}

TEST(Transport, MusicPortServesTheMusicHostOnly)
{
    TestStack stack;
    EXPECT_EQ(statusOf(rawExchange(stack.musicPort(), get("account.kestrova.test",
                                                          "/kestrova/index.asp?xAction=xReadNews&NewsID=1"))),
              404);
    EXPECT_EQ(statusOf(rawExchange(stack.port(), get("account.kestrova.test",
                                                     "/kestrova/index.asp?xAction=xReadNews&NewsID=1"))),
              200);
}

TEST(Transport, StopLetsARequestInFlightFinish)
{
    std::atomic<bool> entered{false};
    ServerOptions options;
    options.ports = {0};
    Server server(
        [&](const Request&) {
            entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return Response::page("finished");
        },
        options);
    ASSERT_EQ(server.start(), "");
    const unsigned short port = server.ports()[0];
    auto answer = std::async(std::launch::async, [port] { return rawExchange(port, get("x", "/")); });
    while (!entered)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.stop();
    const std::string response = answer.get();
    EXPECT_EQ(statusOf(response), 200);
    EXPECT_NE(response.find("finished"), std::string::npos);
    // No longer accepting.
    EXPECT_EQ(rawExchange(port, get("x", "/")), "");
}

TEST(Transport, AFailingHandlerAnswers500AndTheServerGoesOn)
{
    ServerOptions options;
    options.ports = {0};
    std::atomic<int> calls{0};
    Server server(
        [&](const Request&) -> Response {
            if (calls++ == 0)
                throw std::runtime_error("boom");
            return Response::page("ok");
        },
        options);
    ASSERT_EQ(server.start(), "");
    EXPECT_EQ(statusOf(rawExchange(server.ports()[0], get("x", "/"))), 500);
    EXPECT_EQ(statusOf(rawExchange(server.ports()[0], get("x", "/"))), 200);
}

TEST(FormReading, OrderedValuesKeepTypedSeparators)
{
    static constexpr std::string_view kKeys[] = {"UserName", "Passwd", "Submit"};
    const auto values = orderedFormValues("UserName=a&b&Passwd=x=y&z&Submit=%B5", kKeys);
    ASSERT_TRUE(values);
    EXPECT_EQ((*values)[0], "a&b");
    EXPECT_EQ((*values)[1], "x=y&z");
    EXPECT_EQ((*values)[2], "%B5");
    EXPECT_FALSE(orderedFormValues("Passwd=x&UserName=a&Submit=", kKeys));
    EXPECT_EQ(percentDecode("%61%62+c"), "ab c");
    EXPECT_FALSE(percentDecode("%6"));
    EXPECT_FALSE(percentDecode("%zz"));
}

TEST(Encoding, CharactersGbkLacksBecomeReferences)
{
    EXPECT_EQ(utf8ToGbkHtml("a😀b"), "a&#128512;b");
    EXPECT_EQ(utf8ToGbkHtml("中"), gbk("中"));
    EXPECT_FALSE(isValidUtf8("\xc0\xaf"));     // overlong "/"
    EXPECT_FALSE(isValidUtf8("\xed\xa0\x80")); // surrogate
    EXPECT_TRUE(isValidUtf8("中文😀"));
}

} // namespace
} // namespace kestrova::test

namespace kestrova::test {
namespace {

using namespace kestrova::services;

// Connects to 127.0.0.1:port, with the receive buffer given (0: the system's); -1 on failure.
// Sends give up after five seconds.
int connectTo(unsigned short port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads what the server sends until it closes or the time runs out.
std::string readAll(int fd, std::chrono::milliseconds limit)
{
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return got;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return got;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

struct FloodResult
{
    std::string answer;
    std::size_t sentBeforeAnswer = 0;
};

// Sends head, then piece over and over (up to limit bytes in all) until the server answers.
FloodResult flood(unsigned short port, const std::string& head, const std::string& piece, std::size_t limit)
{
    FloodResult result;
    const int fd = connectTo(port);
    if (fd < 0)
        return result;
    std::string chunk = head;
    std::string block;
    while (block.size() < 64 * 1024)
        block += piece;
    char buffer[4096];
    while (result.sentBeforeAnswer < limit) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            result.answer.append(buffer, static_cast<std::size_t>(n));
            break;
        }
        if (n == 0)
            break;
        const std::string& next = chunk.empty() ? block : chunk;
        const ssize_t sent = ::send(fd, next.data(), next.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            break;
        result.sentBeforeAnswer += static_cast<std::size_t>(sent);
        chunk.clear();
    }
    result.answer += readAll(fd, std::chrono::milliseconds(2000));
    ::close(fd);
    return result;
}

// A request whose parts never end gets a 4xx while the sender is still sending: no part of a
// request (line, headers, chunk sizes and extensions, trailers, body) is buffered without bound.
TEST(TransportLimits, EveryPartOfARequestIsBounded)
{
    TestStack stack;
    const std::string chunked = "POST /ke1/lt/asp.asp HTTP/1.1\r\nHost: www.kestrova-community.com\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n";
    struct Case
    {
        const char* what;
        std::string head;
        std::string piece;
    };
    const Case cases[] = {
        {"a chunk extension without end", chunked + "5;", "a"},
        {"a chunk size without end", chunked, "0"},
        {"chunk extensions over many chunks", chunked, "1;name=" + std::string(200, 'v') + "\r\na\r\n"},
        {"a trailer without end", chunked + "0\r\nX-Trailer: ", "a"},
        {"trailers without end", chunked + "0\r\n", "X-T: v\r\n"},
        {"chunks beyond the body limit", chunked, "400\r\n" + std::string(1024, 'b') + "\r\n"},
        {"a request line without end", "GET /", "a"},
        {"a header without end", "GET / HTTP/1.1\r\nHost: x\r\nX-Long: ", "a"},
        {"headers without end", "GET / HTTP/1.1\r\nHost: x\r\n", "X-H: v\r\n"},
        {"a declared body beyond the limit",
         "POST /ke1/lt/asp.asp HTTP/1.1\r\nHost: www.kestrova-community.com\r\nContent-Length: "
         "999999999\r\n\r\n",
         "x"},
    };
    constexpr std::size_t kStream = 256u << 20;
    constexpr std::size_t kAnsweredWithin = 32u << 20; // socket buffers hold a few MB on their own
    for (const Case& c : cases) {
        const FloodResult result = flood(stack.port(), c.head, c.piece, kStream);
        const int status = statusOf(result.answer);
        EXPECT_GE(status, 400) << c.what;
        EXPECT_LT(status, 500) << c.what;
        EXPECT_LT(result.sentBeforeAnswer, kAnsweredWithin) << c.what;
    }
    EXPECT_TRUE(stack.store().recentChatLines(1, 0, 10).empty());
}

// A body the server cannot frame must never be read as a request of its own (here a chat post
// smuggled behind the first request): such a request is refused with 400 and the connection closed.
TEST(TransportLimits, AmbiguousFramingIsRefusedAndTheConnectionClosed)
{
    TestStack stack;
    const std::string smuggledBody = "id=smuggled&us=x";
    const std::string smuggled = "POST /ke1/lt/asp.asp HTTP/1.1\r\nHost: www.kestrova-community.com\r\n"
                                 "Content-Length: " +
                                 std::to_string(smuggledBody.size()) + "\r\n\r\n" + smuggledBody;
    struct Case
    {
        const char* what;
        std::string version;
        std::string fields;
    };
    const Case cases[] = {
        {"a coding the server does not know", "HTTP/1.1", "Transfer-Encoding: gzip\r\n"},
        {"chunked after another coding", "HTTP/1.1", "Transfer-Encoding: gzip, chunked\r\n"},
        {"chunked twice in one field", "HTTP/1.1", "Transfer-Encoding: chunked, chunked\r\n"},
        {"chunked in two fields", "HTTP/1.1", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"},
        {"chunked and a length", "HTTP/1.1", "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n"},
        {"two different lengths", "HTTP/1.1", "Content-Length: 0\r\nContent-Length: 5\r\n"},
        {"a second Host", "HTTP/1.1", "Host: account.kestrova.test\r\n"},
        {"a Host with a path in it", "HTTP/1.1", "Host: a/b\r\n"},
        {"chunked in HTTP/1.0", "HTTP/1.0", "Transfer-Encoding: chunked\r\n"},
    };
    for (const Case& c : cases) {
        const std::string host =
            std::string(c.fields).starts_with("Host: a/b") ? "" : "Host: www.kestrova-community.com\r\n";
        const std::string request = "GET /zxrs/ " + c.version + "\r\n" + host + c.fields + "\r\n" + smuggled;
        const std::string response = rawExchange(stack.port(), request);
        EXPECT_EQ(statusOf(response), 400) << c.what << "\n" << response;
        EXPECT_EQ(response.find("HTTP/1.1", 1), std::string::npos) << c.what << ": a second answer";
    }
    EXPECT_EQ(statusOf(rawExchange(stack.port(), "GET /zxrs/ HTTP/1.1\r\nConnection: close\r\n\r\n")), 400)
        << "HTTP/1.1 without Host";
    EXPECT_TRUE(stack.store().recentChatLines(1, 0, 10).empty());
    // Chunked on its own is fine.
    const std::string chunkedPost = "POST /ke1/lt/asp.asp HTTP/1.1\r\nHost: www.kestrova-community.com\r\n"
                                    "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
                                    std::string("10\r\n") + smuggledBody + "\r\n0\r\n\r\n";
    EXPECT_EQ(statusOf(rawExchange(stack.port(), chunkedPost)), 200);
    EXPECT_EQ(stack.store().recentChatLines(1, 0, 10).size(), 1u);
}

// Slow work waits in its own lane: quick requests are answered on the network thread meanwhile,
// and once the lane's queue is full a further slow request is refused with 503 at once.
TEST(TransportLanes, SlowWorkNeverHoldsUpQuickRequestsAndAFullLaneIsBusyAtOnce)
{
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> slowRead{0};
    std::atomic<int> slowStarted{0};
    ServerOptions options;
    options.ports = {0};
    options.threads = 1;
    options.lanes = {WorkLane{"slow", 1, 1, 2}};
    options.retryAfter = std::chrono::seconds(3);
    options.laneOf = [&](const Request& request) {
        if (request.path != "/slow")
            return -1;
        ++slowRead; // called on the one network thread as each request is read
        return 0;
    };
    Server server(
        [&](const Request& request) {
            if (request.path == "/slow") {
                ++slowStarted;
                released.wait();
            }
            return Response::page(request.path);
        },
        options);
    ASSERT_EQ(server.start(), "");
    const unsigned short port = server.ports()[0];
    const auto waitFor = [](const std::atomic<int>& value, int wanted) {
        for (int i = 0; i < 500 && value < wanted; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return value >= wanted;
    };

    auto running = std::async(std::launch::async, [port] { return rawExchange(port, get("x", "/slow")); });
    ASSERT_TRUE(waitFor(slowStarted, 1));
    auto waiting = std::async(std::launch::async, [port] { return rawExchange(port, get("x", "/slow")); });
    ASSERT_TRUE(waitFor(slowRead, 2));

    // Both answers come while the lane's thread is still held: a request that waited for it
    // would get nothing before the exchange gives up.
    const std::string refused = rawExchange(port, get("x", "/slow"));
    EXPECT_EQ(statusOf(refused), 503);
    EXPECT_NE(refused.find("Retry-After: 3"), std::string::npos) << refused;
    EXPECT_EQ(statusOf(rawExchange(port, get("x", "/quick"))), 200);

    release.set_value();
    EXPECT_EQ(statusOf(running.get()), 200);
    EXPECT_EQ(statusOf(waiting.get()), 200);
    EXPECT_EQ(slowStarted, 2);
}

TEST(TransportLanes, TheStacksSlowWorkGoesToItsLanes)
{
    const auto request = [](std::string method, std::string host, std::string target) {
        Request r;
        r.method = std::move(method);
        r.host = std::move(host);
        r.target = std::move(target);
        const std::size_t question = r.target.find('?');
        r.path = r.target.substr(0, question);
        r.query = question == std::string::npos ? "" : r.target.substr(question + 1);
        return r;
    };
    struct Case
    {
        Request request;
        int lane;
    };
    const Case cases[] = {
        {request("POST", "account.kestrova.test", "/kestrova/oth1.asp?xAction=xChklogin"),
         static_cast<int>(StackLane::Accounts)},
        {request("POST", "account.kestrova.test", "/kestrova/index.asp?xAction=getpwd4&xusername=a"),
         static_cast<int>(StackLane::Accounts)},
        {request("GET", "account.kestrova.test", "/kestrova/oth1.asp?xAction=xLogout"),
         static_cast<int>(StackLane::Writes)},
        {request("GET", "tts.kestrova.test", "/sockets/tts.asp?text=a"), static_cast<int>(StackLane::Speech)},
        {request("POST", "www.kestrova-community.com", "/ke1/lt/asp.asp"),
         static_cast<int>(StackLane::Writes)},
        {request("GET", "account.kestrova.test", "/kestrova/index.asp?xAction=xReadNews&NewsID=7"), -1},
        {request("GET", "tiku.kestrova.test", "/test/2013abcd/ajax.asp?r=&index=1"), -1},
        {request("GET", "www.kestrova-community.com", "/ke1/sxqk/"), -1},
        {request("GET", "profile.kestrova.test", "/8016"), -1},
    };
    const auto lanes = stackLanes();
    for (const Case& c : cases) {
        EXPECT_EQ(laneOf(c.request), c.lane) << c.request.host << c.request.target;
        EXPECT_LT(c.lane, static_cast<int>(lanes.size()));
    }
}

// Idle connections from one address cannot crowd everyone out: beyond its cap the server holds no
// more of them, and a real request from that address is still answered at once.
TEST(TransportLimits, OneAddressHoldsNoMoreConnectionsThanItsCap)
{
    ServerOptions options;
    options.ports = {0};
    options.maxConnectionsPerAddress = 8;
    Server server([](const Request&) { return Response::page("ok"); }, options);
    ASSERT_EQ(server.start(), "");
    const unsigned short port = server.ports()[0];

    std::vector<int> idle;
    for (int i = 0; i < 24; ++i)
        idle.push_back(connectTo(port));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(statusOf(rawExchange(port, get("x", "/"))), 200);

    int stillOpen = 0;
    for (int fd : idle) {
        ASSERT_GE(fd, 0);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) == 0)
            ++stillOpen; // neither an answer nor a close: the server still holds it
        ::close(fd);
    }
    EXPECT_LE(stillOpen, 8);
}

TEST(TransportLimits, ForwardedAddressesAreBelievedOnlyFromTrustedProxies)
{
    const auto peerSeen = [](std::vector<std::string> trusted, const std::string& fields) {
        ServerOptions options;
        options.ports = {0};
        options.trustedProxies = std::move(trusted);
        Server server([](const Request& request) { return Response::page(request.peer); }, options);
        EXPECT_EQ(server.start(), "");
        const std::string response = rawExchange(server.ports()[0], "GET / HTTP/1.1\r\nHost: x\r\n" + fields +
                                                                        "Connection: close\r\n\r\n");
        return response.substr(response.find("\r\n\r\n") + 4);
    };
    EXPECT_EQ(peerSeen({}, "X-Forwarded-For: 203.0.113.9\r\n"), "127.0.0.1");
    EXPECT_EQ(peerSeen({"127.0.0.1"}, ""), "127.0.0.1");
    EXPECT_EQ(peerSeen({"127.0.0.1"}, "X-Forwarded-For: 203.0.113.9\r\n"), "203.0.113.9");
    EXPECT_EQ(peerSeen({"127.0.0.0/8"}, "X-Forwarded-For: 198.51.100.1\r\nX-Forwarded-For: 203.0.113.9\r\n"),
              "203.0.113.9");

    ServerOptions bad;
    bad.ports = {0};
    bad.trustedProxies = {"10.0.0.0/33"};
    Server refused([](const Request&) { return Response::page(""); }, bad);
    EXPECT_NE(refused.start().find("10.0.0.0/33"), std::string::npos);
}

TEST(ClientAddress, TheNearestUntrustedAddressFromTheRight)
{
    std::string error;
    const auto trusted = AddressSet::parse({"127.0.0.1", "10.0.0.0/8", "fd00::/8"}, error);
    ASSERT_TRUE(trusted) << error;
    struct Case
    {
        const char* peer;
        const char* forwardedFor;
        const char* client;
    };
    const Case cases[] = {
        {"198.51.100.7", "203.0.113.9", "198.51.100.7"}, // not from a proxy: the header is ignored
        {"127.0.0.1", "", "127.0.0.1"},                  // from the proxy, no header
        {"127.0.0.1", "203.0.113.9", "203.0.113.9"},
        {"127.0.0.1", "6.6.6.6, 203.0.113.9", "203.0.113.9"},  // the client cannot forge past its proxy
        {"127.0.0.1", "203.0.113.9, 10.1.2.3", "203.0.113.9"}, // through two proxies of ours
        {"::ffff:127.0.0.1", "203.0.113.9", "203.0.113.9"},    // an IPv4-mapped peer
        {"fd00::5", " 2001:db8::1 ", "2001:db8::1"},
        {"127.0.0.1", "not-an-address", "127.0.0.1"},
        {"127.0.0.1", "203.0.113.9, junk, 10.0.0.1", "10.0.0.1"}, // nothing left of junk is believed
        {"127.0.0.1", "10.0.0.2, 10.0.0.1", "10.0.0.2"},          // only proxies: the farthest
    };
    for (const Case& c : cases)
        EXPECT_EQ(clientAddress(c.peer, c.forwardedFor, *trusted), c.client)
            << c.peer << " / " << c.forwardedFor;

    for (const char* wrong : {"10.0.0.0/33", "10.0.0/8", "host.example", "::1/129", "1.2.3.4/"})
        EXPECT_FALSE(AddressSet::parse({wrong}, error)) << wrong;
}

// A lane gives each client address only its share: one address with its requests waiting cannot
// keep another address out.
TEST(TransportLanes, OneAddressFillsOnlyItsShareOfALane)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> slowRead{0};
    ServerOptions options;
    options.ports = {0};
    options.threads = 1;
    options.trustedProxies = {"127.0.0.1"};
    options.lanes = {WorkLane{"slow", 1, 7, 2}};
    options.laneOf = [&](const Request& request) {
        ++slowRead;
        return request.path == "/slow" ? 0 : -1;
    };
    Server server(
        [&](const Request& request) {
            released.wait();
            return Response::page(request.peer);
        },
        options);
    ASSERT_EQ(server.start(), "");
    const unsigned short port = server.ports()[0];
    const auto from = [](const std::string& address) {
        return "GET /slow HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + address +
               "\r\nConnection: close\r\n\r\n";
    };
    const auto waitFor = [&](int wanted) {
        for (int i = 0; i < 500 && slowRead < wanted; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return slowRead >= wanted;
    };
    auto first = std::async(std::launch::async, [&] { return rawExchange(port, from("203.0.113.1")); });
    auto second = std::async(std::launch::async, [&] { return rawExchange(port, from("203.0.113.1")); });
    ASSERT_TRUE(waitFor(2));
    // The address's share is taken: its next request is busy at once, though the lane has room...
    const std::string refused = rawExchange(port, from("203.0.113.1"));
    EXPECT_EQ(statusOf(refused), 503);
    EXPECT_NE(refused.find("Retry-After"), std::string::npos);
    // ...which another address gets.
    auto other = std::async(std::launch::async, [&] { return rawExchange(port, from("198.51.100.2")); });
    ASSERT_TRUE(waitFor(4));
    release.set_value();
    EXPECT_EQ(statusOf(first.get()), 200);
    EXPECT_EQ(statusOf(second.get()), 200);
    EXPECT_EQ(statusOf(other.get()), 200);
    // The share is given back when the work is done.
    EXPECT_EQ(statusOf(rawExchange(port, from("203.0.113.1"))), 200);
}

// A request the server refuses on its header is answered before its body comes: nothing of the
// body is read or held.
TEST(TransportLimits, ARequestRefusedOnItsHeaderIsAnsweredWithoutItsBody)
{
    std::atomic<int> handled{0};
    ServerOptions options;
    options.ports = {0};
    options.largerBodies = {BodyAllowance{"x", "/", 1024 * 1024}};
    options.beforeBody = [](const Request& request) -> std::optional<Response> {
        if (request.header("Cookie").empty())
            return errorPage(401, "no session");
        return std::nullopt;
    };
    Server server(
        [&](const Request& request) {
            ++handled;
            return Response::page(std::to_string(request.body.size()));
        },
        options);
    ASSERT_EQ(server.start(), "");
    const unsigned short port = server.ports()[0];
    const std::string header =
        "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 600000\r\n";
    EXPECT_EQ(statusOf(rawExchange(port, header + "\r\n")), 401);
    EXPECT_EQ(handled, 0);
    // With what the check wants, the body is read as usual.
    const std::string answered = rawExchange(port, header + "Cookie: s=1\r\n\r\n" + std::string(600000, 'b'));
    EXPECT_EQ(statusOf(answered), 200);
    EXPECT_NE(answered.find("600000"), std::string::npos);
    EXPECT_EQ(handled, 1);
}

// However many addresses come, the connections held stay under one cap (set below the descriptor
// limit); beyond it a new connection is told so and closed.
TEST(TransportLimits, EveryoneTogetherHoldsNoMoreConnectionsThanTheGlobalCap)
{
    ServerOptions options;
    options.ports = {0};
    options.maxConnections = 3;
    options.maxConnectionsPerAddress = 0;
    Server server([](const Request&) { return Response::page("ok"); }, options);
    ASSERT_EQ(server.start(), "");
    const unsigned short port = server.ports()[0];
    std::vector<int> idle;
    for (int i = 0; i < 3; ++i)
        idle.push_back(connectTo(port));
    const std::string refused = rawExchange(port, get("x", "/"));
    EXPECT_EQ(statusOf(refused), 503);
    EXPECT_NE(refused.find(gbk("服务器的连接已满")), std::string::npos) << refused;
    for (int fd : idle)
        ::close(fd);
    // Once the server has seen them go, there is room again.
    int status = 0;
    for (int i = 0; i < 200 && status != 200; ++i)
        status = statusOf(rawExchange(port, get("x", "/")));
    EXPECT_EQ(status, 200);
}

// A shared body goes out whole (and a HEAD gets its length); every answer says how it is to be
// read and that it is not to be framed by other sites.
TEST(Transport, SharedBodiesGoOutWholeAndAnswersCarryTheirSafetyHeaders)
{
    const auto big = std::make_shared<const std::string>(300000, 'w');
    ServerOptions options;
    options.ports = {0};
    Server server(
        [&](const Request& request) {
            if (request.path == "/big")
                return Response::shared(big, "audio/wav");
            return Response::page("page");
        },
        options);
    ASSERT_EQ(server.start(), "");
    const unsigned short port = server.ports()[0];
    const std::string whole = rawExchange(port, get("x", "/big"));
    ASSERT_EQ(statusOf(whole), 200);
    EXPECT_NE(whole.find("Content-Length: 300000\r\n"), std::string::npos);
    EXPECT_EQ(whole.substr(whole.find("\r\n\r\n") + 4), *big);
    EXPECT_NE(whole.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos);
    const std::string head = rawExchange(port, "HEAD /big HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(head.find("Content-Length: 300000\r\n"), std::string::npos);
    EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "");
    const std::string page = rawExchange(port, get("x", "/page"));
    EXPECT_NE(page.find("Content-Security-Policy: frame-ancestors 'self'\r\n"), std::string::npos) << page;
}

// The header block byte for byte: status line, the transport's fields, the handler's in order, then
// Connection as the version and keep-alive ask and Content-Length last. A handler cannot set
// Connection or Content-Length, which only the transport knows.
TEST(Transport, HeaderBlocksAreExact)
{
    ServerOptions options;
    options.ports = {0};
    Server server(
        [](const Request& request) {
            if (request.path == "/missing")
                return Response::bytes("none", "text/plain; charset=gbk", 404);
            Response response = Response::page("hi");
            response.headers = {{"Set-Cookie", "a=b; HttpOnly"},
                                {"Connection", "upgrade"},
                                {"Content-Length", "99"},
                                {"Retry-After", "2"}};
            return response;
        },
        options);
    ASSERT_EQ(server.start(), "");
    const std::string page = "Server: kestrova-services\r\nContent-Type: text/html; charset=gbk\r\n"
                             "X-Content-Type-Options: nosniff\r\n"
                             "Content-Security-Policy: frame-ancestors 'self'\r\n"
                             "Set-Cookie: a=b; HttpOnly\r\nRetry-After: 2\r\n";
    const std::string missing = "Server: kestrova-services\r\nContent-Type: text/plain; charset=gbk\r\n"
                                "X-Content-Type-Options: nosniff\r\n";
    const struct
    {
        std::string request;
        std::string answer;
    } cases[] = {
        // Kept alive, then closed: the second answer says so.
        {"GET /p HTTP/1.1\r\nHost: x\r\n\r\nGET /p HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 200 OK\r\n" + page + "Content-Length: 2\r\n\r\nhi" + "HTTP/1.1 200 OK\r\n" + page +
             "Connection: close\r\nContent-Length: 2\r\n\r\nhi"},
        {"GET /p HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /p HTTP/1.0\r\n\r\n",
         "HTTP/1.0 200 OK\r\n" + page + "Connection: keep-alive\r\nContent-Length: 2\r\n\r\nhi" +
             "HTTP/1.0 200 OK\r\n" + page + "Content-Length: 2\r\n\r\nhi"},
        // A HEAD gets the length of the answer it does not get.
        {"HEAD /missing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 404 Not Found\r\n" + missing + "Connection: close\r\nContent-Length: 4\r\n\r\n"},
    };
    for (const auto& [request, answer] : cases)
        EXPECT_EQ(rawExchange(server.ports()[0], request), answer) << request;
}

// Connects with a small receive buffer, set before connecting so that the window the client
// offers stays small and the server's bytes wait on the server's side; -1 on failure.
int connectWithSmallWindow(unsigned short port)
{
    return connectTo(port, 4096);
}

// Whether the server reset the connection within the limit, seen without reading a byte (a
// close would only show behind the answer bytes the client never took).
bool resetWithoutReading(int fd, std::chrono::milliseconds limit)
{
    pollfd p{fd, POLLRDHUP, 0}; // errors and hang-ups are reported whatever is asked
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

// A client that sends request after request and never reads an answer gets no pile of answers
// made for it: its next request is read only while little of its answers waits unsent, and once
// nothing goes out for the stall time it is dropped with a reset, which throws the bytes away.
// Another client is answered all the while.
TEST(TransportLimits, AClientThatReadsNoAnswersGetsNoPileOfThemAndIsDropped)
{
    const auto large = std::make_shared<const std::string>(std::size_t{4} << 20, 'w');
    const std::string small(2048, 's');
    std::atomic<int> largeAnswers{0};
    std::atomic<int> smallAnswers{0};
    ServerOptions options;
    options.ports = {0};
    options.maxUnsentBytes = 16 * 1024;
    options.writeStallTimeout = std::chrono::milliseconds(300);
    Server server(
        [&](const Request& request) {
            if (request.path == "/large") {
                ++largeAnswers;
                return Response::shared(large, "audio/wav");
            }
            if (request.path == "/small") {
                ++smallAnswers;
                return Response::bytes(small, "text/plain");
            }
            return Response::page("other");
        },
        options);
    ASSERT_EQ(server.start(), "");
    const unsigned short port = server.ports()[0];

    struct Case
    {
        const char* target;
        std::atomic<int>& answers;
        // The most answers made: what fits the client's small window, the bytes the bound lets wait
        // unsent, one segment the kernel may take beyond it, and the one answer held. Without the
        // bound, well over a thousand of the small answers are made.
        int most;
    };
    const int answerBytes = static_cast<int>(small.size()) + 100;
    const Case cases[] = {
        {"/large", largeAnswers, 1},
        {"/small", smallAnswers, (16 * 1024 + 64 * 1024 + 16 * 1024) / answerBytes + 1},
    };
    for (const Case& c : cases) {
        const int fd = connectWithSmallWindow(port);
        ASSERT_GE(fd, 0);
        std::string pipelined;
        for (int i = 0; i < 3000; ++i)
            pipelined += "GET " + std::string(c.target) + " HTTP/1.1\r\nHost: x\r\n\r\n";
        // Sent from a thread of its own: once the server stops reading, the sending stops too.
        std::thread sender([fd, &pipelined] {
            std::size_t at = 0;
            while (at < pipelined.size()) {
                const ssize_t sent = ::send(fd, pipelined.data() + at, pipelined.size() - at, MSG_NOSIGNAL);
                if (sent <= 0)
                    return;
                at += static_cast<std::size_t>(sent);
            }
        });
        for (int i = 0; i < 2000 && c.answers == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::string other = rawExchange(port, get("x", "/other"));
        EXPECT_EQ(statusOf(other), 200) << c.target;
        EXPECT_TRUE(resetWithoutReading(fd, std::chrono::seconds(20))) << c.target;
        sender.join();
        ::close(fd);
        EXPECT_GE(c.answers, 1) << c.target;
        EXPECT_LE(c.answers, c.most) << c.target;
    }
}

// The stall time counts from the last byte that went out, so a slow reader that keeps reading
// gets the whole answer however long it takes; one that reads on but slower than the minimum
// rate is dropped before the end.
TEST(TransportLimits, ASlowReaderIsDroppedOnlyBelowTheMinimumRate)
{
    const auto body = std::make_shared<const std::string>(256 * 1024, 'w');
    struct Case
    {
        const char* what;
        std::chrono::milliseconds stall;
        std::size_t minRate;
        std::size_t readAtOnce;
        std::chrono::milliseconds pause;
        bool whole;
    };
    const Case cases[] = {
        // At most 8 KiB a read, a pause after each: some seconds in all, more than one stall time,
        // with bytes going out in each.
        {"steady", std::chrono::milliseconds(1000), 0, 8192, std::chrono::milliseconds(50), true},
        // 20 KiB a second against 64 KiB: progress in every stall time, the whole answer late.
        {"trickle", std::chrono::milliseconds(1000), 64 * 1024, 4096, std::chrono::milliseconds(200), false},
    };
    for (const Case& c : cases) {
        ServerOptions options;
        options.ports = {0};
        options.maxUnsentBytes = 16 * 1024;
        options.writeStallTimeout = c.stall;
        options.minWriteRate = c.minRate;
        Server server([&](const Request&) { return Response::shared(body, "audio/wav"); }, options);
        ASSERT_EQ(server.start(), "");
        const int fd = connectWithSmallWindow(server.ports()[0]);
        ASSERT_GE(fd, 0);
        const std::string request = get("x", "/");
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        std::string got;
        bool reset = false;
        std::vector<char> buffer(c.readAtOnce);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0)
                break;
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                reset = n < 0 && errno == ECONNRESET;
                break;
            }
            got.append(buffer.data(), static_cast<std::size_t>(n));
            std::this_thread::sleep_for(c.pause);
        }
        ::close(fd);
        const bool whole = got.size() > body->size() && got.ends_with(*body);
        EXPECT_EQ(whole, c.whole) << c.what << ": " << got.size() << " bytes";
        EXPECT_EQ(reset, !c.whole) << c.what;
    }
}

// The idle time bounds the wait for a request, not the work on it: a connection that sends
// nothing is closed when it is up, and a request that arrives in time is answered however long
// its handler runs beyond it in a lane, while the network thread is free to look at the clock.
TEST(TransportLimits, TheIdleTimeBoundsTheWaitForARequestNotItsAnswer)
{
    ServerOptions options;
    options.ports = {0};
    options.idleTimeout = std::chrono::seconds(1);
    options.lanes = {WorkLane{"slow", 1, 4, 4}};
    options.laneOf = [](const Request&) { return 0; };
    Server server(
        [](const Request&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            return Response::page("late");
        },
        options);
    ASSERT_EQ(server.start(), "");
    const struct
    {
        const char* what;
        bool sends;
    } cases[] = {{"silent", false}, {"slow handler", true}};
    for (const auto& c : cases) {
        const int fd = connectWithSmallWindow(server.ports()[0]);
        ASSERT_GE(fd, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (c.sends) {
            const std::string request = get("x", "/");
            ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(request.size()));
        }
        std::string got;
        bool closed = false;
        char buffer[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed = n == 0;
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        EXPECT_TRUE(closed) << c.what;
        if (c.sends) {
            EXPECT_EQ(statusOf(got), 200) << c.what;
            EXPECT_TRUE(got.ends_with("late")) << c.what << ": " << got;
        } else {
            EXPECT_EQ(got, "") << c.what;
        }
    }
}

} // namespace
} // namespace kestrova::test

// The community pages: chat posts exactly as the client sends them, the online-messages pages and
// the online count.
#include "StackFixture.h"

#include <gtest/gtest.h>
#include <net/HttpClient.h>
#include <text/TextOps.h>
#include <thread>
#include <vector>

namespace kestrova::test {
namespace {

using namespace kestrova::services;
using net::httpRequest;

const std::string kHost = "http://www.kestrova-community.com";

// Sends a chat post to a room's /ke<room>/lt/asp.asp with the body unescaped. The default sender
// ends in CRLF, and the tests expect the stored sender without it, for example demo[8-16-9:5:7].
std::string post(int room, const std::string& message, const std::string& sender = "demo[8-16-9:5:7]\r\n")
{
    return httpRequest(kHost + "/ke" + std::to_string(room) + "/lt/asp.asp", 1,
                       "id=" + message + "&us=" + sender);
}

// utf8 converts the served page so that the UTF-8 literals in these tests can be found in it.
std::string messagesPage(int room)
{
    return utf8(httpRequest(kHost + "/ke" + std::to_string(room) + "/sxqk/"));
}

TEST(Community, PostedLinesShowEscapedNewestFirstInTheirRoom)
{
    TestStack stack;
    post(1, "第一条");
    post(1, "<script>alert(1)</script>");
    post(4, "科目四的消息");

    // Room 1's page must hold the script text only in escaped form. The newer escaped line must
    // come before the older one (a smaller offset), and the sender and the textarea must be on the
    // page. Room 4's line must appear only on room 4's page.
    const std::string page = messagesPage(1);
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    const std::size_t escaped = page.find("&lt;script&gt;alert(1)&lt;/script&gt;");
    const std::size_t first = page.find("第一条");
    ASSERT_NE(escaped, std::string::npos);
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(escaped, first);
    EXPECT_NE(page.find("demo[8-16-9:5:7]"), std::string::npos);
    EXPECT_NE(page.find("id=\"textarea\""), std::string::npos);
    EXPECT_EQ(page.find("科目四的消息"), std::string::npos);
    EXPECT_NE(messagesPage(4).find("科目四的消息"), std::string::npos);
}

TEST(Community, TheMessageRunsToTheFirstSenderMark)
{
    TestStack stack;
    // The message has '=' and '&' of its own and is still stored whole, so the split falls at the
    // sender mark and not at the first '&'.
    post(1, "a=b&c=d");
    const auto lines = stack.store().recentChatLines(1, 0, 10);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "a=b&c=d");
    EXPECT_EQ(lines[0].sender, "demo[8-16-9:5:7]");
}

TEST(Community, RefusedPostsStoreNothing)
{
    TestStack stack;
    struct Case
    {
        const char* what;
        std::string body;
    };
    // Every body here must be refused. Two bodies go just past a limit: a message of 601
    // characters is one past the accepted 600, and a 5000-byte sender makes the whole body too
    // long. "\xff\xfe" is not valid UTF-8.
    const Case cases[] = {
        {"empty message", "id=&us=demo[1-1-1:1:1]\r\n"},
        {"no sender mark", "id=hello"},
        {"not a chat post", "text=hello&us=x"},
        {"invalid UTF-8", "id=\xff\xfe&us=x"},
        {"over-long message", "id=" + std::string(601, 'x') + "&us=x"},
        {"over-long body", "id=x&us=" + std::string(5000, 'y')},
    };
    for (const Case& c : cases) {
        const std::string answer = httpRequest(kHost + "/ke1/lt/asp.asp", 1, c.body);
        EXPECT_EQ(utf8(answer).find("发送成功"), std::string::npos) << c.what;
    }
    // This is checked after the loop: none of the six refused bodies left a line in room 1.
    EXPECT_TRUE(stack.store().recentChatLines(1, 0, 10).empty());
    // The limit itself is fine.
    EXPECT_NE(utf8(post(1, std::string(600, 'x'))).find("发送成功"), std::string::npos);
}

TEST(Community, ControlCharactersAreDroppedAndLineBreaksKept)
{
    TestStack stack;
    // The explicit length 13 keeps the embedded NUL, where a C-string constructor would stop. NUL,
    // \x01, tab, DEL and the two-byte U+0085 are dropped and CR LF survives, which gives
    // "abc\r\nd!".
    const std::string message("a\0b\x01\tc\x7f\r\nd\xc2\x85!", 13);
    // The literal is split after \x1b so that the following 'e' is not read into the hex escape.
    // The length 10 keeps the NUL, and "se\0nd\x1ber" must come out as "sender".
    EXPECT_NE(utf8(post(1, message,
                        std::string("se\0nd\x1b"
                                    "er\r\n",
                                    10)))
                  .find("发送成功"),
              std::string::npos);
    const auto lines = stack.store().recentChatLines(1, 0, 10);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "abc\r\nd!");
    EXPECT_EQ(lines[0].sender, "sender");
    // A message of nothing but control characters is empty.
    EXPECT_EQ(utf8(post(1, std::string("\0\x01", 2))).find("发送成功"), std::string::npos);
}

// Direction overrides, isolates and zero-width characters would make a line or a sender read
// otherwise than it is: they are dropped, visible text around them kept.
TEST(Community, InvisibleFormatCharactersAreDroppedFromTextAndSender)
{
    TestStack stack;
    // These are the right-to-left override, the left-to-right isolate and pop directional isolate,
    // the zero-width space and joiner, the byte order mark, the left-to-right mark, the Arabic
    // letter mark and the word joiner.
    const std::string rlo = "\u202e", lri = "\u2066", pdi = "\u2069", zwsp = "\u200b", zwj = "\u200d",
                      bom = "\ufeff", lrm = "\u200e", alm = "\u061c", wj = "\u2060";
    const std::string message =
        "pay " + rlo + "gpj.exe" + pdi + " now" + zwsp + zwj + bom + lrm + alm + wj + "!";
    ASSERT_NE(utf8(post(1, message, "ad" + lri + "min" + zwsp + "\r\n")).find("发送成功"), std::string::npos);
    const auto lines = stack.store().recentChatLines(1, 0, 10);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "pay gpj.exe now!");
    EXPECT_EQ(lines[0].sender, "admin");
    // Chinese text and the characters next to the ranges are kept.
    ASSERT_NE(utf8(post(1, "考试\u200a\u2010\u2070好")).find("发送成功"), std::string::npos);
    // U+200A hair space, U+2010 hyphen and U+2070 superscript zero must come back unchanged. A
    // limit of 1 reads just the newest line.
    EXPECT_EQ(stack.store().recentChatLines(1, 0, 1)[0].message, "考试\u200a\u2010\u2070好");
}

TEST(Community, ChatLinesAreKeptForTheRetentionPeriod)
{
    RouterOptions options = TestStack::defaultOptions();
    options.community.retention = std::chrono::hours(24 * 30);
    TestStack stack(options);
    const Millis now = stack.clock().now();
    stack.store().addChatLine(1, "old", "s", now - options.community.retention.count() - 1);
    stack.store().addChatLine(1, "recent", "s", now - options.community.retention.count() + 1000);
    stack.router().maintain();
    const auto lines = stack.store().recentChatLines(1, 0, 10);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "recent");

    // No retention: nothing is removed.
    options.community.retention = std::chrono::milliseconds(0);
    // This stack opens the same SQLite file with retention 0, so it sees the one line left above.
    // Advancing a year and running maintain must not remove it.
    StackSetup setup;
    setup.database = (stack.dir() / "stack.sqlite").string();
    TestStack keeping(options, setup);
    keeping.clock().advance(std::chrono::hours(24 * 365));
    keeping.router().maintain();
    EXPECT_EQ(keeping.store().recentChatLines(1, 0, 10).size(), 1u);
}

TEST(Community, PostsArePacedPerAddress)
{
    RouterOptions options = TestStack::defaultOptions();
    options.community.postsPerWindow = 3;
    StackSetup setup;
    // With the local address listed as a proxy, X-Forwarded-For decides which address a post
    // counts against. This lets one local client act as two addresses.
    setup.trustedProxies = {"127.0.0.1"};
    TestStack stack(options, setup);
    const auto postFrom = [](const std::string& address, int& status, std::string* headers = nullptr) {
        net::HttpOptions request;
        request.method = 1;
        request.postData = "id=hello&us=x";
        request.headers = "X-Forwarded-For: " + address + "\r\n";
        request.status = &status;
        request.responseHeaders = headers;
        return httpRequest(kHost + "/ke1/lt/asp.asp", request);
    };
    int status = 0;
    for (int i = 0; i < 3; ++i) {
        postFrom("203.0.113.9", status);
        EXPECT_EQ(status, 200) << i;
    }
    std::string headers;
    postFrom("203.0.113.9", status, &headers);
    EXPECT_EQ(status, 429);
    EXPECT_NE(text::findText(headers, "Retry-After: 60"), -1) << headers;
    postFrom("198.51.100.7", status);
    EXPECT_EQ(status, 200);
    stack.clock().advance(options.community.postWindow);
    postFrom("203.0.113.9", status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(stack.store().recentChatLines(1, 0, 10).size(), 5u);
}

TEST(Community, ConcurrentPostsAreAllStored)
{
    TestStack stack;
    std::vector<std::thread> senders;
    // Sixteen threads post to room 4 at the same time, and every post must be stored.
    for (int i = 0; i < 16; ++i)
        senders.emplace_back([i] { post(4, "line " + std::to_string(i)); });
    for (auto& sender : senders)
        sender.join();
    EXPECT_EQ(stack.store().recentChatLines(4, 0, 100).size(), 16u);
}

TEST(Community, ClearingShowsOnlyNewerLines)
{
    TestStack stack;
    post(1, "old line");
    const auto lines = stack.store().recentChatLines(1, 0, 1);
    ASSERT_EQ(lines.size(), 1u);
    const std::string page = messagesPage(1);
    // The clear element leads to the view of lines after the newest one shown.
    EXPECT_NE(page.find("?after=" + std::to_string(lines[0].id)), std::string::npos);
    post(1, "new line");
    // Passing the old line's id hides that line, while the line posted after it shows.
    const std::string cleared = utf8(httpRequest(kHost + "/ke1/sxqk/?after=" + std::to_string(lines[0].id)));
    EXPECT_EQ(cleared.find("old line"), std::string::npos);
    EXPECT_NE(cleared.find("new line"), std::string::npos);
}

TEST(Community, OnlineCountIsSessionsSeenInTheLastTenMinutes)
{
    TestStack stack;
    const auto count = [] {
        // Reads the text between the count span's opening tag and the next </span>.
        return text::textBetween(httpRequest(kHost + "/zxrs/"), "id=\"OnlineUser_count_span\">", "</span>");
    };
    EXPECT_EQ(count(), "0");
    auto& store = stack.store();
    ASSERT_TRUE(store.addUser({"u1", "h", "", "", "", false}));
    ASSERT_TRUE(store.addUser({"u2", "h", "", "", "", false}));
    ASSERT_TRUE(store.addUser({"u3", "h", "", "", "", false}));
    const auto user = store.findUser("u1");
    const Millis now = stack.clock().now();
    // The "recent" session was last seen 1 minute ago and counts. "idle" was seen 11 minutes ago
    // and falls outside the window, and "expired" ended 1 ms ago. The count is therefore 1, and
    // touching "idle" at now brings it to 2.
    store.createSession("recent", user->id, now - 60'000, now + 3'600'000);
    store.createSession("idle", store.findUser("u2")->id, now - 11 * 60'000, now + 3'600'000);
    store.createSession("expired", store.findUser("u3")->id, now - 1000, now - 1);
    EXPECT_EQ(count(), "1");
    store.touchSession("idle", now);
    EXPECT_EQ(count(), "2");
    // A user counts once however many sessions repeated logins made.
    store.createSession("recent-again", user->id, now, now + 3'600'000);
    EXPECT_EQ(count(), "2");
}

} // namespace
} // namespace kestrova::test

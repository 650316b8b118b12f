// The web study centre through HTTP on a stack in-process: the built files with their types,
// caching and policy, and no path out of their folder; the web login under the account service's
// rules and locks; POSTs refused without proof of the page's origin or without a session; records
// shared with the desktop's session; the phone log-in link used once, within two minutes, on any
// instance; the instructors' reads, refused to learners and logged.
#include "web/WebService.h"

#include "ScratchDatabase.h"
#include "StudyHttp.h"
#include "account/AccountService.h"
#include "app/Cli.h"
#include "app/Router.h"
#include "web/WebAddress.h"

#include <algorithm>
#include <ascii/Ascii.h>
#include <boost/beast/zlib/inflate_stream.hpp>
#include <deployment/DeploymentDefaults.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kestrova::test {
namespace {

using namespace kestrova::services;
using nlohmann::json;
namespace stack = kestrova::deployment::stack;

// The school's own name for the stack: a host no other service claims.
constexpr std::string_view kWebHost = "school.test";
constexpr std::string_view kOrigin = "http://school.test";
// The address the stack is told to put in phone links. newLink strips it off the front, keeping
// its final slash, so what is left is the path to request.
constexpr std::string_view kPublicUrl = "http://192.168.1.20:8460/";
constexpr std::string_view kStopDrawing =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 200\"><circle cx=\"100\" cy=\"100\" "
    "r=\"90\" fill=\"#c00\"/></svg>";

using Headers = std::vector<std::pair<std::string, std::string>>;

// One reply as the server sent it: the status, the headers in arrival order, and the body left
// raw. The body may still be gzipped, which is why gunzip is applied to it later.
struct WebReply
{
    int status = 0;
    // A vector rather than a map, so a header sent twice stays twice. This lets all() prove there
    // is exactly one Content-Security-Policy.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Returns the first header whose name matches without regard to case, or an empty string. An
    // absent header and an empty one look alike, and the tests rely on that when they compare
    // against "" to assert that a header is not there.
    std::string header(std::string_view name) const
    {
        for (const auto& [key, value] : headers)
            if (ascii::equalsIgnoringCase(key, name))
                return value;
        return {};
    }
    // Every value of the named header in order. It is used where a count matters, such as a single
    // policy per reply.
    std::vector<std::string> all(std::string_view name) const
    {
        std::vector<std::string> out;
        for (const auto& [key, value] : headers)
            if (ascii::equalsIgnoringCase(key, name))
                out.push_back(value);
        return out;
    }
    // The body is parsed with exceptions turned off. A body that is not JSON yields a discarded
    // value, so the test's comparison fails instead of the whole test throwing.
    json data() const { return json::parse(body, nullptr, false); }
    // The session token a Set-Cookie hands out, or empty.
    std::string session() const
    {
        // Only the first Set-Cookie is read. A reply that sets nothing, or sets some other cookie
        // first, gives an empty token.
        const std::string cookie = header("Set-Cookie");
        const std::string prefix = std::string(AccountService::kSessionCookie) + "=";
        if (!cookie.starts_with(prefix))
            return {};
        // The length is the offset of ';' less the prefix length. For a two-character prefix,
        // "s=abc; Path=/" has ';' at 5, giving 3 and the token "abc". With no ';', find returns
        // npos, the length becomes huge, and substr clamps it to the end of the string.
        return cookie.substr(prefix.size(), cookie.find(';') - prefix.size());
    }
};

// Builds the HTTP/1.1 request by hand instead of through a client library. Odd targets such as
// "%2e%2e", "//" or "%zz" therefore reach the server untouched, and any Host can be named.
// Connection: close asks the server to end the connection after this one reply.
WebReply exchange(unsigned short port, const std::string& method, const std::string& target,
                  const Headers& headers = {}, const std::string& body = {}, std::string_view host = kWebHost)
{
    std::string request =
        method + " " + target + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    // Only POSTs announce a length. A GET sends the empty default body, so nothing follows the
    // blank line.
    if (method == "POST")
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    const std::string raw = rawExchange(port, request);
    WebReply reply;
    reply.status = statusOf(raw);
    // The headers end at the first blank line. A reply without one comes back with only its
    // status, with no headers and an empty body.
    const std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos)
        return reply;
    std::istringstream lines(raw.substr(0, end));
    std::string line;
    // This first getline consumes the status line, which statusOf has already read.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        // getline splits on '\n' alone, so the '\r' of each CRLF is removed here. Otherwise it
        // would end up in the header values.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A line without a colon is skipped. The name is kept exactly as sent, and only the value
        // is trimmed, so the lookups above ignore case while the values compare exactly.
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
            reply.headers.emplace_back(line.substr(0, colon),
                                       std::string(ascii::trimmed(line.substr(colon + 1))));
    }
    // Everything after the four bytes of CRLF CRLF is the body, with any content encoding still in
    // place.
    reply.body = raw.substr(end + 4);
    return reply;
}

// more is taken by value, so the caller's list is not touched. The session cookie is appended
// after the caller's own headers.
Headers withSession(const std::string& token, Headers more = {})
{
    more.emplace_back("Cookie", std::string(AccountService::kSessionCookie) + "=" + token);
    return more;
}

// The Origin proof and the JSON type that a page's POST carries. The login refuses the same body
// with a text/plain type with 415, so both headers are needed.
const Headers kFromThePage{{"Origin", std::string(kOrigin)}, {"Content-Type", "application/json"}};

// With no token, the request carries no Cookie header at all rather than an empty session cookie.
Headers fromThePage(const std::string& token = {})
{
    return token.empty() ? kFromThePage : withSession(token, kFromThePage);
}

json loginBody(const std::string& name, const std::string& password)
{
    return {{"user", name}, {"password", password}};
}

// Every TEST_P of this fixture runs once per database backend, as listed in
// INSTANTIATE_TEST_SUITE_P at the end. Each run gets its own scratch database, files and stack.
class WebCentre : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        KESTROVA_NEED_DATABASE(m_database);
        // The app's folder gets an index, two assets with a hash in their names, a worker, a
        // manifest and an icon. It also gets a dotfile, a secret outside the folder, and a symlink
        // inside that points at that secret. These last three are what NoPathLeavesTheAppsFolder
        // expects to stay hidden.
        writeFile(m_files.path() / "web" / "index.html", "<!DOCTYPE html><title>学习中心</title>");
        writeFile(m_files.path() / "web" / "assets" / "app-1a2b3c.js", "console.log('app')");
        writeFile(m_files.path() / "web" / "assets" / "app-1a2b3c.css", "body{}");
        writeFile(m_files.path() / "web" / "sw.js", "self.addEventListener('fetch', () => {})");
        writeFile(m_files.path() / "web" / "manifest.webmanifest", "{}");
        writeFile(m_files.path() / "web" / "icon-192.png", "\x89PNG");
        writeFile(m_files.path() / "web" / ".env", "hidden");
        writeFile(m_files.path() / "secret.txt", "not for the web");
        std::filesystem::create_symlink(m_files.path() / "secret.txt", m_files.path() / "web" / "linked.txt");

        // The stack serves the folder just written and puts kPublicUrl in its links. It allows
        // three registrations per name, which is the limit the registration test runs into on its
        // fourth attempt.
        RouterOptions options = TestStack::defaultOptions();
        options.web.directory = m_files.path() / "web";
        options.web.publicUrl = std::string(kPublicUrl);
        options.account.registrationsPerName = 3;
        StackSetup setup;
        setup.database = m_database.location();
        m_stack = std::make_unique<TestStack>(options, setup);
        // The three accounts all use the password "secret1", and only tom is made an instructor. A
        // false result from createAccount is what these asserts take as success.
        for (const char* name : {"ann", "ben", "tom"})
            ASSERT_FALSE(
                createAccount(store(), {name, "secret1", "", "", ""}, false, false, HashCost::minimal()));
        ASSERT_TRUE(store().setInstructor("tom", true));
        // The bank is loaded last because it needs the stack's store.
        smallBank();
    }

    // Subject 1: 1 and 2 (signs, 2 a true/false one with a drawing), 3 (licence); subject 4: 1536.
    void smallBank()
    {
        // Indices below 1000 go to the first subject and 1536 to the fourth. Question 2 has four
        // empty options, answer "2" and a picture; the question endpoint reports it as true/false
        // with two fixed options. Question 3's topic gives subject one a second chapter next to
        // the signs.
        BankReplacement bank;
        bank.sources = {{"科目一", "d1"}, {"科目四", "d4"}};
        const auto question = [](int index, const char* topic) {
            Question q;
            q.index = index;
            q.subject = index < 1000 ? "科目一" : "科目四";
            q.text = "第" + std::to_string(index) + "题";
            q.options = {"甲", "乙", "丙", "丁"};
            q.answer = "3";
            q.explanation = "解释";
            q.topic = topic;
            return q;
        };
        bank.questions = {question(1, "signs"), question(2, "signs"), question(3, "licence"),
                          question(1536, "civility")};
        bank.questions[1].options = {"", "", "", ""};
        bank.questions[1].answer = "2";
        bank.questions[1].picture = "signs/stop.svg";
        // Each picture is a name, its SVG and its PNG. "signs/unused.svg" belongs to no question,
        // so its address must be refused.
        bank.pictures = {{"signs/stop.svg", std::string(kStopDrawing), "\x89PNG stop"},
                         {"signs/unused.svg", "<svg/>", "\x89PNG unused"}};
        store().replaceBank(bank, 1);
    }

    // Sends the request to this stack's port under kWebHost, the host the tests treat as the web
    // centre's own.
    WebReply call(const std::string& method, const std::string& target, const Headers& headers = {},
                  const std::string& body = {})
    {
        return exchange(stack().port(), method, target, headers, body);
    }
    // Returns an empty string when the login is refused, because a refusal sets no cookie. Tests
    // assert that it is non-empty before relying on it.
    std::string webLogin(const std::string& name, const std::string& password = "secret1")
    {
        return call("POST", "/web/login", fromThePage(), loginBody(name, password).dump()).session();
    }

    TestStack& stack() { return *m_stack; }
    Store& store() { return m_stack->store(); }

    // Members are destroyed in reverse order, so m_stack goes before m_files and m_database, which
    // it uses.
    ScratchDatabase m_database{GetParam()};
    TempDir m_files;
    std::unique_ptr<TestStack> m_stack;
};

TEST_P(WebCentre, TheAppsFilesComeWithTheirTypeCachingAndPolicy)
{
    struct Case
    {
        const char* path;
        int status;
        const char* type;
        const char* caching;
        const char* body; // nullptr: not checked
    };
    // Files with a hash in their names are cached for a year as immutable. The index, worker,
    // manifest and icon are marked no-cache so each load checks them again. A path with no
    // extension outside the assets, such as "/book", gets the index.
    const Case cases[] = {
        {"/", 200, "text/html; charset=utf-8", "no-cache", "<!DOCTYPE html><title>学习中心</title>"},
        {"/index.html", 200, "text/html; charset=utf-8", "no-cache", nullptr},
        {"/assets/app-1a2b3c.js", 200, "text/javascript; charset=utf-8",
         "public, max-age=31536000, immutable", "console.log('app')"},
        {"/assets/app-1a2b3c.css", 200, "text/css; charset=utf-8", "public, max-age=31536000, immutable",
         nullptr},
        {"/sw.js", 200, "text/javascript; charset=utf-8", "no-cache", nullptr},
        {"/manifest.webmanifest", 200, "application/manifest+json", "no-cache", nullptr},
        {"/icon-192.png", 200, "image/png", "no-cache", nullptr},
        // Navigations inside the app get the app.
        {"/book", 200, "text/html; charset=utf-8", "no-cache", "<!DOCTYPE html><title>学习中心</title>"},
        {"/exam/4/review", 200, "text/html; charset=utf-8", "no-cache", nullptr},
    };
    for (const Case& c : cases) {
        const WebReply reply = call("GET", c.path);
        EXPECT_EQ(reply.status, c.status) << c.path;
        EXPECT_EQ(reply.header("Content-Type"), c.type) << c.path;
        EXPECT_EQ(reply.header("Cache-Control"), c.caching) << c.path;
        if (c.body) {
            EXPECT_EQ(reply.body, c.body) << c.path;
        }
    }
    // A file that is not there, under the assets or with an extension, is not the app.
    for (const char* missing : {"/assets/app-000000.js", "/assets/chunk", "/missing.png", "/sw2.js"})
        EXPECT_EQ(call("GET", missing).status, 404) << missing;

    // Every answer of the host carries the policy, the API's and the refusals' too, and only it:
    // the transport's own policy for pages stays off this host's pages.
    for (const char* path : {"/", "/book", "/assets/app-1a2b3c.js", "/missing.png", "/web/me",
                             "/web/question?index=1", "/web/link/0123"}) {
        const WebReply reply = call("GET", path);
        const auto policies = reply.all("Content-Security-Policy");
        ASSERT_EQ(policies.size(), 1u) << path << ": " << reply.header("Content-Type");
        const std::string& ours = policies.front();
        EXPECT_TRUE(ours.starts_with("default-src 'self'; script-src 'self'; style-src 'self';")) << ours;
        EXPECT_NE(ours.find("img-src 'self' data: blob:"), std::string::npos) << ours;
        EXPECT_NE(ours.find("object-src 'none'"), std::string::npos) << ours;
        EXPECT_NE(ours.find("frame-ancestors 'none'"), std::string::npos) << ours;
        // The app's policy has no 'unsafe' source at all. The picture replies tested further down
        // use a different policy, which does allow inline styles.
        EXPECT_EQ(ours.find("unsafe"), std::string::npos) << path << ": " << ours;
        EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff") << path;
        EXPECT_EQ(reply.header("Referrer-Policy"), "same-origin") << path;
    }

    // The page and the service worker are asked again each time, cheaply.
    const WebReply worker = call("GET", "/sw.js");
    // Sending the tag back unchanged gives a 304 with no body. Once sw.js is rewritten, the same
    // tag no longer matches and the new content comes back with a 200.
    ASSERT_FALSE(worker.header("ETag").empty());
    const WebReply again = call("GET", "/sw.js", {{"If-None-Match", worker.header("ETag")}});
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
    writeFile(m_files.path() / "web" / "sw.js", "self.addEventListener('install', () => {})");
    const WebReply changed = call("GET", "/sw.js", {{"If-None-Match", worker.header("ETag")}});
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(changed.body, "self.addEventListener('install', () => {})");
}

// The gzip member's deflated data inflated, after its header and checked against its trailer's
// length; nullopt when it is not a whole gzip member.
std::optional<std::string> gunzip(const std::string& member)
{
    namespace zlib = boost::beast::zlib;
    // The shortest possible member is 18 bytes, a 10-byte header plus an 8-byte trailer. The first
    // three bytes must be the gzip magic and the deflate method. The header is taken to be exactly
    // 10 bytes, with none of its optional fields.
    if (member.size() < 18 || member.compare(0, 3, "\x1f\x8b\x08") != 0)
        return std::nullopt;
    zlib::inflate_stream stream;
    // The output buffer is 1 MiB. Output larger than that cannot reach end_of_stream and yields
    // nullopt.
    std::string out(1 << 20, '\0');
    zlib::z_params params;
    params.next_in = member.data() + 10;
    // The last 8 bytes, the trailer's CRC and length, are kept out of the inflater's input.
    params.avail_in = member.size() - 18;
    params.next_out = out.data();
    params.avail_out = out.size();
    boost::system::error_code error;
    stream.write(params, zlib::Flush::finish, error);
    // Only end_of_stream shows that the deflate data ended where it should. A truncated or
    // corrupted stream reports a different code.
    if (error != zlib::error::end_of_stream)
        return std::nullopt;
    out.resize(params.total_out);
    const auto byte = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(member[at]));
    };
    const std::size_t end = member.size();
    // The trailer's last four bytes hold the length, least significant byte first. For example,
    // the bytes 20 4E 00 00 read as 0x4E20, which is 20000.
    if ((byte(end - 4) | byte(end - 3) << 8 | byte(end - 2) << 16 | byte(end - 1) << 24) != out.size())
        return std::nullopt;
    return out;
}

TEST_P(WebCentre, LargeTextAnswersGoGzippedToBrowsersThatTakeIt)
{
    std::string script;
    // Appends numbered lines until the script reaches 20000 bytes. The text repeats enough that
    // gzip should bring it under a third of its size, as checked below.
    for (int i = 0; script.size() < 20000; ++i)
        script += "export const question" + std::to_string(i) + " = '第" + std::to_string(i) + "题';\n";
    writeFile(m_files.path() / "web" / "assets" / "big-4d5e6f.js", script);
    struct Case
    {
        const char* path;
        const char* acceptEncoding; // nullptr: none sent
        bool gzipped;
        bool varies;
    };
    // Encodings are matched regardless of case, q-values are honoured, and "gzip;q=0" counts as a
    // refusal. The large file carries "Vary: Accept-Encoding" whether or not it is compressed. The
    // short script and the PNG are sent as is, without Vary.
    const Case cases[] = {
        {"/assets/big-4d5e6f.js", "gzip, deflate, br", true, true},
        {"/assets/big-4d5e6f.js", "br;q=1.0, GZIP;q=0.5", true, true},
        {"/assets/big-4d5e6f.js", "gzip;q=0", false, true},
        {"/assets/big-4d5e6f.js", "deflate, br", false, true},
        {"/assets/big-4d5e6f.js", nullptr, false, true},
        {"/assets/big-4d5e6f.js", "gzip", true, true}, // the kept gzipped copy
        // Too short to gain, or not text.
        {"/assets/app-1a2b3c.js", "gzip", false, false},
        {"/icon-192.png", "gzip", false, false},
    };
    for (const Case& c : cases) {
        Headers headers;
        if (c.acceptEncoding)
            headers.emplace_back("Accept-Encoding", c.acceptEncoding);
        const WebReply reply = call("GET", c.path, headers);
        ASSERT_EQ(reply.status, 200) << c.path;
        EXPECT_EQ(reply.header("Vary") == "Accept-Encoding", c.varies) << c.path << " " << c.acceptEncoding;
        if (c.gzipped) {
            EXPECT_EQ(reply.header("Content-Encoding"), "gzip") << c.acceptEncoding;
            EXPECT_LT(reply.body.size(), script.size() / 3);
            EXPECT_EQ(gunzip(reply.body), script) << c.acceptEncoding;
        } else {
            EXPECT_EQ(reply.header("Content-Encoding"), "") << c.path << " " << c.acceptEncoding;
            if (std::string_view(c.path) == "/assets/big-4d5e6f.js") {
                EXPECT_EQ(reply.body, script);
            }
        }
    }
    // The API's answers too: the whole bank of a subject is the largest of them.
    BankReplacement bank;
    bank.sources = {{"科目一", "twenty"}};
    for (int index = 1; index <= 20; ++index) {
        Question q;
        q.index = index;
        q.subject = "科目一";
        q.text = "第" + std::to_string(index) + "题：驾驶机动车在道路上行驶，应当怎样做？";
        q.options = {"甲", "乙", "丙", "丁"};
        q.answer = "1";
        q.explanation = "解释";
        q.topic = "road-rules";
        bank.questions.push_back(q);
    }
    store().replaceBank(bank, 2);
    const WebReply plain = call("GET", "/web/bank?subject=1");
    const WebReply packed = call("GET", "/web/bank?subject=1", {{"Accept-Encoding", "gzip"}});
    ASSERT_GE(plain.body.size(), 1024u);
    EXPECT_EQ(packed.header("Content-Encoding"), "gzip");
    EXPECT_EQ(gunzip(packed.body), plain.body);
    EXPECT_EQ(packed.header("ETag"), plain.header("ETag"));
}

TEST_P(WebCentre, NoPathLeavesTheAppsFolder)
{
    // The attempts include encoded dots and slashes, backslashes, a dotfile, an explicit "./", the
    // symlink, an encoded NUL, doubled slashes and a bad escape. Each must give a 404, even the
    // two that name a real asset. No reply may contain the text of the secret or the dotfile.
    const char* attempts[] = {
        "/../secret.txt",
        "/%2e%2e/secret.txt",
        "/assets/..%2f..%2fsecret.txt",
        "/assets/%2e%2e/%2e%2e/secret.txt",
        "/a%5c..%5c..%5csecret.txt",
        "/.env",
        "/assets/./app-1a2b3c.js",
        "/linked.txt",
        "/%00/index.html",
        "//secret.txt",
        "/assets//app-1a2b3c.js",
        "/%zz",
    };
    for (const char* path : attempts) {
        const WebReply reply = call("GET", path);
        EXPECT_EQ(reply.status, 404) << path;
        EXPECT_EQ(reply.body.find("not for the web"), std::string::npos) << path;
        EXPECT_EQ(reply.body.find("hidden"), std::string::npos) << path;
    }
}

TEST_P(WebCentre, TheWebLoginSetsTheSessionCookieUnderTheAccountServicesRules)
{
    const WebReply in = call("POST", "/web/login", fromThePage(), loginBody("ann", "secret1").dump());
    ASSERT_EQ(in.status, 200) << in.body;
    EXPECT_EQ(in.data(), (json{{"name", "ann"}, {"instructor", false}}));
    const std::string cookie = in.header("Set-Cookie");
    // A Max-Age of 43200 seconds is twelve hours. Lax keeps the cookie on top-level links from
    // other sites but not on their POSTs.
    for (const char* part : {"; Path=/", "; HttpOnly", "; SameSite=Lax", "; Max-Age=43200"})
        EXPECT_NE(cookie.find(part), std::string::npos) << cookie;
    EXPECT_EQ(cookie.find("Secure"), std::string::npos) << cookie;
    EXPECT_EQ(call("GET", "/web/me", withSession(in.session())).data(),
              (json{{"name", "ann"}, {"instructor", false}}));

    // Behind TLS at nginx the cookie goes back over https only.
    Headers overTls = fromThePage();
    overTls.emplace_back("X-Forwarded-Proto", "https");
    // The https scheme here comes only from X-Forwarded-Proto. The connection itself is still
    // plain HTTP.
    EXPECT_NE(call("POST", "/web/login", overTls, loginBody("ben", "secret1").dump())
                  .header("Set-Cookie")
                  .find("; Secure"),
              std::string::npos);

    // Wrong passwords are counted with the desktop's: after three the name is locked from this
    // address for both, the right password too.
    for (int i = 0; i < 3; ++i) {
        const WebReply wrong = call("POST", "/web/login", fromThePage(), loginBody("ann", "wrong").dump());
        EXPECT_EQ(wrong.status, 403);
        EXPECT_EQ(wrong.data(), (json{{"error", "用户名或密码错误。"}}));
        EXPECT_TRUE(wrong.header("Set-Cookie").empty());
    }
    const WebReply locked = call("POST", "/web/login", fromThePage(), loginBody("ann", "secret1").dump());
    EXPECT_EQ(locked.status, 429);
    EXPECT_NE(locked.data()["error"].get<std::string>().find("该用户名登录失败次数过多"), std::string::npos);
    EXPECT_GE(std::stoi(locked.header("Retry-After")), 1);
    EXPECT_TRUE(studyLogin(stack(), "ann", "secret1").empty());
    // Another name is not locked.
    EXPECT_FALSE(webLogin("tom").empty());

    // A body missing the password, a JSON array and text that is not JSON are all refused with
    // 400.
    for (const std::string& bad :
         {std::string("{\"user\":\"ann\"}"), std::string("[1]"), std::string("nonsense")})
        EXPECT_EQ(call("POST", "/web/login", fromThePage(), bad).status, 400) << bad;
    // The origin is right here, but a text/plain body is refused with 415 before the login is
    // tried.
    EXPECT_EQ(call("POST", "/web/login", {{"Origin", std::string(kOrigin)}, {"Content-Type", "text/plain"}},
                   loginBody("ben", "secret1").dump())
                  .status,
              415);
    EXPECT_EQ(call("GET", "/web/login").status, 405);
}

TEST_P(WebCentre, RegistrationFollowsTheAccountServicesRules)
{
    const auto registration = [this](const std::string& name, const std::string& password) {
        return call("POST", "/web/register", fromThePage(),
                    json{{"user", name},
                         {"password", password},
                         {"question", "驾校？"},
                         {"answer", "城东"},
                         {"fullName", "王五"}}
                        .dump());
    };
    // A successful registration answers 201 with only the name, and the new account can log in
    // straight away.
    const WebReply made = registration("王五", "secret2");
    ASSERT_EQ(made.status, 201) << made.body;
    EXPECT_EQ(made.data(), (json{{"name", "王五"}}));
    EXPECT_FALSE(webLogin("王五", "secret2").empty());
    // The desktop finds the account and its recovery details.
    const auto user = store().findUser("王五");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->question, "驾校？");
    EXPECT_FALSE(user->answer.empty());

    // Refused registrations count towards the name's limit. The first success plus these two
    // conflicts make three attempts, so the fourth attempt, further down, gets 429.
    EXPECT_EQ(registration("王五", "secret3").status, 409);
    EXPECT_EQ(registration("王五", "secret3").status, 409);
    const WebReply shortPassword = registration("赵六", "12345");
    EXPECT_EQ(shortPassword.status, 400);
    EXPECT_NE(shortPassword.data()["error"].get<std::string>().find("密码太短"), std::string::npos);
    // "bad name" is refused with 400. The following call has no question, answer or full name, and
    // is refused with 400 as well.
    EXPECT_EQ(registration("bad name", "secret2").status, 400);
    EXPECT_EQ(call("POST", "/web/register", fromThePage(), loginBody("x", "secret2").dump()).status, 400);
    // The name's fourth registration in the window is throttled (three are allowed here).
    const WebReply throttled = registration("王五", "secret4");
    EXPECT_EQ(throttled.status, 429);
    EXPECT_FALSE(throttled.header("Retry-After").empty());
}

TEST_P(WebCentre, PostsNeedTheirPagesOriginAndASession)
{
    const std::string ann = webLogin("ann");
    ASSERT_FALSE(ann.empty());
    // A batch with the single answer record "k1". It is sent once for each accepted case, which is
    // why the book later holds one question.
    const std::string batch = json{{"records", {answerRecord("k1", 1, 1000, false)}}}.dump();

    struct Case
    {
        const char* what;
        Headers proof;
        bool accepted;
    };
    // Only an Origin equal to the page's, or "same-origin" from Sec-Fetch-Site, gets through. The
    // comparison ignores case in the scheme and host and accepts either http or https. A name that
    // merely starts with the host, an origin with a path, "null" and "same-site" are all refused.
    const Case cases[] = {
        {"no proof", {}, false},
        {"another site", {{"Origin", "http://evil.test"}}, false},
        {"a longer name", {{"Origin", "http://school.test.evil.test"}}, false},
        {"a sandboxed page", {{"Origin", "null"}}, false},
        {"the browser says cross-site", {{"Sec-Fetch-Site", "cross-site"}}, false},
        {"the browser says same-site", {{"Sec-Fetch-Site", "same-site"}}, false},
        {"a path in the origin", {{"Origin", "http://school.test/evil"}}, false},
        {"the browser says same-origin", {{"Sec-Fetch-Site", "same-origin"}}, true},
        {"the page's origin", {{"Origin", "http://school.test"}}, true},
        {"the page's origin in capitals", {{"Origin", "HTTP://School.Test"}}, true},
        {"over TLS", {{"Origin", "https://school.test"}}, true},
    };
    for (const Case& c : cases) {
        Headers headers = withSession(ann, c.proof);
        headers.emplace_back("Content-Type", "application/json");
        // Both POST routes are tried under each proof, and a refusal gives the same 403 body. The
        // logout is sent only with the refused proofs.
        for (const char* path : {"/study/records", "/web/logout"}) {
            if (std::string_view(path) == "/web/logout" && c.accepted)
                continue; // would end the session the other cases use
            const WebReply reply = call("POST", path, headers, batch);
            EXPECT_EQ(reply.status, c.accepted ? 200 : 403) << c.what << " " << path << " " << reply.body;
            if (!c.accepted) {
                EXPECT_EQ(reply.data(), (json{{"error", "请求来源不明，已拒绝。"}})) << c.what;
            }
        }
    }
    // Only the accepted posts were stored, each key once.
    const json book = call("GET", "/study/book?subject=1", withSession(ann)).data();
    ASSERT_EQ(book["questions"].size(), 1u) << book;
    EXPECT_EQ(call("GET", "/study/exams", withSession(ann)).status, 200);

    // A port in the Host header must match the origin's (its scheme's default when it names none).
    const auto onPort = [this, &ann](std::string_view host, const std::string& origin) {
        return exchange(stack().port(), "POST", "/study/records",
                        withSession(ann, {{"Origin", origin}, {"Content-Type", "application/json"}}),
                        json{{"records", json::array()}}.dump(), host)
            .status;
    };
    EXPECT_EQ(onPort("192.168.1.20:8460", "http://192.168.1.20:8460"), 200);
    EXPECT_EQ(onPort("192.168.1.20:8460", "http://192.168.1.20:8461"), 403);
    EXPECT_EQ(onPort("192.168.1.20:8460", "http://192.168.1.20"), 403);
    EXPECT_EQ(onPort("192.168.1.20:80", "http://192.168.1.20"), 200);
    EXPECT_EQ(onPort("[fd00::5]:8460", "http://[fd00::5]:8460"), 200);
    EXPECT_EQ(onPort("[fd00::5]:8460", "http://[fd00::6]:8460"), 403);

    // With the page's origin but no session: the study service's own refusal.
    EXPECT_EQ(call("POST", "/study/records", fromThePage(), batch).status, 401);
    EXPECT_EQ(call("POST", "/study/records", fromThePage("0123456789abcdef0123456789abcdef"), batch).status,
              401);
    EXPECT_EQ(call("GET", "/web/me").status, 401);

    // Logging out ends the session on every host.
    const WebReply out = call("POST", "/web/logout", fromThePage(ann), "{}");
    EXPECT_EQ(out.status, 200);
    EXPECT_NE(out.header("Set-Cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(call("GET", "/web/me", withSession(ann)).status, 401);
    EXPECT_EQ(studyGet(stack(), ann, "/study/book?subject=1").status, 401);
}

TEST_P(WebCentre, ThePhoneAndTheDesktopShareOneRecord)
{
    const std::string desktop = studyLogin(stack(), "ann", "secret1");
    const std::string phone = webLogin("ann");
    ASSERT_FALSE(desktop.empty());
    ASSERT_FALSE(phone.empty());

    // The phone posts one record and the desktop posts another, both as ann. "stored" counts what
    // this post newly saved.
    const WebReply posted = call("POST", "/study/records", fromThePage(phone),
                                 json{{"records", {answerRecord("phone-1", 2, 1000, false)}}}.dump());
    ASSERT_EQ(posted.status, 200) << posted.body;
    EXPECT_EQ(posted.data()["stored"], 1);
    ASSERT_EQ(studyPost(stack(), desktop, json::array({answerRecord("desk-1", 3, 2000, false)})).status, 200);

    // Each sees both answers in the one book; the phone's copy of a key sent again counts once.
    const json onDesktop = studyGet(stack(), desktop, "/study/book?subject=1").body;
    const json onPhone = call("GET", "/study/book?subject=1", withSession(phone)).data();
    ASSERT_EQ(onDesktop["questions"].size(), 2u) << onDesktop;
    // The two books must match exactly, whichever session asks.
    EXPECT_EQ(onPhone, onDesktop);
    // A key the desktop already sent comes back as one duplicate when the phone sends it, and is
    // not stored again.
    const WebReply resent = call("POST", "/study/records", fromThePage(phone),
                                 json{{"records", {answerRecord("desk-1", 3, 2000, false)}}}.dump());
    EXPECT_EQ(resent.data()["duplicates"], 1);
    // Another learner's session sees none of it.
    EXPECT_TRUE(
        call("GET", "/study/book?subject=1", withSession(webLogin("ben"))).data()["questions"].empty());
}

TEST_P(WebCentre, APhoneLinkLogsInOnceWithinTwoMinutes)
{
    const std::string desktop = studyLogin(stack(), "ann", "secret1");
    ASSERT_FALSE(desktop.empty());
    const auto newLink = [&] {
        const StudyReply reply = studyCall(stack(), "POST", "/study/phone-link", desktop);
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.body["expiresIn"], 120);
        const std::string url = reply.body["url"].get<std::string>();
        EXPECT_TRUE(url.starts_with(std::string(kPublicUrl) + "web/link/")) << url;
        return url.substr(kPublicUrl.size() - 1); // the path
    };

    const std::string path = newLink();
    // Using a link redirects to "/" with a 303 and sets an HttpOnly cookie for the link's owner.
    const WebReply used = call("GET", path);
    ASSERT_EQ(used.status, 303) << used.body;
    EXPECT_EQ(used.header("Location"), "/");
    EXPECT_NE(used.header("Set-Cookie").find("; HttpOnly"), std::string::npos);
    EXPECT_EQ(call("GET", "/web/me", withSession(used.session())).data()["name"], "ann");
    // The phone's session is a session of its own: the desktop's goes on.
    EXPECT_NE(used.session(), desktop);
    EXPECT_EQ(studyGet(stack(), desktop, "/study/book?subject=1").status, 200);

    // A second use gets 410 and no cookie.
    const WebReply second = call("GET", path);
    EXPECT_EQ(second.status, 410);
    EXPECT_TRUE(second.header("Set-Cookie").empty());
    EXPECT_NE(second.body.find("这个登录链接已经用过或已过期"), std::string::npos);

    // Two minutes on, a link is gone; a moment before, it still works.
    const std::string late = newLink();
    const std::string justInTime = newLink();
    stack().clock().advance(std::chrono::milliseconds(119'999));
    EXPECT_EQ(call("GET", justInTime).status, 303);
    stack().clock().advance(std::chrono::milliseconds(1));
    EXPECT_EQ(call("GET", late).status, 410);

    // Unknown, short and empty tokens get the same 410 as a used link, so the reply does not tell
    // them apart.
    for (const char* forged : {"/web/link/0123456789abcdef0123456789abcdef", "/web/link/short", "/web/link/"})
        EXPECT_EQ(call("GET", forged).status, 410) << forged;
    // Only a logged-in desktop gets a link, and only by POST.
    EXPECT_EQ(studyCall(stack(), "POST", "/study/phone-link", "").status, 401);
    EXPECT_EQ(studyCall(stack(), "GET", "/study/phone-link", desktop).status, 405);

    // A user makes at most thirty links in ten minutes (three made above); another user is not held up.
    for (int i = 3; i < 30; ++i)
        ASSERT_EQ(studyCall(stack(), "POST", "/study/phone-link", desktop).status, 200) << i;
    const StudyReply tooMany = studyCall(stack(), "POST", "/study/phone-link", desktop);
    EXPECT_EQ(tooMany.status, 429);
    EXPECT_EQ(studyCall(stack(), "POST", "/study/phone-link", studyLogin(stack(), "ben", "secret1")).status,
              200);
    stack().clock().advance(std::chrono::minutes(10));
    EXPECT_EQ(studyCall(stack(), "POST", "/study/phone-link", desktop).status, 200);
}

TEST_P(WebCentre, ALinkMadeAtOneInstanceWorksAtAnother)
{
    // A second stack is opened on the same database location, with default options.
    StackSetup setup;
    setup.database = m_database.location();
    setup.pointClientHere = false;
    TestStack other(TestStack::defaultOptions(), setup);
    const std::string desktop = studyLogin(stack(), "ann", "secret1");
    const StudyReply link = studyCall(stack(), "POST", "/study/phone-link", desktop);
    ASSERT_EQ(link.status, 200);
    const std::string url = link.body["url"].get<std::string>();
    // The path is cut at "/web/link/", so the URL's host part plays no role.
    const std::string path = url.substr(url.find("/web/link/"));
    // The link is used at the other stack. The original stack then reports it as used, because
    // both stacks open the same database.
    EXPECT_EQ(exchange(other.port(), "GET", path).status, 303);
    EXPECT_EQ(call("GET", path).status, 410);
}

TEST_P(WebCentre, InstructorsReadEveryLearnersProgressAndEachReadIsLogged)
{
    const std::string ann = webLogin("ann");
    const std::string tom = webLogin("tom");
    ASSERT_FALSE(ann.empty());
    ASSERT_FALSE(tom.empty());
    EXPECT_EQ(call("GET", "/web/me", withSession(tom)).data()["instructor"], true);

    // The lastActivity asserted below equals this clock reading, not the 1000–4000 written in the
    // records.
    const Millis when = stack().clock().now();
    // The asserted counts follow from these records: three answers on questions 1 and 2, one of
    // them correct, and one passed mock exam scoring 95 on subject one.
    ASSERT_EQ(call("POST", "/study/records", fromThePage(ann),
                   json{{"records",
                         {answerRecord("a1", 1, 1000, true),
                          answerRecord("a2", 2, 2000, false),
                          answerRecord("a3", 2, 3000, false),
                          {{"key", "e1"},
                           {"kind", "exam"},
                           {"subject", 1},
                           {"time", 4000},
                           {"score", 95},
                           {"passed", true},
                           {"seconds", 1500},
                           {"mock", true}}}}}
                       .dump())
                  .status,
              200);

    // A learner gets 403 and a request with no session gets 401. Neither of these refused requests
    // is logged, as the empty list of reads just after shows.
    for (const char* page :
         {"/web/instructor/learners", "/web/instructor/learner?name=ben", "/web/instructor/learners.csv"}) {
        EXPECT_EQ(call("GET", page, withSession(ann)).status, 403) << page;
        EXPECT_EQ(call("GET", page).status, 401) << page;
    }
    EXPECT_TRUE(store().instructorReads(10).empty());

    const WebReply list = call("GET", "/web/instructor/learners", withSession(tom));
    ASSERT_EQ(list.status, 200) << list.body;
    const json learners = list.data()["learners"];
    // The list is ann then ben. Tom is left out because he is an instructor.
    ASSERT_EQ(learners.size(), 2u) << learners; // ann and ben; tom is an instructor
    EXPECT_EQ(learners[0]["name"], "ann");
    EXPECT_EQ(learners[0]["lastActivity"], when);
    const json one = learners[0]["subjects"]["1"];
    // Subject one has 3 questions in the bank, 2 of which were answered. There were 3 answers with
    // 1 correct, so the accuracy is 1/3. Both questions answered belong to "signs", which makes it
    // the weakest topic.
    EXPECT_EQ(one["questions"], 3);
    EXPECT_EQ(one["done"], 2);
    EXPECT_EQ(one["answers"], 3);
    EXPECT_EQ(one["correct"], 1);
    EXPECT_NEAR(one["accuracy"].get<double>(), 1.0 / 3, 1e-9);
    EXPECT_EQ(one["exams"], 1);
    EXPECT_EQ(one["bestExamScore"], 95);
    EXPECT_EQ(one["weakest"][0]["topic"], "signs");
    EXPECT_EQ(one["weakest"][0]["title"], "交通标志");
    EXPECT_TRUE(one.contains("readiness"));
    // The list gives a readiness figure but no chapters. The chapters appear only in the single
    // learner's reply, which is checked below.
    EXPECT_FALSE(one.contains("chapters"));
    EXPECT_EQ(learners[0]["subjects"]["4"]["done"], 0);
    // With nothing done in subject four, its accuracy is null rather than 0.
    EXPECT_TRUE(learners[0]["subjects"]["4"]["accuracy"].is_null());
    EXPECT_EQ(learners[1]["name"], "ben");
    EXPECT_TRUE(learners[1]["lastActivity"].is_null());

    const json ann1 =
        call("GET", "/web/instructor/learner?name=ann", withSession(tom)).data()["subjects"]["1"];
    ASSERT_EQ(ann1["examList"].size(), 1u);
    EXPECT_EQ(ann1["examList"][0]["mock"], true);
    // The two chapters are the bank's two topics in subject one, including the one ann never
    // answered.
    EXPECT_EQ(ann1["chapters"].size(), 2u) << ann1;
    // Tom is refused with 404 because he is an instructor, not a learner, the same as an unknown
    // name.
    EXPECT_EQ(call("GET", "/web/instructor/learner?name=tom", withSession(tom)).status, 404);
    EXPECT_EQ(call("GET", "/web/instructor/learner?name=nobody", withSession(tom)).status, 404);

    const WebReply csv = call("GET", "/web/instructor/learners.csv", withSession(tom));
    ASSERT_EQ(csv.status, 200);
    EXPECT_EQ(csv.header("Content-Type"), "text/csv; charset=utf-8");
    // The CSV starts with the UTF-8 byte-order mark and puts CRLF between rows.
    EXPECT_TRUE(csv.body.starts_with("\xEF\xBB\xBF姓名,最近学习,科目一已做,科目一正确率")) << csv.body;
    EXPECT_NE(csv.body.find("\r\nann,"), std::string::npos) << csv.body;
    // The fields here are done/questions as "2/3", the accuracy rounded to "33%", the number of
    // exams 1 and the best score 95.
    EXPECT_NE(csv.body.find(",2/3,33%,1,95,"), std::string::npos) << csv.body;

    // Newest first: every read the instructor made, and none of the learner's refused ones.
    const auto reads = store().instructorReads(10);
    // Five reads were logged: the list, the learners ann, tom and nobody, and the CSV. The two 404
    // lookups count too, at positions 1 and 2 with the newest first.
    ASSERT_EQ(reads.size(), 5u);
    for (const InstructorRead& read : reads)
        EXPECT_EQ(read.instructor, "tom");
    EXPECT_EQ(reads[0].what, "learners.csv");
    EXPECT_EQ(reads[3].what, "learner ann");
    EXPECT_EQ(reads[4].what, "learners");
}

TEST_P(WebCentre, QuestionsAndPicturesComeFromTheBankInTheStore)
{
    // With no subject given, index 1 is taken from subject one. The chapter is the title of the
    // question's topic.
    const json single = call("GET", "/web/question?index=1").data();
    EXPECT_EQ(single["kind"], "single");
    EXPECT_EQ(single["kindName"], "单选");
    EXPECT_EQ(single["options"], (json{"甲", "乙", "丙", "丁"}));
    EXPECT_EQ(single["answer"], "3");
    EXPECT_EQ(single["chapter"], "交通标志");
    EXPECT_TRUE(single["picture"].is_null());

    const json judged = call("GET", "/web/question?subject=1&index=2").data();
    EXPECT_EQ(judged["kind"], "truefalse");
    EXPECT_EQ(judged["kindName"], "判断");
    // A true/false question gets two fixed options in place of its four empty ones.
    EXPECT_EQ(judged["options"], (json{"正确", "错误"}));
    EXPECT_EQ(judged["clip"], false);
    // A drawing comes as its SVG, with a policy of its own that lets it run and load nothing.
    const std::string picture = judged["picture"].get<std::string>();
    const std::string version = std::to_string(store().bankVersion());
    // The picture's address carries the bank version as "v". A new import therefore changes the
    // address, which lets the reply be cached as immutable.
    EXPECT_EQ(picture, "/web/picture/signs/stop.svg?v=" + version);
    const WebReply svg = call("GET", picture);
    EXPECT_EQ(svg.status, 200);
    EXPECT_EQ(svg.header("Content-Type"), "image/svg+xml");
    EXPECT_EQ(svg.body, kStopDrawing);
    EXPECT_EQ(svg.header("Cache-Control"), "public, max-age=31536000, immutable");
    // The SVG gets a single policy of its own that loads nothing and sandboxes the drawing.
    EXPECT_EQ(svg.all("Content-Security-Policy"),
              (std::vector<std::string>{"default-src 'none'; style-src 'unsafe-inline'; sandbox"}));
    EXPECT_EQ(svg.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(call("GET", "/web/bank?subject=1").data()["questions"][1]["picture"], picture);
    // The PNG drawn at import stays for clients that want one.
    const WebReply png = call("GET", "/web/picture/signs/stop.png?v=" + version);
    EXPECT_EQ(png.status, 200);
    EXPECT_EQ(png.header("Content-Type"), "image/png");
    EXPECT_EQ(png.body, "\x89PNG stop");
    EXPECT_EQ(png.header("Cache-Control"), "public, max-age=31536000, immutable");
    // Only the questions' own drawings, by their exact names.
    for (const char* refused :
         {"/web/picture/signs/none.svg", "/web/picture/signs/unused.svg", "/web/picture/../signs/stop.svg",
          "/web/picture/signs/../signs/stop.svg", "/web/picture/signs/%2e%2e/signs/stop.svg",
          "/web/picture/signs%2fstop.svg", "/web/picture/signs/stop.SVG", "/web/picture//signs/stop.svg",
          "/web/picture/../../services/bank/pictures/signs/stop.svg", "/web/picture/signs/stop.svg/"}) {
        const WebReply reply = call("GET", refused);
        EXPECT_EQ(reply.status, 404) << refused;
        EXPECT_NE(reply.header("Content-Type"), "image/svg+xml") << refused;
    }

    // An index missing from the subject gets 404. A negative index is a bad request and gets 400.
    EXPECT_EQ(call("GET", "/web/question?subject=4&index=2").status, 404);
    EXPECT_EQ(call("GET", "/web/question?index=9").status, 404);
    EXPECT_EQ(call("GET", "/web/question?index=-1").status, 400);
    EXPECT_EQ(call("GET", "/web/picture/signs/none.png").status, 404);
    EXPECT_EQ(call("GET", "/web/picture/../signs/stop.png").status, 404);

    const WebReply four = call("GET", "/web/bank?subject=4");
    ASSERT_EQ(four.status, 200);
    ASSERT_EQ(four.data()["questions"].size(), 1u);
    EXPECT_EQ(four.data()["questions"][0]["index"], 1536);
    // The bank's ETag follows the bank version. The same tag gets 304 until smallBank imports
    // again, after which it gets 200. Only subjects 1 and 4 exist, so subject=2 gets 400.
    EXPECT_EQ(call("GET", "/web/bank?subject=4", {{"If-None-Match", four.header("ETag")}}).status, 304);
    // A new import changes the version.
    smallBank();
    EXPECT_EQ(call("GET", "/web/bank?subject=4", {{"If-None-Match", four.header("ETag")}}).status, 200);
    EXPECT_EQ(call("GET", "/web/bank?subject=2").status, 400);

    // This stack runs without the synthesiser.
    EXPECT_EQ(call("GET", "/web/speech?text=%E4%BD%A0%E5%A5%BD").status, 503);
    EXPECT_EQ(call("GET", "/web/nothing").status, 404);
}

// The test names come from backendName, so each run is labelled with its backend.
INSTANTIATE_TEST_SUITE_P(Backends, WebCentre, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& testCase) { return backendName(testCase.param); });

TEST(WebRouting, TheWebHostsRequestsRunInTheLanesOfTheirKind)
{
    // laneOf is given only the method, host and path. It returns a StackLane as an int, or -1 when
    // the request belongs to no lane.
    const auto lane = [](std::string method, std::string host, std::string path) {
        Request r;
        r.method = std::move(method);
        r.host = std::move(host);
        r.path = std::move(path);
        return laneOf(r);
    };
    EXPECT_EQ(lane("POST", "school.test", "/web/login"), static_cast<int>(StackLane::Accounts));
    EXPECT_EQ(lane("POST", "192.168.1.20", "/web/register"), static_cast<int>(StackLane::Accounts));
    EXPECT_EQ(lane("POST", "school.test", "/study/records"), static_cast<int>(StackLane::Writes));
    EXPECT_EQ(lane("GET", "school.test", "/study/book"), static_cast<int>(StackLane::StudyReads));
    EXPECT_EQ(lane("GET", "school.test", "/web/instructor/learners"),
              static_cast<int>(StackLane::StudyReads));
    EXPECT_EQ(lane("GET", "school.test", "/web/speech"), static_cast<int>(StackLane::Speech));
    // Using a phone link is routed as a write, while static files and question reads get -1.
    EXPECT_EQ(lane("GET", "school.test", "/web/link/abc"), static_cast<int>(StackLane::Writes));
    EXPECT_EQ(lane("GET", "school.test", "/"), -1);
    EXPECT_EQ(lane("GET", "school.test", "/web/question"), -1);
    // The phone-link POST also runs as a write when it comes through the account host.
    EXPECT_EQ(lane("POST", std::string(stack::kAccountHost), "/study/phone-link"),
              static_cast<int>(StackLane::Writes));
}

TEST(WebAddress, TheLinksAddressFollowsWhereTheStackListens)
{
    // These lambdas stand in for the lookup of the machine's LAN address: one finds an address and
    // one finds none.
    const auto lan = [] { return std::optional<std::string>("192.168.1.20"); };
    const auto none = [] { return std::optional<std::string>(); };
    EXPECT_EQ(defaultPublicUrl("0.0.0.0", 8460, lan), "http://192.168.1.20:8460/");
    EXPECT_EQ(defaultPublicUrl("0.0.0.0", 8460, none), "http://127.0.0.1:8460/");
    EXPECT_EQ(defaultPublicUrl("127.0.0.1", 8460, lan), "http://127.0.0.1:8460/");
    EXPECT_EQ(defaultPublicUrl("10.0.0.11", 80, lan), "http://10.0.0.11/");
    EXPECT_EQ(defaultPublicUrl("fd00::5", 8460, lan), "http://[fd00::5]:8460/");
}

TEST(WebCli, InstructorsAreNamedOnTheCommandLine)
{
    TempDir dir;
    const std::string db = (dir.path() / "stack.sqlite").string();
    // Every command gets "--db" with the same file appended, and returns its exit status with
    // stdout and stderr joined.
    const auto run = [&](std::vector<std::string> args) {
        std::ostringstream out, err;
        std::istringstream in;
        args.push_back("--db");
        args.push_back(db);
        const int status = runCli(args, out, err, in);
        return std::pair{status, out.str() + err.str()};
    };
    ASSERT_EQ(run({"user", "add", "tom", "--password", "secret1"}).first, 0);
    EXPECT_EQ(run({"user", "instructor", "tom", "on"}),
              (std::pair{0, std::string("user tom: instructor on\n")}));
    // An unknown user gives exit status 1 and a value other than on or off gives 2. Adding a user
    // named "instructor" works, so the subcommand's name does not clash with user names.
    EXPECT_EQ(run({"user", "instructor", "nobody", "on"}).first, 1);
    EXPECT_EQ(run({"user", "instructor", "tom", "maybe"}).first, 2);
    // A user may be called "instructor".
    EXPECT_EQ(run({"user", "add", "instructor", "--password", "secret1"}).first, 0);

    std::string error;
    // The store is opened after the first commands. The final "off" still shows through it, so
    // isInstructor reflects a change made after the store was opened.
    const auto store = openStore(db, 1, error);
    ASSERT_TRUE(store) << error;
    EXPECT_TRUE(store->isInstructor(store->findUser("tom")->id));
    EXPECT_FALSE(store->isInstructor(store->findUser("instructor")->id));
    EXPECT_EQ(run({"user", "instructor", "tom", "off"}).first, 0);
    EXPECT_FALSE(store->isInstructor(store->findUser("tom")->id));
}

} // namespace
} // namespace kestrova::test

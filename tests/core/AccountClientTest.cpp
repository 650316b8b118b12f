// The account requests and verdicts over a scripted exchange: exact addresses and bodies, the
// markers, and the delivery problems (no service, time-out, empty answer, busy server).
#include <core/AccountClient.h>
#include <deque>
#include <gtest/gtest.h>
#include <net/HttpClient.h>

namespace kestrova::core {
namespace {

struct Sent
{
    std::string url;
    bool post = false;
    Text body;
};

// Answers from a script, in order, and records what was sent.
class ScriptedService
{
public:
    std::deque<WebAnswer> answers;
    std::vector<Sent> sent;

    WebExchange exchange()
    {
        return [this](const std::string& url, bool post, const Text& body) {
            sent.push_back({url, post, body});
            if (answers.empty())
                return WebAnswer{};
            WebAnswer next = answers.front();
            answers.pop_front();
            return next;
        };
    }
};

const std::string kRoot = "http://account.kestrova.test/kestrova";

WebAnswer ok(const Text& body)
{
    return {body, 200};
}

Text noticePage(const Text& value)
{
    return "<td style=\"word-wrap: break-word\"><br>\r\n" + value + "    <br></td></tr>";
}

TEST(AccountClientTest, DeliveryProblemsAreNeverAnAnswer)
{
    struct Case
    {
        WebAnswer answer;
        AccountOutcome expected;
    };
    for (const Case& c :
         {Case{{"whatever", 200}, AccountOutcome::Accepted}, Case{{"created", 201}, AccountOutcome::Accepted},
          Case{{"", 0}, AccountOutcome::Unreachable},
          Case{{net::timeoutBody(), 0}, AccountOutcome::Unreachable},
          Case{{net::timeoutBody(), 200}, AccountOutcome::Unreachable},
          Case{{"", 200}, AccountOutcome::Unreachable}, Case{{"busy page", 503}, AccountOutcome::Busy},
          Case{{"slow down", 429}, AccountOutcome::Busy}, Case{{"name taken", 409}, AccountOutcome::Accepted},
          Case{{"oops", 500}, AccountOutcome::Busy}})
        EXPECT_EQ(deliveryOf(c.answer), c.expected) << c.answer.status << " " << c.answer.body;
}

TEST(AccountClientTest, TheLoginPostsTheTypedValuesAsTypedThenReadsNoticeTwelve)
{
    ScriptedService service;
    service.answers = {ok("<html>welcome</html>"), ok(noticePage("1"))};
    const AccountClient client(kRoot, service.exchange());
    const auto check = client.checkLogin(GBK("张三"), "p&w=d");
    EXPECT_EQ(check.outcome, AccountOutcome::Accepted);
    EXPECT_EQ(check.serviceNotice, "1");
    ASSERT_EQ(service.sent.size(), 2u);
    EXPECT_EQ(service.sent[0].url, kRoot + "/oth1.asp?xAction=xChklogin");
    EXPECT_TRUE(service.sent[0].post);
    EXPECT_EQ(service.sent[0].body, "UserName=" + GBK("张三") + "&Passwd=p&w=d&Submit=%B5%C7%C2%BC");
    EXPECT_EQ(service.sent[1].url, kRoot + "/index.asp?xAction=xReadNews&NewsID=12");
    EXPECT_FALSE(service.sent[1].post);
}

TEST(AccountClientTest, LoginVerdicts)
{
    struct Case
    {
        const char* name;
        std::deque<WebAnswer> answers;
        AccountOutcome expected;
        std::size_t requests;
    };
    const WebAnswer refused = ok(GBK("<p>请输入正确的用户名和密码</p>"));
    for (const Case& c : {
             Case{"refused", {refused}, AccountOutcome::Refused, 1},
             Case{"maintenance", {ok("x"), ok(noticePage("0"))}, AccountOutcome::Maintenance, 2},
             Case{"two zeros are not maintenance",
                  {ok("x"), ok(noticePage("00"))},
                  AccountOutcome::Accepted,
                  2},
             Case{"a spaced zero is not maintenance",
                  {ok("x"), ok(noticePage(" 0"))},
                  AccountOutcome::Accepted,
                  2},
             Case{"notice 12 timed out", {ok("x"), {net::timeoutBody(), 0}}, AccountOutcome::Accepted, 2},
             Case{"timed-out login", {{net::timeoutBody(), 0}}, AccountOutcome::Unreachable, 1},
             Case{"no answer", {{"", 0}}, AccountOutcome::Unreachable, 1},
             Case{"busy", {{"busy", 503}}, AccountOutcome::Busy, 1},
             Case{"refusal text on a rate-limit page", {{refused.body, 429}}, AccountOutcome::Busy, 1},
             Case{"refusal text with its 403", {{refused.body, 403}}, AccountOutcome::Refused, 1},
             Case{"an error page without the refusal text", {{"not found", 404}}, AccountOutcome::Busy, 1},
         }) {
        ScriptedService service;
        service.answers = c.answers;
        const auto check = AccountClient(kRoot, service.exchange()).checkLogin("u", "p");
        EXPECT_EQ(check.outcome, c.expected) << c.name;
        EXPECT_EQ(service.sent.size(), c.requests) << c.name;
    }
}

TEST(AccountClientTest, WithoutAServicePathNothingIsSent)
{
    ScriptedService service;
    EXPECT_EQ(serviceRoot("http://account.kestrova.test/", ""), "");
    EXPECT_EQ(serviceRoot("http://account.kestrova.test/", "kestrova"),
              "http://account.kestrova.test/kestrova");
    const AccountClient client(serviceRoot("http://account.kestrova.test/", ""), service.exchange());
    EXPECT_EQ(client.checkLogin("u", "p").outcome, AccountOutcome::Unreachable);
    EXPECT_EQ(client.registerUser({"u", "p", "q", "a", "f"}, "m@x"), AccountOutcome::Unreachable);
    EXPECT_EQ(client.recoveryStepOne("u").outcome, AccountOutcome::Unreachable);
    EXPECT_EQ(client.recoveryStepTwo("u", "a", "f"), AccountOutcome::Unreachable);
    EXPECT_EQ(client.recoveryStepThree("u", "n"), AccountOutcome::Unreachable);
    EXPECT_EQ(client.marqueeNotice(), "");
    EXPECT_EQ(client.readLoginValues().remoteValue1, "");
    EXPECT_TRUE(service.sent.empty());
}

TEST(AccountClientTest, TheLoginValuesComeFromFiveNoticePagesInOrder)
{
    ScriptedService service;
    service.answers = {ok(noticePage("community")), ok(noticePage("speech")), ok(noticePage("bank")),
                       ok("no markers here"), ok(noticePage("1"))};
    const LoginValues values = AccountClient(kRoot, service.exchange()).readLoginValues();
    EXPECT_EQ(values.remoteValue1, "community");
    EXPECT_EQ(values.remoteValue8, "speech");
    EXPECT_EQ(values.remoteValue9, "bank");
    EXPECT_EQ(values.remoteValue10, "");
    EXPECT_EQ(values.remoteValue11, "1");
    std::vector<std::string> urls;
    for (const Sent& s : service.sent)
        urls.push_back(s.url.substr(kRoot.size()));
    EXPECT_EQ(urls, (std::vector<std::string>{
                        "/index.asp?xAction=xReadNews&NewsID=1", "/index.asp?xAction=xreadnews&NewsID=8",
                        "/index.asp?xAction=xReadNews&NewsID=9", "/index.asp?xAction=xReadNews&NewsID=10",
                        "/index.asp?xAction=xReadNews&NewsID=11"}));
}

TEST(AccountClientTest, AnnouncementsTakeTheFirstMarquee)
{
    ScriptedService service;
    service.answers = {
        ok("<marquee><FONT color=>" + GBK("第一条") + "</font></marquee></td><FONT color=>second"),
        ok(noticePage(GBK("关于我们")))};
    const AccountClient client(kRoot, service.exchange());
    EXPECT_EQ(client.marqueeNotice(), GBK("第一条"));
    EXPECT_EQ(client.aboutText(), GBK("关于我们"));
    EXPECT_EQ(service.sent[0].url, kRoot + "/index.asp?xAction=xReadNews&NewsID=7");
    EXPECT_EQ(service.sent[1].url, kRoot + "/index.asp?xAction=xReadNews&NewsID=13");
}

TEST(AccountClientTest, TheRegistrationBodyInItsKeyOrder)
{
    ScriptedService service;
    service.answers = {ok(GBK("会员注册成功")), {GBK("用户名已存在"), 409}, {"", 0}, {"x", 503}};
    const AccountClient client(kRoot, service.exchange());
    const Registration typed{GBK("新人"), "a&b", "", GBK("答"), "F N"};
    EXPECT_EQ(client.registerUser(typed, "member@kestrova.test"), AccountOutcome::Accepted);
    EXPECT_EQ(service.sent[0].url, kRoot + "/oth1.asp?xAction=adduser2");
    EXPECT_EQ(service.sent[0].body,
              "username=" + GBK("新人") + "&passwd=a&b&passwd2=a&b&question=&answer=" + GBK("答") +
                  "&fullname=F N&sex=%CF%C8%C9%FA&birthyear=000&birthmonth=1&birthday=1&tel=000"
                  "&email=member@kestrova.test&content=&cmdOk=+%C8%B7+%B6%A8+");
    EXPECT_EQ(client.registerUser(typed, "m"), AccountOutcome::Refused);
    EXPECT_EQ(client.registerUser(typed, "m"), AccountOutcome::Unreachable);
    EXPECT_EQ(client.registerUser(typed, "m"), AccountOutcome::Busy);
}

// A form the service refuses itself (400) carries its reason; a taken name (409) is the name.
TEST(AccountClientTest, ARefusedRegistrationFormNamesTheServicesReason)
{
    ScriptedService service;
    service.answers = {{GBK("<p><font color=\"red\">注册失败：</font>密码太短，至少要 6 个字符。</p>"), 400},
                       {GBK("<p>无标题的理由</p>"), 400},
                       {GBK("<p><font color=\"red\">注册失败：</font>用户名已存在</p>"), 409}};
    const AccountClient client(kRoot, service.exchange());
    const Registration typed{"u", "abc", "q", "a", "f"};
    Text reason = "stale";
    EXPECT_EQ(client.registerUser(typed, "m", reason), AccountOutcome::Refused);
    EXPECT_EQ(reason, GBK("密码太短，至少要 6 个字符。"));
    EXPECT_EQ(client.registerUser(typed, "m", reason), AccountOutcome::Refused);
    EXPECT_EQ(reason, GBK("无标题的理由"));
    EXPECT_EQ(client.registerUser(typed, "m", reason), AccountOutcome::Refused);
    EXPECT_EQ(reason, "");
}

TEST(AccountClientTest, RecoveryStepsEncodeOnlyWhatTheyMust)
{
    ScriptedService service;
    service.answers = {ok(GBK("您的真实姓名：<font color=\"red\">第一辆车？</font>")),
                       ok(GBK("第三步：重新设置密码。")), ok(GBK("密码重置成功"))};
    const AccountClient client(kRoot, service.exchange());
    const auto one = client.recoveryStepOne("li si");
    EXPECT_EQ(one.outcome, AccountOutcome::Accepted);
    EXPECT_EQ(one.question, GBK("第一辆车？"));
    EXPECT_EQ(service.sent[0].url, kRoot + "/index.asp?xAction=getpwd2");
    EXPECT_EQ(service.sent[0].body, "username=li si&submit=+%B5%BD%CF%C2%D2%BB%B2%BD+");

    EXPECT_EQ(client.recoveryStepTwo(GBK("李四"), "ab", GBK("李")), AccountOutcome::Accepted);
    EXPECT_EQ(service.sent[1].url, kRoot + "/index.asp?xAction=getpwd3&xusername=" + GBK("李四"));
    EXPECT_EQ(service.sent[1].body, "answer=%61%62&fullname=%C0%EE&submit=+%B5%BD%CF%C2%D2%BB%B2%BD+");

    EXPECT_EQ(client.recoveryStepThree(GBK("李四"), "n&w"), AccountOutcome::Accepted);
    EXPECT_EQ(service.sent[2].url, kRoot + "/index.asp?xAction=getpwd4&xusername=" + GBK("李四"));
    EXPECT_EQ(service.sent[2].body, "passwd=%6E%26%77&submit=+%B5%BD%CF%C2%D2%BB%B2%BD+");
}

TEST(AccountClientTest, RecoveryRefusalsAndProblems)
{
    ScriptedService service;
    service.answers = {ok(GBK("您的真实姓名：no question marker")),
                       ok("no such user"),
                       {"", 0},
                       ok("wrong answer"),
                       {"", 503},
                       ok("failed"),
                       {net::timeoutBody(), 0}};
    const AccountClient client(kRoot, service.exchange());
    const auto withoutQuestion = client.recoveryStepOne("u");
    EXPECT_EQ(withoutQuestion.outcome, AccountOutcome::Accepted);
    EXPECT_EQ(withoutQuestion.question, "");
    EXPECT_EQ(client.recoveryStepOne("u").outcome, AccountOutcome::Refused);
    EXPECT_EQ(client.recoveryStepOne("u").outcome, AccountOutcome::Unreachable);
    EXPECT_EQ(client.recoveryStepTwo("u", "a", "f"), AccountOutcome::Refused);
    EXPECT_EQ(client.recoveryStepTwo("u", "a", "f"), AccountOutcome::Busy);
    EXPECT_EQ(client.recoveryStepThree("u", "n"), AccountOutcome::Refused);
    EXPECT_EQ(client.recoveryStepThree("u", "n"), AccountOutcome::Unreachable);
}

} // namespace
} // namespace kestrova::core

// The account service and the profile page, driven exactly as the client drives them: requests
// built by concatenation with GBK values unencoded, pages read with the client's markers.
#include "StackFixture.h"

#include <chrono>
#include <deployment/DeploymentDefaults.h>
#include <gtest/gtest.h>
#include <limits>
#include <net/HttpClient.h>
#include <net/ServicePath.h>
#include <text/TextOps.h>
#include <thread>

namespace kestrova::test {
namespace {

using namespace kestrova::services;
namespace stack = kestrova::deployment::stack;
using net::httpRequest;
using text::findText;
using text::textBetween;

const std::string kRoot = "http://account.kestrova.test/" + std::string(stack::kServicePath);
const std::string kNoticeLeft = "break-word\"><br>\r\n";
const std::string kNoticeRight = "    <br></td></tr>";
const std::string kStepSubmit = "&submit=+%B5%BD%CF%C2%D2%BB%B2%BD+";

bool contains(const std::string& page, const std::string& utf8Marker)
{
    return findText(page, gbk(utf8Marker)) > 0;
}

std::string registerUser(const std::string& name, const std::string& password,
                         const std::string& question = "q", const std::string& answer = "a",
                         const std::string& fullName = "f")
{
    const std::string body =
        "username=" + name + "&passwd=" + password + "&passwd2=" + password + "&question=" + question +
        "&answer=" + answer + "&fullname=" + fullName +
        "&sex=%CF%C8%C9%FA&birthyear=000&birthmonth=1&birthday=1&tel=000&email=member@kestrova.test"
        "&content=&cmdOk=+%C8%B7+%B6%A8+";
    return httpRequest(kRoot + "/oth1.asp?xAction=adduser2", 1, body);
}

std::string login(const std::string& name, const std::string& password)
{
    return httpRequest(kRoot + "/oth1.asp?xAction=xChklogin", 1,
                       "UserName=" + name + "&Passwd=" + password + "&Submit=%B5%C7%C2%BC");
}

bool loginAccepted(const std::string& page)
{
    return !page.empty() && !contains(page, "请输入正确的用户名和密码");
}

std::string notice(int id)
{
    const std::string action = id == 8 ? "xreadnews" : "xReadNews";
    return textBetween(httpRequest(kRoot + "/index.asp?xAction=" + action + "&NewsID=" + std::to_string(id)),
                       kNoticeLeft, kNoticeRight);
}

// The login as it reaches the stack through the balancer from a client at `address`.
std::string loginFrom(const std::string& address, const std::string& name, const std::string& password)
{
    net::HttpOptions options;
    options.method = 1;
    options.postData = "UserName=" + name + "&Passwd=" + password + "&Submit=%B5%C7%C2%BC";
    options.headers = "X-Forwarded-For: " + address + "\r\n";
    return httpRequest(kRoot + "/oth1.asp?xAction=xChklogin", options);
}

// Logs in and returns the session token the answer set, or empty.
std::string sessionToken(const std::string& name, const std::string& password)
{
    std::string headers;
    net::HttpOptions options;
    options.method = 1;
    options.postData = "UserName=" + name + "&Passwd=" + password + "&Submit=%B5%C7%C2%BC";
    options.responseHeaders = &headers;
    httpRequest(kRoot + "/oth1.asp?xAction=xChklogin", options);
    return textBetween(headers, "KestrovaSession=", ";");
}

// A stack that believes X-Forwarded-For from 127.0.0.1, as an instance behind the balancer does.
StackSetup behindBalancer()
{
    StackSetup setup;
    setup.trustedProxies = {"127.0.0.1"};
    return setup;
}

const std::string kAttacker = "203.0.113.9";
const std::string kOwnerAddress = "198.51.100.7";

TEST(ProfilePage, TitleCarriesTheServicePathForTheClientsLookup)
{
    TestStack stack;
    EXPECT_EQ(net::lookUpServicePath(std::string(deployment::kProfileNumber.value)), stack::kServicePath);
    EXPECT_TRUE(net::httpFetch("http://profile.kestrova.test/1234").find("kestrova [http") ==
                std::string::npos);
}

TEST(Account, RegisterLoginNoticesAndLogout)
{
    TestStack stack;
    EXPECT_TRUE(contains(registerUser("alice", "secret1"), "会员注册成功"));

    // Before login: public notices, and no chat right.
    const std::string marquee = httpRequest(kRoot + "/index.asp?xAction=xReadNews&NewsID=7");
    EXPECT_FALSE(textBetween(marquee, "<FONT color=>", "</font></marquee></td>").empty());
    EXPECT_FALSE(notice(13).empty());

    ASSERT_TRUE(loginAccepted(login("alice", "secret1")));
    EXPECT_EQ(notice(12), "1");
    EXPECT_EQ(notice(1), stack::kCommunityLabel);
    EXPECT_EQ(notice(8), stack::kSpeechLabel);
    EXPECT_EQ(notice(9), stack::kBankLabel);
    EXPECT_FALSE(notice(10).empty());
    EXPECT_EQ(notice(11), "0");

    // The chat right follows the user's flag for the same session.
    ASSERT_TRUE(stack.store().setChatAdmin("alice", true));
    EXPECT_EQ(notice(11), "1");

    // A link elsewhere cannot end the session: logging out is a POST.
    EXPECT_TRUE(contains(httpRequest(kRoot + "/oth1.asp?xAction=xLogout"), "405"));
    EXPECT_EQ(notice(11), "1");
    httpRequest(kRoot + "/oth1.asp?xAction=xLogout", 1, "");
    EXPECT_EQ(notice(11), "0");
    EXPECT_EQ(stack.store().countActiveSessions(0, stack.clock().now()), 0);
}

TEST(Account, SessionTokenIsStoredOnlyAsDigest)
{
    TestStack stack;
    registerUser("bob", "secret");
    std::string headers;
    net::HttpOptions options;
    options.method = 1;
    options.postData = "UserName=bob&Passwd=secret&Submit=%B5%C7%C2%BC";
    options.responseHeaders = &headers;
    httpRequest(kRoot + "/oth1.asp?xAction=xChklogin", options);
    const std::string token = textBetween(headers, "KestrovaSession=", ";");
    ASSERT_EQ(token.size(), 32u);
    // Not readable by scripts, not sent along by other sites' requests.
    EXPECT_NE(findText(headers, "HttpOnly; SameSite=Lax"), -1);
    EXPECT_TRUE(stack.store().touchSession(tokenDigest(token), stack.clock().now()).has_value());
    EXPECT_FALSE(stack.store().touchSession(token, stack.clock().now()).has_value());
}

TEST(Account, PasswordWithAmpersandAndEqualsIsTakenAsTyped)
{
    TestStack stack;
    ASSERT_TRUE(contains(registerUser("carol", "a&b=cd"), "会员注册成功"));
    EXPECT_TRUE(loginAccepted(login("carol", "a&b=cd")));
    EXPECT_FALSE(loginAccepted(login("carol", "a")));
}

TEST(Account, ChineseNamesAndAnswersInGbk)
{
    TestStack stack;
    ASSERT_TRUE(contains(
        registerUser(gbk("张三"), gbk("密码密码密码"), gbk("我的家乡？"), gbk("杭州"), gbk("张三丰")),
        "会员注册成功"));
    EXPECT_TRUE(loginAccepted(login(gbk("张三"), gbk("密码密码密码"))));
    const auto user = stack.store().findUser("张三");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->question, "我的家乡？");
}

TEST(Account, RegistrationRefusals)
{
    TestStack stack;
    ASSERT_TRUE(contains(registerUser("taken", "secret"), "会员注册成功"));
    struct Case
    {
        const char* what;
        std::string name, password, question;
    };
    const Case cases[] = {
        {"taken name", "taken", "secret", "q"},
        {"empty name", "", "secret", "q"},
        {"over-long name", std::string(21, 'n'), "secret", "q"},
        {"empty password", "dave", "", "q"},
        {"over-long password", "dave", std::string(65, 'p'), "q"},
        {"name with a quote", "da've", "secret", "q"},
        {"bytes that are not GBK", "\xff\xff", "secret", "q"},
        {"empty hint question", "dave", "secret", ""},
        {"markup in the hint question", "dave", "secret", "<b>q"},
        {"password of five characters", "dave", "five5", "q"},
        {"password of five Chinese characters", "dave", gbk("一二三四五"), "q"},
    };
    for (const Case& c : cases) {
        const std::string page = registerUser(c.name, c.password, c.question);
        EXPECT_FALSE(contains(page, "会员注册成功")) << c.what;
        EXPECT_TRUE(contains(page, "注册失败")) << c.what;
    }
    EXPECT_FALSE(stack.store().findUser("dave"));
    // The short password is told as such, on the page the client reads as a refusal.
    const std::string shortPassword = registerUser("dave", "abc");
    EXPECT_TRUE(contains(shortPassword, "注册失败：</font>密码太短，至少要 6 个字符。"));
    EXPECT_TRUE(contains(registerUser("demo", "demo123"), "会员注册成功"));
    EXPECT_TRUE(contains(registerUser("zhao", gbk("六个汉字密码")), "会员注册成功"));
    // A name of exactly twenty bytes is fine.
    EXPECT_TRUE(contains(registerUser(std::string(20, 'n'), "secret"), "会员注册成功"));
}

TEST(Account, RefusedLoginsAreSlowedAndThenLocked)
{
    TestStack stack;
    registerUser("erin", "right1");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(loginAccepted(login("erin", "wrong")));
    EXPECT_FALSE(loginAccepted(login("nobody", "x")));
    EXPECT_GE(std::chrono::steady_clock::now() - started,
              std::chrono::milliseconds(2)); // each held back 1 ms

    EXPECT_FALSE(loginAccepted(login("erin", "wrong")));
    EXPECT_FALSE(loginAccepted(login("erin", "wrong")));
    // Three failures in a row: the name is locked, even the right password is refused unchecked.
    const std::string locked = login("erin", "right1");
    EXPECT_FALSE(loginAccepted(locked));
    EXPECT_TRUE(contains(locked, "失败次数过多"));
    // Other names are not affected.
    registerUser("frank", "secret");
    EXPECT_TRUE(loginAccepted(login("frank", "secret")));

    stack.store().clearFailureGroup("login:erin");
    EXPECT_TRUE(loginAccepted(login("erin", "right1")));
}

TEST(AccountThrottling, WrongPasswordsFromOneAddressNeverLockTheOwnerOutElsewhere)
{
    const RouterOptions options = TestStack::defaultOptions();
    TestStack stack(options, behindBalancer());
    registerUser("owner", "right1");
    for (int i = 0; i < options.account.freeFailures; ++i)
        EXPECT_FALSE(loginAccepted(loginFrom(kAttacker, "owner", "guess")));
    // From the attacker's address the name is held back, even with the right password...
    EXPECT_TRUE(contains(loginFrom(kAttacker, "owner", "right1"), "失败次数过多"));
    // ...but never for the owner at another address, however the attacker keeps at it.
    EXPECT_TRUE(loginAccepted(loginFrom(kOwnerAddress, "owner", "right1")));
    for (int round = 0; round < 4; ++round) {
        stack.clock().advance(std::chrono::minutes(3));
        EXPECT_FALSE(loginAccepted(loginFrom(kAttacker, "owner", "guess")));
        EXPECT_TRUE(loginAccepted(loginFrom(kOwnerAddress, "owner", "right1")));
    }
}

TEST(AccountThrottling, OneAddressTryingManyNamesIsHeldBackForEveryName)
{
    RouterOptions options = TestStack::defaultOptions();
    options.account.addressFreeFailures = 5;
    TestStack stack(options, behindBalancer());
    registerUser("someone", "secret");
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(loginAccepted(loginFrom(kAttacker, "name" + std::to_string(i), "x")));
    const std::string held = loginFrom(kAttacker, "someone", "secret");
    EXPECT_TRUE(contains(held, "您的网络地址登录失败次数过多"));
    EXPECT_TRUE(loginAccepted(loginFrom(kOwnerAddress, "someone", "secret")));
    stack.clock().advance(options.account.firstLock);
    EXPECT_TRUE(loginAccepted(loginFrom(kAttacker, "someone", "secret")));
}

TEST(Account, RepeatedLoginsKeepOnlyTheNewestSessions)
{
    RouterOptions options = TestStack::defaultOptions();
    options.account.sessionsPerUser = 3;
    TestStack stack(options);
    registerUser("sam", "secret");
    std::vector<std::string> tokens;
    for (int i = 0; i < 6; ++i)
        tokens.push_back(sessionToken("sam", "secret"));
    const Millis now = stack.clock().now();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        ASSERT_EQ(tokens[i].size(), 32u);
        EXPECT_EQ(stack.store().touchSession(tokenDigest(tokens[i]), now).has_value(), i >= 3) << i;
    }
}

TEST(Account, MaintenancePrunesByTheServicesOwnHorizons)
{
    const RouterOptions options = TestStack::defaultOptions();
    TestStack stack(options);
    auto& store = stack.store();
    const Millis now = stack.clock().now();
    const Millis memory = options.account.failureMemory.count();
    store.recordFailure("forgotten", "", now - memory - 1, 0);
    store.recordFailure("remembered", "", now - memory + 1000, 0);
    stack.router().maintain();
    EXPECT_EQ(store.failures("forgotten").failures, 0);
    EXPECT_EQ(store.failures("remembered").failures, 1);
}

TEST(Account, MaintenanceNoticeAndUnknownPages)
{
    TestStack stack;
    stack.store().setNews(12, "0", stack.clock().now());
    EXPECT_EQ(notice(12), "0");
    EXPECT_EQ(notice(2), "");
    EXPECT_TRUE(contains(httpRequest(kRoot + "/index.asp?xAction=xReadNews&NewsID=abc"), "404"));
    EXPECT_TRUE(contains(
        httpRequest("http://account.kestrova.test/other/oth1.asp?xAction=xChklogin", 1, "x=1"), "404"));
}

TEST(Account, MalformedLoginBodiesAreRefusedWithTheRefusalText)
{
    TestStack stack;
    registerUser("gina", "secret");
    for (const std::string body : {"", "Passwd=secret&UserName=gina&Submit=x", "UserName=gina",
                                   "UserName=\xff&Passwd=secret&Submit=x"})
        EXPECT_FALSE(loginAccepted(httpRequest(kRoot + "/oth1.asp?xAction=xChklogin", 1, body))) << body;
}

TEST(Account, SqlMetacharactersAreJustText)
{
    TestStack stack;
    registerUser("henry", "secret");
    EXPECT_FALSE(loginAccepted(login("' OR '1'='1", "' OR '1'='1")));
    EXPECT_FALSE(loginAccepted(login("henry'--", "x")));
    EXPECT_TRUE(
        contains(registerUser("x", "pw'); DROP TABLE users;--", "q'; DELETE FROM users;--"), "会员注册成功"));
    EXPECT_TRUE(loginAccepted(login("x", "pw'); DROP TABLE users;--")));
    EXPECT_TRUE(stack.store().findUser("henry"));
}

class Recovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(contains(
            registerUser(gbk("李四"), "oldpass", gbk("第一辆车的颜色？"), gbk("红色"), gbk("李小四")),
            "会员注册成功"));
    }

    std::string stepOne(const std::string& name)
    {
        return httpRequest(kRoot + "/index.asp?xAction=getpwd2", 1, "username=" + name + kStepSubmit);
    }
    std::string stepTwo(const std::string& name, const std::string& answer, const std::string& fullName)
    {
        return httpRequest(kRoot + "/index.asp?xAction=getpwd3&xusername=" + name, 1,
                           "answer=" + text::percentEncode(answer) +
                               "&fullname=" + text::percentEncode(fullName) + kStepSubmit);
    }
    std::string stepThree(const std::string& name, const std::string& password)
    {
        return httpRequest(kRoot + "/index.asp?xAction=getpwd4&xusername=" + name, 1,
                           "passwd=" + text::percentEncode(password) + kStepSubmit);
    }

    TestStack m_stack;
};

TEST_F(Recovery, AllThreeSteps)
{
    const std::string unknown = stepOne("nobody");
    EXPECT_FALSE(contains(unknown, "您的真实姓名："));

    const std::string one = stepOne(gbk("李四"));
    ASSERT_TRUE(contains(one, "您的真实姓名："));
    EXPECT_EQ(textBetween(one, "<font color=\"red\">", "</font>"), gbk("第一辆车的颜色？"));

    EXPECT_FALSE(contains(stepTwo(gbk("李四"), gbk("蓝色"), gbk("李小四")), "第三步：重新设置密码。"));
    EXPECT_FALSE(contains(stepTwo(gbk("李四"), gbk("红色"), gbk("李四")), "第三步：重新设置密码。"));
    ASSERT_TRUE(contains(stepTwo(gbk("李四"), gbk("红色"), gbk("李小四")), "第三步：重新设置密码。"));

    EXPECT_TRUE(contains(stepThree(gbk("李四"), "new&pw"), "密码重置成功"));
    EXPECT_TRUE(loginAccepted(login(gbk("李四"), "new&pw")));
    EXPECT_FALSE(loginAccepted(login(gbk("李四"), "oldpass")));
    // The grant is used up.
    EXPECT_FALSE(contains(stepThree(gbk("李四"), "again"), "密码重置成功"));
}

TEST_F(Recovery, StepThreeNeedsAFreshStepTwoForThatName)
{
    EXPECT_FALSE(contains(stepThree(gbk("李四"), "stolen"), "密码重置成功"));
    registerUser("mallory", "secret", "q", "a", "m");
    ASSERT_TRUE(contains(stepTwo("mallory", "a", "m"), "第三步：重新设置密码。"));
    EXPECT_FALSE(contains(stepThree(gbk("李四"), "stolen"), "密码重置成功"));
    EXPECT_TRUE(loginAccepted(login(gbk("李四"), "oldpass")));
}

// Passing step two unlocks step three for that client only, once: nobody else can set the
// password in the minutes after it, with or without a made-up token.
TEST_F(Recovery, StepThreeBelongsToTheClientThatPassedStepTwo)
{
    std::string headers;
    net::HttpOptions options;
    options.method = 1;
    options.postData = "answer=" + text::percentEncode(gbk("红色")) +
                       "&fullname=" + text::percentEncode(gbk("李小四")) + kStepSubmit;
    options.responseHeaders = &headers;
    ASSERT_TRUE(contains(httpRequest(kRoot + "/index.asp?xAction=getpwd3&xusername=" + gbk("李四"), options),
                         "第三步：重新设置密码。"));
    const std::string token = textBetween(headers, "KestrovaRecovery=", ";");
    ASSERT_EQ(token.size(), 32u);
    EXPECT_NE(findText(headers, "HttpOnly"), -1);

    const auto stepThreeHolding = [](const std::string& cookie, const std::string& password) {
        net::HttpOptions step;
        step.method = 1;
        step.postData = "passwd=" + text::percentEncode(password) + kStepSubmit;
        step.cookies = cookie;
        return httpRequest(kRoot + "/index.asp?xAction=getpwd4&xusername=" + gbk("李四"), step);
    };
    net::clearCookies(); // another client from here on
    EXPECT_FALSE(contains(stepThree(gbk("李四"), "stolen"), "密码重置成功"));
    EXPECT_FALSE(
        contains(stepThreeHolding("KestrovaRecovery=" + std::string(32, '0'), "stolen"), "密码重置成功"));
    // The database keeps only the token's digest, and the digest is no token.
    EXPECT_FALSE(
        contains(stepThreeHolding("KestrovaRecovery=" + tokenDigest(token), "stolen"), "密码重置成功"));
    EXPECT_TRUE(loginAccepted(login(gbk("李四"), "oldpass")));

    EXPECT_TRUE(contains(stepThreeHolding("KestrovaRecovery=" + token, "mine12"), "密码重置成功"));
    EXPECT_FALSE(contains(stepThreeHolding("KestrovaRecovery=" + token, "again"), "密码重置成功"));
    EXPECT_TRUE(loginAccepted(login(gbk("李四"), "mine12")));
}

TEST_F(Recovery, AnswersAndNamesAreKeptAsHashesAndComparedNormalised)
{
    const auto user = m_stack.store().findUser("李四");
    ASSERT_TRUE(user);
    for (const std::string* detail : {&user->answer, &user->fullName}) {
        EXPECT_TRUE(isHashedDetail(*detail)) << *detail;
        EXPECT_EQ(detail->find("红色"), std::string::npos);
        EXPECT_EQ(detail->find("李小四"), std::string::npos);
    }
    ASSERT_TRUE(
        contains(registerUser("wang", "secret", "q", gbk("Blue 42"), gbk("Wang Wu")), "会员注册成功"));
    // Full-width letters and digits, the ideographic space and spaces around are what was typed.
    EXPECT_TRUE(
        contains(stepTwo("wang", gbk("　Ｂｌｕｅ　４２ "), gbk(" Wang Wu")), "第三步：重新设置密码。"));
    EXPECT_FALSE(contains(stepTwo("wang", gbk("Blue 43"), gbk("Wang Wu")), "第三步：重新设置密码。"));
    EXPECT_FALSE(contains(stepTwo("wang", gbk("blue 42"), gbk("Wang Wu")), "第三步：重新设置密码。"));
}

TEST(RecoveryDetails, PlainDetailsFromBeforeHashingStillPassAndAreUpgraded)
{
    TestStack stack;
    ASSERT_TRUE(stack.store().addUser(
        {"old", *hashPassword("secret", HashCost::minimal()), "q", "红色", "李四", false}));
    const auto stepTwo = [](const std::string& answer) {
        return httpRequest(kRoot + "/index.asp?xAction=getpwd3&xusername=old", 1,
                           "answer=" + text::percentEncode(gbk(answer)) +
                               "&fullname=" + text::percentEncode(gbk("李四")) + kStepSubmit);
    };
    EXPECT_TRUE(contains(stepTwo("红色"), "第三步：重新设置密码。"));
    EXPECT_EQ(upgradeRecoveryDetails(stack.store(), HashCost::minimal()), 1);
    EXPECT_TRUE(isHashedDetail(stack.store().findUser("old")->answer));
    EXPECT_TRUE(isHashedDetail(stack.store().findUser("old")->fullName));
    EXPECT_TRUE(contains(stepTwo("红色"), "第三步：重新设置密码。"));
    EXPECT_FALSE(contains(stepTwo("绿色"), "第三步：重新设置密码。"));
    EXPECT_EQ(upgradeRecoveryDetails(stack.store(), HashCost::minimal()), 0);
}

TEST(AccountThrottling, APasswordResetClearsTheNamesFailures)
{
    TestStack stack(TestStack::defaultOptions(), behindBalancer());
    registerUser("rita", "oldpass", "q", "a", "f");
    for (int i = 0; i < 3; ++i)
        loginFrom(kOwnerAddress, "rita", "forgotten");
    EXPECT_TRUE(contains(loginFrom(kOwnerAddress, "rita", "oldpass"), "失败次数过多"));
    ASSERT_TRUE(contains(httpRequest(kRoot + "/index.asp?xAction=getpwd3&xusername=rita", 1,
                                     "answer=a&fullname=f" + kStepSubmit),
                         "第三步：重新设置密码。"));
    ASSERT_TRUE(contains(
        httpRequest(kRoot + "/index.asp?xAction=getpwd4&xusername=rita", 1, "passwd=newpass" + kStepSubmit),
        "密码重置成功"));
    EXPECT_TRUE(loginAccepted(loginFrom(kOwnerAddress, "rita", "newpass")));
}

TEST(RecoveryWindow, AnOldGrantIsRefused)
{
    const RouterOptions options = TestStack::defaultOptions();
    TestStack stack(options);
    registerUser("ivan", "secret", "q", "a", "f");
    ASSERT_TRUE(contains(httpRequest(kRoot + "/index.asp?xAction=getpwd3&xusername=ivan", 1,
                                     "answer=" + text::percentEncode("a") +
                                         "&fullname=" + text::percentEncode("f") + kStepSubmit),
                         "第三步：重新设置密码。"));
    stack.clock().advance(options.account.recoveryWindow + std::chrono::milliseconds(1));
    EXPECT_FALSE(contains(httpRequest(kRoot + "/index.asp?xAction=getpwd4&xusername=ivan", 1,
                                      "passwd=" + text::percentEncode("newpass") + kStepSubmit),
                          "密码重置成功"));
}

TEST(RecoveryWithoutDetails, AccountsMadeWithoutAnswersCannotBeRecovered)
{
    TestStack stack;
    ASSERT_FALSE(
        createAccount(stack.store(), {"judy", "secret", "", "", ""}, false, false, HashCost::minimal()));
    EXPECT_FALSE(contains(httpRequest(kRoot + "/index.asp?xAction=getpwd3&xusername=judy", 1,
                                      "answer=&fullname=" + kStepSubmit),
                          "第三步：重新设置密码。"));
}

// The account pages as the transport hands them over, to see what the service decides (the status,
// how long the answer is held back) without the transport's timing.
Response accountPage(TestStack& stack, const std::string& pathAndQuery, const std::string& body,
                     const std::string& peer, const std::string& cookie = {})
{
    Request request;
    request.method = "POST";
    request.host = std::string(stack::kAccountHost);
    request.target = "/" + std::string(stack::kServicePath) + pathAndQuery;
    request.path = request.target.substr(0, request.target.find('?'));
    request.query = request.target.substr(request.target.find('?') + 1);
    request.body = body;
    request.peer = peer;
    if (!cookie.empty())
        request.headers.push_back({"Cookie", cookie});
    return stack.router().handle(request);
}

Response stepOneFrom(TestStack& stack, const std::string& peer, const std::string& name)
{
    return accountPage(stack, "/index.asp?xAction=getpwd2", "username=" + name + kStepSubmit, peer);
}

Response stepThreeFrom(TestStack& stack, const std::string& peer, const std::string& name,
                       const std::string& password, const std::string& cookie)
{
    return accountPage(stack, "/index.asp?xAction=getpwd4&xusername=" + name,
                       "passwd=" + text::percentEncode(password) + kStepSubmit, peer, cookie);
}

Response loginAt(TestStack& stack, const std::string& peer, const std::string& name,
                 const std::string& password)
{
    return accountPage(stack, "/oth1.asp?xAction=xChklogin",
                       "UserName=" + name + "&Passwd=" + password + "&Submit=%B5%C7%C2%BC", peer);
}

std::string header(const Response& response, const std::string& name)
{
    for (const Header& h : response.headers)
        if (h.name == name)
            return h.value;
    return {};
}

// A hash cost argon2id refuses at once: a request that reaches the hashing answers 503.
RouterOptions hashingFails()
{
    RouterOptions options = TestStack::defaultOptions();
    options.account.cost = HashCost{1, std::numeric_limits<std::size_t>::max()};
    return options;
}

TEST(RecoveryCost, StepThreeHashesTheNewPasswordOnlyForAGrantThatWillBeUsed)
{
    TestStack stack(hashingFails());
    ASSERT_FALSE(
        createAccount(stack.store(), {"kim", "secret", "q", "a", "f"}, true, false, HashCost::minimal()));
    // No cookie, a made-up one, a digest: refused on the grant, never hashed.
    for (const std::string& cookie : {std::string(), "KestrovaRecovery=" + std::string(32, '7')}) {
        const Response refused = stepThreeFrom(stack, kAttacker, "kim", "newpass", cookie);
        EXPECT_EQ(refused.status, 403) << cookie;
        EXPECT_TRUE(contains(refused.body, "请先回答提示问题")) << cookie;
    }
    // A short password is refused before the grant is used.
    const Response passed = accountPage(stack, "/index.asp?xAction=getpwd3&xusername=kim",
                                        "answer=a&fullname=f" + kStepSubmit, kOwnerAddress);
    ASSERT_EQ(passed.status, 200);
    const std::string cookie =
        "KestrovaRecovery=" + textBetween(header(passed, "Set-Cookie"), "KestrovaRecovery=", ";");
    const Response tooShort = stepThreeFrom(stack, kOwnerAddress, "kim", "abc", cookie);
    EXPECT_EQ(tooShort.status, 400);
    EXPECT_TRUE(contains(tooShort.body, "密码太短"));
    // With the grant the password is hashed (and here the hashing fails).
    EXPECT_EQ(stepThreeFrom(stack, kOwnerAddress, "kim", "newpass", cookie).status, 503);
}

TEST(RecoveryCost, EveryStepAndRegistrationIsThrottledPerAddressAndPerName)
{
    RouterOptions options = TestStack::defaultOptions();
    options.account.recoveryStepsPerAddress = 4;
    options.account.recoveryStepsPerName = 3;
    options.account.registrationsPerAddress = 2;
    options.account.registrationsPerName = 2;
    TestStack stack(options);
    ASSERT_FALSE(
        createAccount(stack.store(), {"lee", "secret", "q", "a", "f"}, true, false, HashCost::minimal()));
    const auto registration = [&](const std::string& peer, const std::string& name) {
        return accountPage(stack, "/oth1.asp?xAction=adduser2",
                           "username=" + name +
                               "&passwd=secret&passwd2=secret&question=q&answer=a&fullname=f"
                               "&sex=x&birthyear=0&birthmonth=1&birthday=1&tel=0&email=e&content=&cmdOk=ok",
                           peer);
    };

    // One address probing many names: the steps together count for the address.
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(stepOneFrom(stack, kAttacker, "probe" + std::to_string(i)).status, 429) << i;
    const Response throttled = stepThreeFrom(stack, kAttacker, "other", "newpass", {});
    EXPECT_EQ(throttled.status, 429);
    EXPECT_FALSE(header(throttled, "Retry-After").empty());
    EXPECT_EQ(stepOneFrom(stack, kAttacker, "lee").status, 429);
    // One name from many addresses counts for the name.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stepOneFrom(stack, "198.51.100." + std::to_string(i), "lee").status, 200);
    EXPECT_EQ(stepOneFrom(stack, "198.51.100.50", "lee").status, 429);
    EXPECT_EQ(stepOneFrom(stack, "198.51.100.50", "someone-else").status, 404);
    // Registration alike, and the window ends.
    EXPECT_TRUE(contains(registration(kAttacker, "r1").body, "会员注册成功"));
    EXPECT_EQ(registration(kAttacker, "lee").status, 409);
    EXPECT_EQ(registration(kAttacker, "r2").status, 429);
    EXPECT_EQ(registration("198.51.100.60", "lee").status, 409);
    EXPECT_EQ(registration("198.51.100.61", "lee").status, 429);
    stack.clock().advance(options.account.throttleWindow);
    EXPECT_TRUE(contains(registration(kAttacker, "r2").body, "会员注册成功"));
    EXPECT_EQ(stepOneFrom(stack, kAttacker, "lee").status, 200);
}

TEST(RecoveryCost, WhoExistsIsToldNoFasterThanARefusedPassword)
{
    RouterOptions options = TestStack::defaultOptions();
    options.account.refusalDelay = std::chrono::milliseconds(700);
    TestStack stack(options);
    ASSERT_FALSE(
        createAccount(stack.store(), {"mo", "secret", "q", "a", "f"}, true, false, HashCost::minimal()));
    const Response found = stepOneFrom(stack, kOwnerAddress, "mo");
    const Response missing = stepOneFrom(stack, kOwnerAddress, "nobody");
    const Response taken =
        accountPage(stack, "/oth1.asp?xAction=adduser2",
                    "username=mo&passwd=secret&passwd2=secret&question=q&answer=a&fullname=f"
                    "&sex=x&birthyear=0&birthmonth=1&birthday=1&tel=0&email=e&content=&cmdOk=ok",
                    kOwnerAddress);
    const Response wrongPassword = loginAt(stack, kOwnerAddress, "mo", "guess!");
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(taken.status, 409);
    for (const Response* answer : {&found, &missing, &taken})
        EXPECT_GE(answer->delay, wrongPassword.delay) << answer->status;
    EXPECT_EQ(wrongPassword.delay, options.account.refusalDelay);
}

TEST(AccountThrottling, ANameGuessedFromManyAddressesIsAnsweredSlowerButTheRightPasswordPasses)
{
    RouterOptions options = TestStack::defaultOptions();
    options.account.refusalDelay = std::chrono::milliseconds(100);
    options.account.accountFreeFailures = 4;
    options.account.maxAccountDelay = std::chrono::milliseconds(1000);
    TestStack stack(options);
    ASSERT_FALSE(
        createAccount(stack.store(), {"nina", "secret", "", "", ""}, false, false, HashCost::minimal()));
    std::vector<long long> delays;
    for (int i = 0; i < 9; ++i) {
        const Response refused = loginAt(stack, "203.0.113." + std::to_string(i), "nina", "guess");
        EXPECT_EQ(refused.status, 403);
        delays.push_back(refused.delay.count());
    }
    EXPECT_EQ(delays, (std::vector<long long>{100, 100, 100, 100, 200, 400, 800, 1000, 1000}));
    // The owner, from yet another address, is let in at once.
    const Response owner = loginAt(stack, kOwnerAddress, "nina", "secret");
    EXPECT_EQ(owner.status, 200);
    EXPECT_EQ(owner.delay.count(), 0);
    // Another name is not slowed by it.
    EXPECT_EQ(loginAt(stack, "203.0.113.1", "someone", "guess").delay, options.account.refusalDelay);
}

TEST(AccountThrottling, ManyLearnersBehindOneAddressAreNotLockedOutByEachOthersMistakes)
{
    TestStack stack; // the default limits
    ASSERT_FALSE(
        createAccount(stack.store(), {"pupil", "secret", "", "", ""}, false, false, HashCost::minimal()));
    const std::string school = "192.0.2.1";
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(loginAt(stack, school, "learner" + std::to_string(i % 40), "typo").status, 403);
    EXPECT_EQ(loginAt(stack, school, "pupil", "secret").status, 200);
}

} // namespace
} // namespace kestrova::test

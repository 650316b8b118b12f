// Two instances of the stack on one database, as behind a load balancer: whatever one instance
// learns (sessions, failed logins, recovery grants, chat lines, rate counts) the other knows,
// because it lives in the database only. Runs on both backends.
#include "ScratchDatabase.h"

#include <deployment/DeploymentDefaults.h>
#include <gtest/gtest.h>
#include <net/HttpClient.h>
#include <text/TextOps.h>
#include <thread>

namespace kestrova::test {
namespace {

using namespace kestrova::services;
using net::httpRequest;

// The account pages sit under the deployment's service path on this host.
const std::string kAccount = "http://account.kestrova.test/" + std::string(deployment::stack::kServicePath);
const std::string kCommunity = "http://www.kestrova-community.com";
const std::string kStepSubmit = "&submit=+%B5%BD%CF%C2%D2%BB%B2%BD+";

// The marker is converted to GBK before the search. findText gives -1 when the marker is absent,
// and > 0 also rejects a match at offset 0.
bool contains(const std::string& page, const std::string& utf8Marker)
{
    return text::findText(page, gbk(utf8Marker)) > 0;
}

std::string login(const std::string& name, const std::string& password)
{
    return httpRequest(kAccount + "/oth1.asp?xAction=xChklogin", 1,
                       "UserName=" + name + "&Passwd=" + password + "&Submit=%B5%C7%C2%BC");
}

// Cuts out the chat-rights value between two fixed markup fragments of the NewsID=11 page. The
// first test expects 1 for the logged-in chat admin and 0 after logout.
std::string chatRight()
{
    return text::textBetween(httpRequest(kAccount + "/index.asp?xAction=xReadNews&NewsID=11"),
                             "break-word\"><br>\r\n", "    <br></td></tr>");
}

bool posted(const std::string& message)
{
    return contains(httpRequest(kCommunity + "/ke1/lt/asp.asp", 1, "id=" + message + "&us=me"), "发送成功");
}

class TwoInstances : public ::testing::TestWithParam<Backend>
{
protected:
    // pointClientHere is off, so each test chooses which instance receives the client's requests.
    // Clearing cookies keeps a session from an earlier test from carrying over.
    void SetUp() override
    {
        KESTROVA_NEED_DATABASE(m_database);
        StackSetup setup;
        setup.database = m_database.location();
        setup.pointClientHere = false;
        m_first = std::make_unique<TestStack>(options(), setup);
        m_second = std::make_unique<TestStack>(options(), setup);
        net::clearCookies();
        ASSERT_FALSE(
            createAccount(m_first->store(), {"kai", "pw", "q", "a", "f"}, true, false, HashCost::minimal()));
    }

    // This is virtual so that TwoPacedInstances can give both stacks other limits. SetUp and the
    // tests both read from it.
    virtual RouterOptions options() const { return TestStack::defaultOptions(); }

    TestStack& first() { return *m_first; }
    TestStack& second() { return *m_second; }

    // Declared before the stacks, so it is built before them and destroyed after them.
    ScratchDatabase m_database{GetParam()};
    std::unique_ptr<TestStack> m_first;
    std::unique_ptr<TestStack> m_second;
};

TEST_P(TwoInstances, ASessionMadeThroughOneIsTheSameSessionOnTheOther)
{
    // The login goes through the first instance, the admin flag is set through the second's store,
    // and the rights are read through the second. The session must resolve there, and logging out
    // through the second must end it on the first.
    first().pointClientHere();
    ASSERT_FALSE(contains(login("kai", "pw"), "请输入正确的用户名和密码"));
    ASSERT_TRUE(second().store().setChatAdmin("kai", true));
    second().pointClientHere();
    EXPECT_EQ(chatRight(), "1");
    httpRequest(kAccount + "/oth1.asp?xAction=xLogout", 1, "");
    first().pointClientHere();
    EXPECT_EQ(chatRight(), "0");
}

TEST_P(TwoInstances, ChatLinesFromBothShowInTheOrderTheyWereStoredOnEitherPage)
{
    // Posts alternate first-0, second-0, first-1 and so on. The newest-first page must therefore
    // read second-2, first-2, second-1 … first-0 on either instance.
    for (int i = 0; i < 3; ++i) {
        first().pointClientHere();
        ASSERT_TRUE(posted("first-" + std::to_string(i)));
        second().pointClientHere();
        ASSERT_TRUE(posted("second-" + std::to_string(i)));
    }
    for (TestStack* stack : {&first(), &second()}) {
        stack->pointClientHere();
        const std::string page = utf8(httpRequest(kCommunity + "/ke1/sxqk/"));
        std::size_t at = std::string::npos;
        for (int i = 2; i >= 0; --i) {
            for (const std::string who : {"second-", "first-"}) {
                const std::size_t found = page.find(who + std::to_string(i));
                ASSERT_NE(found, std::string::npos) << who << i;
                if (at != std::string::npos) {
                    EXPECT_GT(found, at) << who << i << " is out of order";
                }
                at = found;
            }
        }
    }
}

TEST_P(TwoInstances, PostsFromManyClientsThroughBothAllLand)
{
    std::vector<std::thread> clients;
    std::atomic<int> acknowledged{0};
    const std::string gateways[] = {"127.0.0.1:" + std::to_string(first().port()),
                                    "127.0.0.1:" + std::to_string(second().port())};
    // Eight clients send two posts each, even-numbered clients to the first port and odd ones to
    // the second. Raw exchanges bypass pointClientHere, and both the acknowledgments and the
    // stored lines must come to 16.
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&, c] {
            for (int i = 0; i < 2; ++i) {
                // Each client talks to its own instance, straight at the port.
                const std::string body = "id=c" + std::to_string(c) + "-" + std::to_string(i) + "&us=me";
                const std::string raw =
                    "POST /ke1/lt/asp.asp HTTP/1.1\r\nHost: www.kestrova-community.com\r\n"
                    "Connection: close\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
                if (statusOf(rawExchange(c % 2 ? second().port() : first().port(), raw)) == 200)
                    ++acknowledged;
            }
        });
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(acknowledged, 16);
    EXPECT_EQ(first().store().recentChatLines(1, 0, 100).size(), 16u);
}

TEST_P(TwoInstances, FailedLoginsCountOnEveryInstance)
{
    // Wrong passwords alternate between the instances. If each instance counted only its own
    // failures, neither would reach freeFailures, and the right password would then be accepted.
    const int allowed = options().account.freeFailures;
    for (int i = 0; i < allowed; ++i) {
        (i % 2 ? second() : first()).pointClientHere();
        EXPECT_TRUE(contains(login("kai", "wrong"), "请输入正确的用户名和密码"));
    }
    second().pointClientHere();
    EXPECT_TRUE(contains(login("kai", "pw"), "失败次数过多"));
}

TEST_P(TwoInstances, RecoveryPassedOnOneIsFinishedOnTheOther)
{
    first().pointClientHere();
    // Step three passes on the first instance. Step four on the second must find that grant in the
    // database, and the new password must then log in.
    ASSERT_TRUE(contains(httpRequest(kAccount + "/index.asp?xAction=getpwd3&xusername=kai", 1,
                                     "answer=a&fullname=f" + kStepSubmit),
                         "第三步：重新设置密码。"));
    second().pointClientHere();
    EXPECT_TRUE(contains(
        httpRequest(kAccount + "/index.asp?xAction=getpwd4&xusername=kai", 1, "passwd=newpass" + kStepSubmit),
        "密码重置成功"));
    EXPECT_FALSE(contains(login("kai", "newpass"), "请输入正确的用户名和密码"));
}

class TwoPacedInstances : public TwoInstances
{
protected:
    RouterOptions options() const override
    {
        RouterOptions paced = TestStack::defaultOptions();
        paced.community.postsPerWindow = 4;
        return paced;
    }
};

TEST_P(TwoPacedInstances, ChatPacingHoldsAcrossInstances)
{
    // Four posts, two through each instance, use up the shared window of 4. The fifth is refused
    // on both, which a per-instance count of two would not do.
    for (int i = 0; i < 4; ++i) {
        (i % 2 ? second() : first()).pointClientHere();
        EXPECT_TRUE(posted("line " + std::to_string(i)));
    }
    first().pointClientHere();
    EXPECT_FALSE(posted("one too many"));
    second().pointClientHere();
    EXPECT_FALSE(posted("one too many"));
}

// Each test runs once per backend, and kName names each run after its backend.
const auto kBackends = ::testing::Values(Backend::Sqlite, Backend::Postgres);
const auto kName = [](const auto& testCase) { return backendName(testCase.param); };
INSTANTIATE_TEST_SUITE_P(Backends, TwoInstances, kBackends, kName);
INSTANTIATE_TEST_SUITE_P(Backends, TwoPacedInstances, kBackends, kName);

} // namespace
} // namespace kestrova::test

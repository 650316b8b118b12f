#include "net/ServicePath.h"

#include "RecordingServer.h"
#include "net/Deployment.h"
#include "net/HttpClient.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace kestrova::net;
using namespace kestrova::text;
using kestrova::test::RawRequest;
using kestrova::test::RecordingServer;

namespace {

const std::string kStart = "));</script><title>";
const std::string kEnd = " [http://8016.profile.kestrova.test]</title>";

struct PageCase
{
    const char* name;
    std::string page;
    std::string expected;
};

void PrintTo(const PageCase& c, std::ostream* out)
{
    *out << c.name;
}

class ServicePathFromPageTest : public testing::TestWithParam<PageCase>
{
};

TEST_P(ServicePathFromPageTest, CutsTheSegmentOutOfTheTitle)
{
    EXPECT_EQ(servicePathFromPage(GetParam().page, "8016", "profile.kestrova.test"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServicePathFromPageTest,
    testing::Values(PageCase{"simple", "<html>" + kStart + "abc" + kEnd + "<body>", "abc"},
                    PageCase{"lastStartMarkerCounts", kStart + "old" + kEnd + kStart + "new" + kEnd, "new"},
                    PageCase{"spacesKept", kStart + " a b " + kEnd, " a b "},
                    PageCase{"gbkSegment", kStart + "\xBF\xC6" + kEnd, "\xBF\xC6"},
                    // Not the profile page: no segment rather than the whole page as one.
                    PageCase{"noStartMarker", "<title>abc" + kEnd, ""},
                    PageCase{"noEndMarker", kStart + "abc</title>", ""},
                    PageCase{"endMarkerOfAnotherProfile",
                             kStart + "abc [http://9.profile.kestrova.test]</title>", ""},
                    PageCase{"emptySegment", kStart + kEnd, ""},
                    PageCase{"pageEndsWithStartMarker", "x" + kStart, ""}, PageCase{"emptyPage", "", ""}),
    [](const testing::TestParamInfo<PageCase>& testCase) { return testCase.param.name; });

TEST(LookUpServicePath, FetchesTheProfilePageAndReadsItsTitle)
{
    RecordingServer server([](const RawRequest& r) {
        if (r.requestLine() == "GET /8016 HTTP/1.0")
            return RecordingServer::answer("<html><script>f(" + kStart + "驾考" + kEnd + "</html>");
        return RecordingServer::answer("unexpected");
    });
    Deployment values = Deployment::defaults();
    values.gateway = server.address();
    setDeployment(values);
    // The page is UTF-8; the segment comes back as GBK text.
    EXPECT_EQ(lookUpServicePath("8016"), toGbk("驾考"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].hasHeaderLine("Host: profile.kestrova.test"));
}

// A page with a character GBK lacks is still read (as GB18030); one within GBK does not need the
// GB18030 table, which is loaded in a process of its own to show it (as another test may have).
TEST(LookUpServicePath, APageBeyondGbkIsReadAsGb18030)
{
    RecordingServer server([](const RawRequest&) {
        return RecordingServer::answer("<p>\xF0\x9F\x9A\x97 \xE4\xB6\xAE</p>" + kStart + "驾考" +
                                       kEnd); // 🚗, 䶮
    });
    Deployment values = Deployment::defaults();
    values.gateway = server.address();
    setDeployment(values);
    EXPECT_EQ(lookUpServicePath("8016"), toGbk("驾考"));
}

[[noreturn]] void lookUpAPageInGbkAndExit(const std::string& gateway)
{
    Deployment values = Deployment::defaults();
    values.gateway = gateway;
    setDeployment(values);
    const bool found = lookUpServicePath("8016") == toGbk("驾考");
    std::ifstream maps("/proc/self/maps");
    const std::string mapped{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
    std::_Exit(!found ? 2 : mapped.find("GB18030") != std::string::npos ? 1 : 0);
}

TEST(LookUpServicePath, APageWithinGbkLoadsNoGb18030Table)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RecordingServer server([](const RawRequest&) {
        return RecordingServer::answer("<h1>驾考理论练习</h1>" + kStart + "驾考" + kEnd);
    });
    EXPECT_EXIT(lookUpAPageInGbkAndExit(server.address()), testing::ExitedWithCode(0), "");
}

TEST(LookUpServicePath, AnUnreadablePageGivesNoSegment)
{
    RecordingServer server(
        [](const RawRequest&) { return RecordingServer::answer(kStart + "\xFF\xFE" + kEnd); });
    Deployment values = Deployment::defaults();
    values.gateway = server.address();
    setDeployment(values);
    EXPECT_EQ(lookUpServicePath("8016"), "");
}

} // namespace

// The study service's answer to a phone-link request, read into a link the study centre draws as a
// QR code: only a well-formed http(s) address of printable ASCII within bounds is ever drawn.
#include <core/PhoneLink.h>
#include <gtest/gtest.h>
#include <string>

namespace kestrova::core {
namespace {

TEST(PhoneLink, OnlyAWellFormedAddressBecomesALink)
{
    const std::string longUrl = "http://school.test/web/link/" + std::string(kMaxPhoneLinkBytes, 'a');
    const struct
    {
        std::string body;
        std::optional<std::string> url;
        int expires = 120;
    } cases[] = {
        {R"({"url":"http://192.168.1.20:8460/web/link/abc","expiresIn":120})",
         "http://192.168.1.20:8460/web/link/abc"},
        {R"({"url":"https://kestrova.school.test/web/link/abc","expiresIn":90})",
         "https://kestrova.school.test/web/link/abc", 90},
        {R"({"url":"http://h/web/link/x"})", "http://h/web/link/x"}, // no lifetime: two minutes
        {R"j({"url":"javascript:alert(1)","expiresIn":120})j", std::nullopt},
        {R"({"url":"ftp://h/x","expiresIn":120})", std::nullopt},
        {R"({"url":"http://h/a b","expiresIn":120})", std::nullopt},        // a blank ends an address
        {"{\"url\":\"http://h/\\u00e9\",\"expiresIn\":120}", std::nullopt}, // not ASCII
        {R"({"url":"http://h/x\n","expiresIn":120})", std::nullopt},
        {R"({"url":")" + longUrl + R"("})", std::nullopt},
        {R"({"url":"","expiresIn":120})", std::nullopt},
        {R"({"url":42})", std::nullopt},
        {R"({"url":"http://h/x","expiresIn":0})", std::nullopt},
        {R"({"url":"http://h/x","expiresIn":-5})", std::nullopt},
        {R"({"url":"http://h/x","expiresIn":"120"})", std::nullopt},
        {R"({"link":"http://h/x"})", std::nullopt},
        {R"(["http://h/x"])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto link = parsePhoneLink(c.body);
        ASSERT_EQ(link.has_value(), c.url.has_value()) << c.body;
        if (link) {
            EXPECT_EQ(link->url, *c.url);
            EXPECT_EQ(link->expiresInSeconds, c.expires) << c.body;
        }
    }
}

TEST(PhoneLink, TheAnswersStatusComesBeforeItsBody)
{
    const std::string good = R"({"url":"http://h/web/link/x","expiresIn":120})";
    EXPECT_EQ(readPhoneLinkAnswer({good, 200}).status, StudyStatus::Ok);
    EXPECT_EQ(readPhoneLinkAnswer({good, 200}).value.url, "http://h/web/link/x");
    EXPECT_EQ(readPhoneLinkAnswer({good, 401}).status, StudyStatus::NotLoggedIn);
    EXPECT_EQ(readPhoneLinkAnswer({good, 429}).status, StudyStatus::Unreachable);
    EXPECT_EQ(readPhoneLinkAnswer({"", 0}).status, StudyStatus::Unreachable);
    EXPECT_EQ(readPhoneLinkAnswer({"<html>", 200}).status, StudyStatus::BadAnswer);
    // Each failure is told apart for the learner.
    EXPECT_NE(phoneLinkFailure(StudyStatus::NotLoggedIn), phoneLinkFailure(StudyStatus::Unreachable));
    EXPECT_NE(phoneLinkFailure(StudyStatus::Unreachable), phoneLinkFailure(StudyStatus::BadAnswer));
}

} // namespace
} // namespace kestrova::core

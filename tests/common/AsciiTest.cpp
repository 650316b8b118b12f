// The ASCII helpers fold only A-Z, byte by byte.
#include <ascii/Ascii.h>
#include <gtest/gtest.h>

namespace kestrova::ascii {
namespace {

TEST(AsciiTest, CaseFoldingTouchesOnlyAsciiLetters)
{
    EXPECT_EQ(toLower(std::string_view("Host: WWW.Example.TEST")), "host: www.example.test");
    const std::string utf8 = "\xE9\xA9\xBE\xE8\x80\x83 OK"; // 驾考: no byte of it is an ASCII letter
    EXPECT_EQ(toLower(std::string_view(utf8)), "\xE9\xA9\xBE\xE8\x80\x83 ok");
    EXPECT_TRUE(equalsIgnoringCase("Content-Type", "content-TYPE"));
    EXPECT_FALSE(equalsIgnoringCase("Content-Type", "Content-Typ"));
    EXPECT_FALSE(equalsIgnoringCase("[", "{")); // 0x5B and 0x7B differ by 32 but are not letters
    EXPECT_TRUE(startsWithIgnoringCase("HTTPS://x", "https://"));
    EXPECT_FALSE(startsWithIgnoringCase("http", "https://"));
    EXPECT_EQ(trimmed(" \t chunked\t "), "chunked");
    EXPECT_EQ(trimmed(" \t "), "");
}

TEST(AsciiTest, HexDigitsBothWays)
{
    for (unsigned v = 0; v < 16; ++v) {
        EXPECT_EQ(hexValue(hexDigit(v)), static_cast<int>(v));
        EXPECT_EQ(hexValue(toLower(hexDigit(v))), static_cast<int>(v));
    }
    for (char c : {'g', 'G', '/', ':', '@', '`', ' '})
        EXPECT_EQ(hexValue(c), -1) << c;
    std::string out;
    appendPercentByte(out, 0xB5);
    appendPercentByte(out, 0x0A);
    EXPECT_EQ(out, "%B5%0A");
}

} // namespace
} // namespace kestrova::ascii

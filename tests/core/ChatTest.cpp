// The chat corner's address, sender line, body and permission.
#include <core/Chat.h>
#include <gtest/gtest.h>

namespace kestrova::core {
namespace {

TEST(ChatTest, TheSubjectChoosesTheRoom)
{
    EXPECT_EQ(chatPostAddress(GBK("科目一"), "kestrova-community"),
              "http://www.kestrova-community.com/ke1/lt/asp.asp");
    EXPECT_EQ(chatPostAddress(GBK("科目四"), "kestrova-community"),
              "http://www.kestrova-community.com/ke4/lt/asp.asp");
    EXPECT_FALSE(chatPostAddress("", "kestrova-community"));
    EXPECT_FALSE(chatPostAddress(GBK("科目二"), "kestrova-community"));
}

TEST(ChatTest, TheBodyCarriesTheLineAndItsSenderUnescaped)
{
    const Text sender = senderLine(GBK("张三"), {8, 16, 9, 5, 7});
    EXPECT_EQ(sender, GBK("张三") + "[8-16-9:5:7]\r\n");
    EXPECT_EQ(senderLine("u", {12, 31, 23, 59, 0}), "u[12-31-23:59:0]\r\n");
    EXPECT_EQ(chatPostBody(GBK("你好 a&b=c"), sender), "id=你好 a&b=c&us=张三[8-16-9:5:7]\r\n");
    EXPECT_EQ(chatPostBody("", "u[1-1-0:0:0]\r\n"), "id=&us=u[1-1-0:0:0]\r\n"); // an empty entry still posts
}

TEST(ChatTest, OnlyTheRightOneClears)
{
    EXPECT_TRUE(mayClearChat("1"));
    for (const char* right : {"", "0", "11", " 1", "1 "})
        EXPECT_FALSE(mayClearChat(right)) << right;
}

} // namespace
} // namespace kestrova::core

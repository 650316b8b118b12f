// Speech requests and the navigation click setting: the encoding of spoken texts, the address,
// muting and restoring the click over a settings file of the test's own, the first start's seed,
// and the speech switch.
#include <core/Speech.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kestrova::core {
namespace {

namespace fs = std::filesystem;

TEST(SpeechTest, EveryByteOfTheUtf8TextIsPercentEncoded)
{
    struct Case
    {
        Text text;
        const char* encoded;
    };
    const Case cases[] = {
        {"abc", "%61%62%63"},
        {"#", "%23"},
        {"###", "%23%23%23"}, // no pauses of the program's own
        {"\r\n", "%0D%0A"},
        {"a b", "%61%20%62"},
        {"", ""},
        {GBK("中"), "%E4%B8%AD"},
        {GBK("瞭望"), "%E7%9E%AD%E6%9C%9B"}, // outside GB2312, inside GBK: spoken too
        {"\x81", ""},                        // not a text at all: sent empty
    };
    for (const Case& c : cases)
        EXPECT_EQ(encodeSpeechText(c.text), c.encoded) << c.encoded;
}

TEST(SpeechTest, TheRequestAddress)
{
    EXPECT_EQ(speechAddress("tts.", "kestrova", ".test", "201308", "#"),
              "http://tts.kestrova.test/sockets/tts.asp?dir=zh&speed=0&B=1&ID=201308&chr=MiaHead&vc=VW%20Lily"
              "&text=%23");
    const std::string empty = speechAddress("tts.", "kestrova", ".test", "201308", "");
    EXPECT_TRUE(empty.ends_with("&text=")) << empty;
    // Speech switched off: the host piece is empty and the name is no speech service's.
    EXPECT_EQ(speechAddress("tts.", "", ".test", "201308", "a").rfind("http://tts..test/sockets/tts.asp?", 0),
              0u);
    EXPECT_EQ(explanationSpeech(GBK("因为")), GBK("为你解释本题##因为：因为"));
}

TEST(SpeechTest, TextAfterTheLastSeparator)
{
    EXPECT_EQ(textAfterLast(GBK("REG_SZ - 字符串值，值为：1"), GBK("：")), "1");
    EXPECT_EQ(textAfterLast(GBK("a：b：c"), GBK("：")), "c");
    EXPECT_EQ(textAfterLast(GBK("a："), GBK("：")), "");
    EXPECT_EQ(textAfterLast("abc", GBK("：")), "");
    EXPECT_EQ(textAfterLast("", GBK("：")), "");
}

class NavigationClickTest : public ::testing::Test
{
protected:
    fs::path dir =
        fs::temp_directory_path() / ("kestrova-click-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    RegistryHelper registry{SettingsFile(dir / "settings")};

    void SetUp() override { fs::remove_all(dir); }
    void TearDown() override { fs::remove_all(dir); }

    void setSound(const std::string& value, int type)
    {
        ASSERT_TRUE(registry.writeValue(navigationClickKey(), "", value, type));
    }
    int type()
    {
        int t = -1;
        registry.readValue(navigationClickKey(), "", &t);
        return t;
    }
};

TEST_F(NavigationClickTest, MutingAppendsOneAndRestoringTakesItAwayKeepingTheType)
{
    for (const int t : {kRegSz, kRegExpandSz}) {
        setSound("/usr/share/kestrova/click.wav", t);
        EXPECT_EQ(setNavigationClick(registry, true), 1);
        EXPECT_EQ(navigationClickSound(registry), "/usr/share/kestrova/click.wav1");
        EXPECT_EQ(type(), t);
        EXPECT_EQ(setNavigationClick(registry, true), 1); // already muted: unchanged
        EXPECT_EQ(navigationClickSound(registry), "/usr/share/kestrova/click.wav1");
        EXPECT_EQ(setNavigationClick(registry, false), 1);
        EXPECT_EQ(navigationClickSound(registry), "/usr/share/kestrova/click.wav");
        EXPECT_EQ(type(), t);
        EXPECT_EQ(setNavigationClick(registry, false), 1); // not muted: unchanged
        EXPECT_EQ(navigationClickSound(registry), "/usr/share/kestrova/click.wav");
    }
}

TEST_F(NavigationClickTest, APathThatEndsInOneLooksMuted)
{
    setSound("/sounds/beep1", kRegSz);
    EXPECT_EQ(setNavigationClick(registry, true), 1);
    EXPECT_EQ(navigationClickSound(registry), "/sounds/beep1");
    EXPECT_EQ(setNavigationClick(registry, false), 1);
    EXPECT_EQ(navigationClickSound(registry), "/sounds/beep"); // loses its own last character
}

TEST_F(NavigationClickTest, AnEmptyOrMissingSettingIsNeverChanged)
{
    EXPECT_EQ(setNavigationClick(registry, true), 0);
    EXPECT_EQ(setNavigationClick(registry, false), 0);
    EXPECT_FALSE(registry.valueExists(navigationClickKey()));
    for (const std::string& value : {std::string(), std::string("   "), std::string("\0/x.wav", 7)}) {
        setSound(value, kRegSz);
        EXPECT_EQ(setNavigationClick(registry, true), 0);
        EXPECT_EQ(registry.readValue(navigationClickKey(), ""), value);
    }
}

TEST_F(NavigationClickTest, TheFirstStartSeedsTheSettingAndLaterStartsLeaveIt)
{
    EXPECT_TRUE(seedNavigationClick(registry, "/opt/kestrova/share/kestrova/sounds/navigation-click.wav"));
    EXPECT_EQ(navigationClickSound(registry), "/opt/kestrova/share/kestrova/sounds/navigation-click.wav");
    EXPECT_EQ(setNavigationClick(registry, true), 1);
    // Muted, emptied by the user, or holding another value: left alone.
    EXPECT_FALSE(seedNavigationClick(registry, "/elsewhere/click.wav"));
    EXPECT_EQ(navigationClickSound(registry), "/opt/kestrova/share/kestrova/sounds/navigation-click.wav1");
    setSound("", kRegSz);
    EXPECT_FALSE(seedNavigationClick(registry, "/elsewhere/click.wav"));
    EXPECT_EQ(navigationClickSound(registry), "");
}

TEST(SpeechSwitchTest, SwitchingOffKeepsTheHostPieceAndSwitchingOnRestoresIt)
{
    Text remoteValue8 = "kestrova";
    Text tag;
    switchSpeech(false, remoteValue8, tag);
    EXPECT_EQ(remoteValue8, "");
    EXPECT_EQ(tag, "kestrova");
    switchSpeech(true, remoteValue8, tag);
    EXPECT_EQ(remoteValue8, "kestrova");
}

} // namespace
} // namespace kestrova::core

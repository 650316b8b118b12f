// The media hosts called directly with the requests the client's browser views make.
#include "media/MediaService.h"

#include "speech/WavReader.h"

#include <deployment/DeploymentDefaults.h>
#include <gtest/gtest.h>
#include <text/TextOps.h>

using namespace kestrova::services;
namespace stack = kestrova::deployment::stack;
using kestrova::testing::peakLevel;
using kestrova::testing::readWav;
using kestrova::text::convertEncoding;
using kestrova::text::fromGbk;
using kestrova::text::textBetween;

namespace {

// Builds a bare request. The path is the target up to its first '?', or the whole target when
// there is none, because find gives npos and substr(0, npos) takes everything. The port defaults
// to the main port, and the method to GET unless a refusal case passes another.
Request get(std::string_view host, std::string_view target, unsigned short port = stack::kMainPort,
            std::string method = "GET")
{
    Request request;
    request.method = std::move(method);
    request.target = target;
    request.path = target.substr(0, target.find('?'));
    request.host = host;
    request.port = port;
    return request;
}

// The path of one of the client's deployment addresses.
std::string pathOf(std::string_view url)
{
    return std::string(url.substr(url.find('/', url.find("://") + 3)));
}

const MediaService& service()
{
    // A function-local static is built on the first call and then shared by every test, so
    // repeated handle calls in one test reach the same service object.
    static const MediaService instance;
    return instance;
}

// An empty error means the size was read. On failure both dimensions stay 0.
struct JpegSize
{
    int width = 0;
    int height = 0;
    std::string error;
};

// Walks the JPEG segments up to the frame header, as a decoder would.
JpegSize readJpegSize(std::string_view bytes)
{
    // Bytes are read as unsigned char so that marker bytes such as 0xFF compare as 255 and not as
    // a negative char.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // A JPEG must open with the start-of-image marker FF D8. The four-byte minimum also makes the
    // end check below read inside the buffer.
    if (bytes.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return {0, 0, "no start-of-image marker"};
    // The end-of-image marker FF D9 must be the last two bytes.
    if (byte(bytes.size() - 2) != 0xFF || byte(bytes.size() - 1) != 0xD9)
        return {0, 0, "no end-of-image marker"};
    // Each segment is 0xFF, a marker byte and a big-endian length that counts itself but not the
    // marker. So the next segment starts 2 + length further on: FF E0 00 10 at pos 2 puts the next
    // segment at 20.
    for (std::size_t pos = 2; pos + 4 <= bytes.size();) {
        if (byte(pos) != 0xFF)
            return {0, 0, "segment does not start with 0xFF"};
        const int marker = byte(pos + 1);
        const std::size_t length = byte(pos + 2) << 8 | byte(pos + 3);
        // In the JPEG standard, C0 to CF are start-of-frame markers except C4 (Huffman tables), C8
        // (reserved) and CC (arithmetic conditioning).
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // After the length comes a precision byte at pos+4, the height at pos+5..6 and the width
        // at pos+7..8, hence the nine-byte bound. A truncated frame is skipped like any other
        // segment.
        if (frame && pos + 9 <= bytes.size())
            return {byte(pos + 7) << 8 | byte(pos + 8), byte(pos + 5) << 8 | byte(pos + 6), {}};
        pos += 2 + length;
    }
    // Also reached when a segment length carries the walk past the buffer's end.
    return {0, 0, "no frame header"};
}

// What an answer carries, whether its own body or one shared with every other answer.
const std::string& bodyOf(const Response& response)
{
    // Large bodies come back in sharedBody with body left empty, so tests read through here to
    // work for both kinds of answer.
    return response.sharedBody ? *response.sharedBody : response.body;
}

} // namespace

TEST(MediaService, MusicPageLoopsOurThemeOnBothPorts)
{
    const auto musicPath = pathOf(kestrova::deployment::kMusicUrl.value);
    ASSERT_EQ(musicPath, "/DJbox2010_YY.swf");
    for (const auto port : {stack::kMusicPort, stack::kMainPort}) {
        const auto page = service().handle(get(stack::kMusicHost, musicPath, port));
        ASSERT_EQ(page.status, 200) << port;
        EXPECT_EQ(page.contentType, "text/html; charset=gbk");
        const auto audioTag = textBetween(page.body, "<audio", ">");
        EXPECT_NE(audioTag.find("autoplay"), std::string::npos);
        EXPECT_NE(audioTag.find(" loop"), std::string::npos);
        // The source is taken from the page and requested on the same port, so the page's link
        // must resolve on both the music port and the main port.
        const auto source = textBetween(audioTag, "src=\"", "\"");
        ASSERT_FALSE(source.empty()) << page.body;

        const auto audio = service().handle(get(stack::kMusicHost, source, port));
        ASSERT_EQ(audio.status, 200);
        EXPECT_EQ(audio.contentType, "audio/wav");
        const auto wav = readWav(bodyOf(audio));
        ASSERT_EQ(wav.error, "");
        EXPECT_EQ(wav.channels, 1);
        // 64 beats at 96 per minute is 64 × 60 / 96 = 40 seconds.
        EXPECT_NEAR(wav.seconds(), 64 * 60.0 / 96, 0.01); // the score: 16 bars of 4 beats at 96 bpm
        EXPECT_GT(peakLevel(wav), 20000);
        // 32767 is the 16-bit maximum, so a peak at it would show clipping.
        EXPECT_LT(peakLevel(wav), 32767) << "scaled below full scale, never clipped";
    }
}

TEST(MediaService, WallpaperIsAn800x600Jpeg)
{
    const auto path = pathOf(kestrova::deployment::kWallpaperUrl.value);
    const auto response = service().handle(get(stack::kImageHost, path));
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.contentType, "image/jpeg");
    const auto size = readJpegSize(bodyOf(response));
    EXPECT_EQ(size.error, "");
    EXPECT_EQ(size.width, 800);
    EXPECT_EQ(size.height, 600);
    EXPECT_GT(bodyOf(response).size(), 10000u) << "a real picture, not a blank";
}

// Readers that do not read must not each hold a copy of the large bodies: every answer points at
// the same bytes.
TEST(MediaService, LargeBodiesAreOneSharedBufferNotACopyPerAnswer)
{
    // The theme is asked for on the music port and the wallpaper on the main port, get's default.
    const auto theme = get(stack::kMusicHost, "/kestrova-theme.wav", stack::kMusicPort);
    const auto wallpaper = get(stack::kImageHost, pathOf(kestrova::deployment::kWallpaperUrl.value));
    for (const auto& request : {theme, wallpaper}) {
        const auto first = service().handle(request);
        const auto second = service().handle(request);
        ASSERT_EQ(first.status, 200) << request.path;
        ASSERT_TRUE(first.sharedBody) << request.path;
        // Equal pointers show that both answers hold one buffer rather than two copies.
        EXPECT_EQ(first.sharedBody.get(), second.sharedBody.get()) << request.path;
        EXPECT_TRUE(first.body.empty());
        EXPECT_GT(first.sharedBody->size(), 10000u) << request.path;
    }
}

TEST(MediaService, TutorialTeachesTheClient)
{
    const auto path = pathOf(kestrova::deployment::kTutorialUrl.value);
    const auto response = service().handle(get(stack::kMakerHost, path));
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.contentType, "text/html; charset=gbk");
    // An empty conversion is taken as proof that the body is not valid GBK.
    const auto text = convertEncoding(response.body, "GBK", "UTF-8");
    ASSERT_FALSE(text.empty()) << "the page is valid GBK";
    // The title is cut from the raw GBK bytes, which works because the tag markers are ASCII, and
    // only then decoded.
    EXPECT_EQ(fromGbk(textBetween(response.body, "<title>", "</title>")), "Kestrova 驾考理论练习 - 使用教程");

    // Phrases are UTF-8 and searched in the converted text. Subject one: 100 questions at 1 point,
    // so 90 points needs 90 right. Subject four: 50 at 2 points, so 45 right, at most 5 wrong.
    const char* const mustSay[] = {
        // logging in, registering, recovering a password
        "登录",
        "会员注册成功",
        "密码提示问题",
        "密码重置成功",
        // the three modes and the buttons that drive them
        "顺序模式",
        "随机模式",
        "考试模式",
        "选择模式",
        "提交答案",
        "听解释",
        "本题还未答题！",
        // the exam rules
        "<td>科目一</td><td>100 题</td><td>45 分钟</td><td>每题 1 分</td>",
        "<td>科目四</td><td>50 题</td><td>30 分钟</td><td>每题 2 分</td>",
        // the pass mark as the program scores it: 90 passes (subject 4: five wrong still pass)
        "90 分及以上（至少答对 90 题，最多错 10 题）",
        "90 分及以上（至少答对 45 题，最多错 5 题）",
        "正好 90 分也合格",
        // the study centre
        "学习中心",
        "错题本",
        "模拟考试",
        // speech, chat, music
        "关闭/打开提示声音(下一题生效)",
        "发送信息",
        "上线消息清屏",
        "开启320K高音质DJ",
    };
    for (const auto* phrase : mustSay)
        EXPECT_NE(text.find(phrase), std::string::npos) << phrase;
    // A mark of exactly 90 passes: nothing may teach that it takes more.
    for (const auto* wrong : {"高于 90 分", "正好 90 分不合格", "至少答对 91 题", "至少答对 46 题"})
        EXPECT_EQ(text.find(wrong), std::string::npos) << wrong;
    // The deployment's service number must appear in the page text.
    EXPECT_NE(text.find(std::string(kestrova::deployment::kServiceNumber.value)), std::string::npos);
    // A "{{" left over would be a placeholder the service did not replace.
    EXPECT_EQ(text.find("{{"), std::string::npos) << "every deployment value filled in";
}

TEST(MediaService, HomePageLinksTheTutorialAndWallpaper)
{
    const auto response = service().handle(get(stack::kMakerHost, "/"));
    ASSERT_EQ(response.status, 200);
    // Links are matched against the full deployment URLs, not just their paths.
    const auto text = fromGbk(response.body);
    EXPECT_NE(text.find("href=\"" + std::string(kestrova::deployment::kTutorialUrl.value) + "\""),
              std::string::npos);
    EXPECT_NE(text.find("src=\"" + std::string(kestrova::deployment::kWallpaperUrl.value) + "\""),
              std::string::npos);
    EXPECT_EQ(text.find("{{"), std::string::npos);
}

TEST(MediaService, UnknownPathsHostsAndMethodsAreRefusedClearly)
{
    // The status and the UTF-8 text expected inside the page's error paragraph.
    struct Case
    {
        std::string host;
        std::string target;
        std::string method;
        int status;
        std::string says;
    };
    // The cases cover: a wrong path on a known host, paths served by another host, a path that
    // differs only in letter case, markup in the path, an unknown host, and a method other than
    // GET.
    const Case cases[] = {
        {std::string(stack::kMusicHost), "/", "GET", 404, "没有 / 这个页面"},
        {std::string(stack::kMusicHost), "/DJbox2010_YY.swf.bak", "GET", 404, "没有 /DJbox2010_YY.swf.bak"},
        {std::string(stack::kMusicHost), "/wallpaper.jpg", "GET", 404, "没有 /wallpaper.jpg"},
        {std::string(stack::kImageHost), "/JC.htm", "GET", 404, "没有 /JC.htm"},
        {std::string(stack::kMakerHost), "/jc.htm", "GET", 404, "没有 /jc.htm"},
        {std::string(stack::kMakerHost), "/<script>", "GET", 404, "没有 /&lt;script&gt; 这个页面"},
        {"unknown.kestrova.test", "/", "GET", 404, "没有网站 unknown.kestrova.test"},
        {std::string(stack::kMakerHost), "/", "POST", 405, "只接受 GET"},
    };
    for (const auto& c : cases) {
        const auto response = service().handle(get(c.host, c.target, stack::kMainPort, c.method));
        EXPECT_EQ(response.status, c.status) << c.host << c.target;
        EXPECT_EQ(response.contentType, "text/html; charset=gbk");
        // The message is read only from the error paragraph. The "/<script>" case passes only if
        // the page escapes the path as &lt;script&gt;.
        EXPECT_NE(fromGbk(textBetween(response.body, "<p id=\"error\">", "</p>")).find(c.says),
                  std::string::npos)
            << c.host << c.target << "\n"
            << fromGbk(response.body);
    }
}

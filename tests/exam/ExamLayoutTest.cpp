#include <QTest>
#include <exam/ExamWindow.h>
#include <exam/ResultWindow.h>
#include <gtest/gtest.h>
#include <ui/BrowserView.h>
#include <ui/Drawing.h>

namespace kestrova::exam {
namespace {

// How far text stands out from its background, as WCAG measures it, and the shade the canvases
// draw a colour in when it would not read (values are 0x00BBGGRR).
TEST(ExamLayoutTest, ContrastAndTheReadableShadeOfAColour)
{
    struct Case
    {
        std::uint32_t first;
        std::uint32_t second;
        double ratio;
    };
    for (const Case& c :
         {Case{0x000000, 0xFFFFFF, 21.0}, Case{0xFFFFFF, 0x000000, 21.0}, Case{0x123456, 0x123456, 1.0},
          Case{0x0000FF, 0xFFFFFF, 4.00}, // red
          Case{0xFF0000, 0xFFFFFF, 8.59}, // blue
          Case{0x767676, 0xFFFFFF, 4.54}, Case{0x777777, 0xFFFFFF, 4.48}, Case{0xE5E5E5, 0xFFFFFF, 1.26}})
        EXPECT_NEAR(ui::contrastRatio(c.first, c.second), c.ratio, 0.01) << std::hex << c.first;

    struct Shade
    {
        std::uint32_t text;
        std::uint32_t background;
    };
    for (const Shade& s : {Shade{0x0000FF, 0xFFFFFF}, Shade{0x777777, 0xFFFFFF}, Shade{0xE5E5E5, 0xFFFFFF},
                           Shade{0x404040, 0x000000}, Shade{0x00FFFF, 0xFFFFFF}}) {
        const std::uint32_t drawn = ui::readableColour(s.text, s.background);
        EXPECT_GE(ui::contrastRatio(drawn, s.background), 4.5) << std::hex << s.text;
        // The least change: one step less would not read.
        EXPECT_LT(ui::contrastRatio(drawn, s.background), 4.7) << std::hex << s.text;
    }
    // Red keeps its hue, only darker; colours that read already stay as they are.
    const std::uint32_t red = ui::readableColour(0x0000FF, 0xFFFFFF);
    EXPECT_EQ(red & 0xFFFF00, 0u);
    EXPECT_LT(red, 0xFFu);
    for (const std::uint32_t fine : {0xFF0000u, 0x000000u, 0x1F7A00u})
        EXPECT_EQ(ui::readableColour(fine, 0xFFFFFF), fine);
}

TEST(ExamLayoutTest, EveryDesignControlIsThereByName)
{
    ExamWindow window;
    for (const char* name :
         {"透明标签3",     "图片框3", "画板1",   "图片框1",          "图片框5",       "透明标签1",
          "超文本浏览框4", "图片框4", "单选框1", "单选框4",          "选择框1",       "选择框4",
          "画板4",         "画板5",   "画板2",   "聊天超文本浏览框", "编辑框3",       "按钮6",
          "分组框2",       "单选框5", "单选框6", "单选框7",          "按钮2",         "按钮7",
          "按钮10",        "按钮11",  "选择框7", "状态条1",          "超文本浏览框2", "超文本浏览框5",
          "超文本浏览框1", "编辑框2", "按钮3",   "选择框5",          "画板3",         "聊天超文本浏览框1",
          "按钮8",         "按钮9"})
        EXPECT_TRUE(window.findChild<QWidget*>(QString::fromUtf8(name))) << name;
    for (const char* name : {"时钟1", "时钟2"})
        EXPECT_TRUE(window.findChild<ui::Timer*>(QString::fromUtf8(name))) << name;
    EXPECT_EQ(window.caption(), GBK("KestrovaV1.0"));
    EXPECT_EQ(window.designWidth(), 981);
    EXPECT_EQ(window.designHeight(), 722);
    // Never smaller than its design: the controls sit at fixed places.
    window.resize(400, 300);
    EXPECT_EQ(window.designWidth(), 981);
    EXPECT_EQ(window.designHeight(), 722);
}

TEST(ExamLayoutTest, TheDesignStateBeforeAnyPractice)
{
    ExamWindow window;
    ASSERT_TRUE(window.open());
    for (ui::Button* button : {window.submitButton, window.explainButton, window.nextButton})
        EXPECT_TRUE(button->isDisabled());
    for (QWidget* hidden :
         {static_cast<QWidget*>(window.clockCanvas), static_cast<QWidget*>(window.statusCanvas),
          static_cast<QWidget*>(window.mediaPanel), static_cast<QWidget*>(window.answerRadios[0]),
          static_cast<QWidget*>(window.answerChecks[3])})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    EXPECT_EQ(window.answerRadios[2]->tag(), "3");
    EXPECT_EQ(window.examClockTimer->period(), 0);
    EXPECT_EQ(window.statusBar->paneCount(), 4);
    EXPECT_EQ(window.statusBar->paneText(0), GBK("QQ账号："));
    EXPECT_EQ(window.statusBar->paneWidth(0), 243);
    // No page is loaded by the layout: the engine stays down.
    EXPECT_FALSE(window.onlineCountView->hasEngineView());
    EXPECT_FALSE(window.messagesView->hasEngineView());
    // The chat views are kept from taking input.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window.chatView->isDisabled() && window.messagesView->isDisabled(); }, 2000));
    window.hide();
}

TEST(ExamLayoutTest, TheResultWindowOnlyHidesOnClose)
{
    ResultWindow window;
    EXPECT_EQ(window.caption(), GBK("考试结果"));
    EXPECT_EQ(window.designWidth(), 576);
    ASSERT_TRUE(window.open());
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isDestroyed());
    EXPECT_EQ(window.resultCanvas->geometry(), QRect(195, 32, 304, 134));
    // "查看错题" lies inside the window, clear of the picture and the result text, and waits for an
    // exam to review.
    const QRect review = window.reviewButton->geometry();
    EXPECT_TRUE(window.client()->rect().contains(review));
    EXPECT_FALSE(review.intersects(window.resultCanvas->geometry()));
    EXPECT_FALSE(review.intersects(window.verdictPicture->geometry()));
    EXPECT_EQ(window.reviewButton->caption(), GBK("查看错题"));
    EXPECT_TRUE(window.reviewButton->isDisabled());
}

} // namespace
} // namespace kestrova::exam

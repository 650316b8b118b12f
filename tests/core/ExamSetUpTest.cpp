// The exam window's set-up values: per-subject constants, the community addresses, the captions
// with the online count, the date, the pane widths and the two enlarge toggles.
#include <core/ExamSetUp.h>
#include <core/QuestionSource.h>
#include <gtest/gtest.h>

namespace kestrova::core {
namespace {

TEST(ExamSetUpTest, EachSubjectHasItsConstantsAndPages)
{
    const auto one = subjectSetUp(subjectOne());
    ASSERT_TRUE(one);
    EXPECT_EQ(one->questionTotal, "100");
    EXPECT_EQ(one->indexBase, 0);
    EXPECT_EQ(messagesAddress("kestrova-community", *one), "http://www.kestrova-community.com/ke1/sxqk/");
    const auto four = subjectSetUp(subjectFour());
    ASSERT_TRUE(four);
    EXPECT_EQ(four->questionTotal, "50");
    EXPECT_EQ(four->indexBase, 1536);
    EXPECT_EQ(messagesAddress("kestrova-community", *four), "http://www.kestrova-community.com/ke4/sxqk/");
    EXPECT_FALSE(subjectSetUp(GBK("科目二")));
    EXPECT_EQ(onlineCountAddress("kestrova-community"), "http://www.kestrova-community.com/zxrs/");
}

TEST(ExamSetUpTest, TheCaptionAddsTheCountPagesNumberToTheRandomBase)
{
    EXPECT_EQ(onlineCaption(subjectOne(), "25", 10000),
              GBK("KestrovaV1.0  科目一考试练习   【当前10025人在线】"));
    EXPECT_EQ(onlineCaption(subjectFour(), "", 9121),
              GBK("KestrovaV1.0  科目四考试练习   【当前9121人在线】"));
    EXPECT_EQ(onlineCaption(subjectFour(), GBK("3 人"), 9121),
              GBK("KestrovaV1.0  科目四考试练习   【当前9124人在线】"));
    EXPECT_FALSE(onlineCaption("", "25", 10000));
    EXPECT_EQ(creationCaption(""), GBK("Kestrova   【当前人在线】"));
    EXPECT_EQ(creationCaption("7"), GBK("Kestrova   【当前7人在线】"));

    struct Case
    {
        Text text;
        long long number;
    };
    for (const Case& c : {Case{"25", 25}, Case{"", 0}, Case{"abc", 0}, Case{" 12x", 12}, Case{"-3", -3},
                          Case{"007", 7}, Case{GBK("人"), 0}})
        EXPECT_EQ(leadingNumber(c.text), c.number) << c.text;
}

TEST(ExamSetUpTest, DateAndPanes)
{
    EXPECT_EQ(dateText(2013, 8, 16), GBK("2013年8月16日"));
    EXPECT_EQ(dateText(2024, 12, 1), GBK("2024年12月1日"));
    EXPECT_EQ(paneWidth(975, 4), 243);
    EXPECT_EQ(paneWidth(1200, 4), 300);
    EXPECT_EQ(paneWidth(975, 0), 0);
}

TEST(ExamSetUpTest, TwoTogglesReturnToTheDesignSizes)
{
    EXPECT_EQ(toggledPictureWidth(216), 430);
    EXPECT_EQ(toggledPictureWidth(430), 216);
    const MediaPanelSizes design;
    const MediaPanelSizes enlarged = toggledMediaSizes(design);
    EXPECT_EQ(enlarged, (MediaPanelSizes{430, 196, 466, 381, 448, 204}));
    EXPECT_EQ(toggledMediaSizes(enlarged), design);
}

} // namespace
} // namespace kestrova::core

// The logic under the reading, atlas and sprint pages: which options reading mode marks right, where
// an atlas picture is fetched (and that a name from the stack cannot lead elsewhere), the title of a
// picture the bank names nowhere, and the reading of the atlas and sprint answers, refused whole
// when they are not as the stack sends them.
#include <core/StudyPages.h>
#include <gtest/gtest.h>

namespace kestrova::core {
namespace {

Question choice(const Text& answer, std::array<Text, 4> options = {"a", "b", "c", "d"})
{
    Question q;
    q.question = "q";
    q.options = options;
    q.answer = answer;
    return q;
}

TEST(StudyPagesLogicTest, ReadingModeMarksTheRightOptions)
{
    struct Case
    {
        const char* what;
        Question question;
        std::vector<int> digits;
        std::vector<bool> right;
        Text answerLine;
    };
    for (const Case& c : {
             Case{"true/false, 错误 right",
                  choice("2", {"", "", "", ""}),
                  {1, 2},
                  {false, true},
                  GBK("正确答案：错误")},
             Case{"true/false, 正确 right",
                  choice("1", {"", "", "", ""}),
                  {1, 2},
                  {true, false},
                  GBK("正确答案：正确")},
             Case{"one answer", choice("3"), {1, 2, 3, 4}, {false, false, true, false}, GBK("正确答案：C")},
             Case{"several answers",
                  choice("134"),
                  {1, 2, 3, 4},
                  {true, false, true, true},
                  GBK("正确答案：ACD")},
             Case{"an empty option is left out",
                  choice("2", {"a", "b", "c", ""}),
                  {1, 2, 3},
                  {false, true, false},
                  GBK("正确答案：B")},
         }) {
        SCOPED_TRACE(c.what);
        std::vector<int> digits;
        std::vector<bool> right;
        for (const ReadingOption& option : readingOptions(c.question)) {
            digits.push_back(option.digit);
            right.push_back(option.right);
            EXPECT_EQ(option.caption, choiceCaptions(c.question)[static_cast<std::size_t>(option.digit - 1)]);
        }
        EXPECT_EQ(digits, c.digits);
        EXPECT_EQ(right, c.right);
        EXPECT_EQ(readingAnswerLine(c.question), c.answerLine);
    }
}

TEST(StudyPagesLogicTest, AnAtlasPictureIsFetchedFromTheBanksPictureFolderOnly)
{
    EXPECT_EQ(atlasImageAddress("tiku.", "kestrova", ".test", "signs/p-height-3.5.png"),
              "http://tiku.kestrova.test/pictures/signs/p-height-3.5.png");
    for (const char* image : {"", "/etc/passwd", "../account/x.png", "signs/../../x.png", "signs/a.png?x=1",
                              "signs/a b.png", "signs/a.png#x", "http://elsewhere/x.png"})
        EXPECT_EQ(atlasImageAddress("tiku.", "kestrova", ".test", image), "") << image;
}

TEST(StudyPagesLogicTest, APictureWithoutANameIsTitledByItsFile)
{
    AtlasPicture named{
        "signs/p-no-entry.svg", "signs/p-no-entry.png", GBK("禁令标志"), GBK("禁止驶入"), {}, {373}};
    EXPECT_EQ(atlasPictureTitle(named), GBK("禁止驶入"));
    AtlasPicture unnamed{"signals/light-green.svg", "signals/light-green.png", {}, {}, {}, {}};
    EXPECT_EQ(atlasPictureTitle(unnamed), GBK("（题库没有给出名称：light-green）"));
    EXPECT_EQ(atlasQuestionText(1540), GBK("科目四 第1540题"));
}

TEST(StudyPagesLogicTest, TheAtlasAndTheSprintAreReadAsTheStackSendsThem)
{
    const StudyRead<std::vector<AtlasGroup>> atlas = readAtlas(
        {R"({"groups":[{"group":"signs","title":"交通标志","pictures":[{"picture":"signs/p-stop.svg",)"
         R"("image":"signs/p-stop.png","kind":"禁令标志","name":"停车让行","meaning":"停车瞭望","questions":[3,9]}]},)"
         R"({"group":"police","title":"交通警察手势","pictures":[]}]})",
         200});
    ASSERT_TRUE(atlas.ok());
    ASSERT_EQ(atlas.value.size(), 2u);
    EXPECT_EQ(atlas.value[0].title, GBK("交通标志"));
    ASSERT_EQ(atlas.value[0].pictures.size(), 1u);
    const AtlasPicture& stop = atlas.value[0].pictures[0];
    EXPECT_EQ(stop.name, GBK("停车让行"));
    EXPECT_EQ(stop.kind, GBK("禁令标志"));
    EXPECT_EQ(stop.meaning, GBK("停车瞭望"));
    EXPECT_EQ(stop.image, "signs/p-stop.png");
    EXPECT_EQ(stop.questions, (std::vector<int>{3, 9}));
    const std::vector<AtlasRow> rows = atlasRows(atlas.value);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].group, 0u);

    const StudyRead<std::vector<SprintQuestion>> sprint = readSprint(
        {R"({"subject":1,"size":100,"questions":[{"index":7,"source":"own","answered":3,"correct":1,)"
         R"("rate":null},{"index":9,"source":"deployment","answered":0,"correct":0,"rate":0.5}]})",
         200});
    ASSERT_TRUE(sprint.ok());
    ASSERT_EQ(sprint.value.size(), 2u);
    EXPECT_TRUE(sprint.value[0].own);
    EXPECT_EQ(sprint.value[0].answered, 3);
    EXPECT_FALSE(sprint.value[0].rate.has_value());
    EXPECT_FALSE(sprint.value[1].own);
    EXPECT_DOUBLE_EQ(sprint.value[1].rate.value_or(0), 0.5);
    EXPECT_EQ(sprintSummary(sprint.value), GBK("考前冲刺：共 2 题（你的薄弱题 1 道，大家的易错题 1 道）"));

    // Anything else is refused whole.
    for (const char* body :
         {R"({"groups":[{"group":"signs","title":"t","pictures":[{"picture":"p","image":"i","kind":"",)"
          R"("name":"","meaning":"","questions":["3"]}]}]})",
          R"({"groups":[{"group":"signs","pictures":[]}]})", R"({"groups":{}})", "not json"})
        EXPECT_EQ(readAtlas({body, 200}).status, StudyStatus::BadAnswer) << body;
    for (const char* body :
         {R"({"questions":[{"index":7,"source":"mine","answered":3,"correct":1,"rate":null}]})",
          R"({"questions":[{"index":7,"source":"own","answered":3,"correct":1}]})", R"({"questions":[7]})"})
        EXPECT_EQ(readSprint({body, 200}).status, StudyStatus::BadAnswer) << body;
    EXPECT_EQ(readSprint({"", 401}).status, StudyStatus::NotLoggedIn);
    EXPECT_EQ(readAtlas({"", 0}).status, StudyStatus::Unreachable);
}

} // namespace
} // namespace kestrova::core

// The atlas of the bank's pictures: how a picture gets its name and meaning from the bank's own
// texts (which rule wins, and nothing made up where no text names it), the groups and their order,
// and the atlas of the shipped bank through HTTP: every sign, marking, signal, gesture and dashboard
// picture a question shows, once, with the questions that show it.
#include "study/StudyAtlas.h"

#include "StudyHttp.h"
#include "account/AccountService.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace kestrova::test {
namespace {

using namespace kestrova::services;
using nlohmann::json;

// Builds a bank question that always has the topic "signs". The subject is picked by index: below
// 1536 it is 科目一, from 1536 on it is 科目四. By default the question has four lettered options and
// the answer "2", which makes it a one-answer question whose right option is the second, 乙.
Question question(int index, const std::string& picture, const std::string& text,
                  const std::string& explanation,
                  const std::array<std::string, 4>& options = {"甲", "乙", "丙", "丁"},
                  const std::string& answer = "2")
{
    Question q;
    q.index = index;
    // Index 5 gives 科目一 and 1600 gives 科目四. The several-answer case uses 1600 with the answer
    // "13".
    q.subject = index < 1536 ? "科目一" : "科目四";
    q.text = text;
    q.options = options;
    q.answer = answer;
    q.picture = picture;
    q.explanation = explanation;
    q.topic = "signs";
    return q;
}

// Four empty options. The cases pair them with the answer "1" to make true/false questions, which
// have no option text that could serve as a name.
const std::array<std::string, 4> kTrueFalse = {"", "", "", ""};

TEST(StudyAtlasTest, ANameComesFromTheBanksOwnTextsByTheFirstRuleThatFindsOne)
{
    // Holds a label for failures, the questions fed to pictureAtlas, and the expected name and
    // meaning. An empty name means no rule found one.
    struct Case
    {
        const char* what;
        std::vector<Question> questions;
        std::string name;
        std::string meaning;
    };
    // Every case shows this one picture, so each atlas must collapse to a single group holding a
    // single picture.
    const std::string p = "signs/p-x.svg";
    for (const Case& c : std::vector<Case>{
             {"a kind then its name in corner brackets",
              {question(5, p, "这个标志表示什么？", "这是禁令标志「禁止驶入」，常设在出口。")},
              "禁止驶入",
              "这是禁令标志「禁止驶入」，常设在出口。"},
             {"corner brackets after anything else are not a name",
              {question(5, p, "如图所示，怎样做？", "路面写有「停」字，应停车。", kTrueFalse, "1")},
              "",
              "路面写有「停」字，应停车。"},
             {"an explanation that says what it is, up to the punctuation",
              {question(5, p, "如图所示，怎样做？",
                        "写有ABS的黄色灯是防抱死制动系统警告灯，常亮说明有故障。")},
              "防抱死制动系统警告灯",
              "写有ABS的黄色灯是防抱死制动系统警告灯，常亮说明有故障。"},
             {"what follows 是 and describes another thing is no name",
              {question(5, p, "如图所示，怎样做？", "禁止停车是蓝底红圈的禁令标志，这里可以停车。",
                        kTrueFalse, "1")},
              "",
              "禁止停车是蓝底红圈的禁令标志，这里可以停车。"},
             {"what follows 是 must end in a word for a kind of thing",
              {question(5, p, "如图所示，怎样做？", "这是为了安全，应减速。", kTrueFalse, "1")},
              "",
              "这是为了安全，应减速。"},
             {"the right option of a question asking what it is",
              {question(5, p, "如图所示，这个标志表示什么？", "提示前方路面不平。")},
              "乙",
              "提示前方路面不平。"},
             {"a question asking what to do gives no name",
              {question(5, p, "如图所示，遇到这个标志应当怎样做？", "应当减速。")},
              "",
              "应当减速。"},
             {"a several-answer question gives no name",
              {question(1600, p, "如图所示，这个标志表示什么？", "提示注意。", {"a", "b", "c", "d"}, "13")},
              "",
              "提示注意。"},
             {"an explanation's name wins over an earlier question's answer",
              {question(5, p, "如图所示，这个标志表示什么？", "提示前方路面不平。"),
               question(9, p, "如图所示，这是什么？", "这是警告标志「路面不平」。", kTrueFalse, "1")},
              "路面不平",
              "这是警告标志「路面不平」。"},
             {"of two explanations the lower index wins, whatever the order given",
              {question(9, p, "判断", "这是警告标志「乙名」。", kTrueFalse, "1"),
               question(5, p, "判断", "这是警告标志「甲名」。", kTrueFalse, "1")},
              "甲名",
              "这是警告标志「甲名」。"},
         }) {
        SCOPED_TRACE(c.what);
        // Questions that share a picture merge into one entry. A name or meaning taken from any of
        // them lands on that one entry.
        const std::vector<AtlasGroup> atlas = pictureAtlas(c.questions);
        ASSERT_EQ(atlas.size(), 1u);
        ASSERT_EQ(atlas[0].pictures.size(), 1u);
        // In the "right option" case the name is the text of option 2, 乙. That holds only because
        // the question asks what the sign is and has a single answer.
        EXPECT_EQ(atlas[0].pictures[0].name, c.name);
        EXPECT_EQ(atlas[0].pictures[0].meaning, c.meaning);
    }
}

TEST(StudyAtlasTest, GroupsComeInTheirOrderWithSignsByKindAndOtherPicturesLeftOut)
{
    // Covers every folder plus "situations", "clips" and an empty picture. The bank lists them out
    // of group order, and index 10 shows p-stop a second time.
    const std::vector<Question> bank = {
        question(1, "instruments/abs.svg", "q", "e"),     question(2, "signs/w-slow.svg", "q", "e"),
        question(3, "signs/p-stop.svg", "q", "e"),        question(4, "situations/merge.svg", "q", "e"),
        question(5, "signs/aux-time.svg", "q", "e"),      question(6, "signs/g-exit.svg", "q", "e"),
        question(7, "signs/m-horn.svg", "q", "e"),        question(8, "police/stop.svg", "q", "e"),
        question(9, "clips/night.clip", "q", "e"),        question(10, "signs/p-stop.svg", "q2", "e2"),
        question(11, "markings/stop-line.svg", "q", "e"), question(12, "", "q", "e"),
    };
    const std::vector<AtlasGroup> atlas = pictureAtlas(bank);
    std::vector<std::string> groups;
    for (const AtlasGroup& group : atlas)
        groups.push_back(group.group);
    // Groups follow a fixed order, not bank order: instruments is question 1 yet comes last.
    // Situations, clips and the empty picture give no group, and there is no signals group because
    // no question shows a signal.
    EXPECT_EQ(groups, (std::vector<std::string>{"signs", "markings", "police", "instruments"}));
    std::vector<std::string> signs;
    std::vector<std::string> kinds;
    // Signs are ordered by kind, and here each kind comes from the file-name prefix: p- 禁令, w- 警告,
    // m- 指示, g- 指路, aux- 辅助.
    for (const AtlasPicture& picture : atlas[0].pictures) {
        signs.push_back(picture.picture);
        kinds.push_back(picture.kind);
    }
    EXPECT_EQ(signs, (std::vector<std::string>{"signs/p-stop.svg", "signs/w-slow.svg", "signs/m-horn.svg",
                                               "signs/g-exit.svg", "signs/aux-time.svg"}));
    EXPECT_EQ(kinds, (std::vector<std::string>{"禁令标志", "警告标志", "指示标志", "指路标志", "辅助标志"}));
    // The two questions on p-stop (3 and 10) share one entry, with their indexes in ascending
    // order.
    EXPECT_EQ(atlas[0].pictures[0].questions, (std::vector<int>{3, 10}));
    // The kind an explanation names wins over the file name's.
    const std::vector<Question> tourist = {question(4, "signs/g-park.svg", "这个标志属于哪一类？",
                                                    "棕色底的是旅游区标志；一般道路的指路标志为蓝底。")};
    // A g- file would be a 指路标志 by its prefix, but the explanation names 旅游区标志, and that name is
    // the one kept.
    EXPECT_EQ(pictureAtlas(tourist)[0].pictures[0].kind, "旅游区标志");
    // The image path is the picture path with .svg swapped for .png.
    EXPECT_EQ(atlas[0].pictures[0].image, "signs/p-stop.png");
    // atlas[2] is the police group. Pictures outside signs carry an empty kind.
    EXPECT_EQ(atlas[2].pictures[0].kind, "");
}

// The shipped bank, as the import stores it.
BankReplacement shippedBank()
{
    BankReplacement bank;
    // Each file holds one subject with its questions. The subject is recorded as a source marked
    // "shipped".
    for (const char* file : {"subject1.json", "subject4.json"}) {
        std::ifstream in(std::filesystem::path(KESTROVA_SHIPPED_BANK_DIR) / file);
        // json::parse throws on malformed JSON, which fails the test rather than yielding a
        // partial bank.
        const json document = json::parse(in);
        bank.sources.push_back({document["subject"].get<std::string>(), "shipped"});
        for (const json& entry : document["questions"]) {
            Question q;
            q.index = entry["index"].get<int>();
            q.subject = document["subject"].get<std::string>();
            q.text = entry["question"].get<std::string>();
            const auto options = entry["options"].get<std::vector<std::string>>();
            // Options beyond four are dropped. With fewer than four, the remaining slots keep what
            // a default Question holds.
            for (std::size_t i = 0; i < 4 && i < options.size(); ++i)
                q.options[i] = options[i];
            q.answer = entry["answer"].get<std::string>();
            q.picture = entry["picture"].get<std::string>();
            q.explanation = entry["explanation"].get<std::string>();
            q.topic = entry["topic"].get<std::string>();
            bank.questions.push_back(q);
        }
    }
    return bank;
}

TEST(StudyAtlasTest, TheShippedBanksAtlasThroughHttp)
{
    TestStack stack;
    // The test treats a false result from createAccount as a successful creation.
    ASSERT_FALSE(createAccount(stack.store(), {"ann", "pw", "", "", ""}, false, false, HashCost::minimal()));
    const BankReplacement bank = shippedBank();
    stack.store().replaceBank(bank, 1);
    const std::string token = studyLogin(stack, "ann", "pw");
    ASSERT_FALSE(token.empty());

    // Without a token the atlas answers 401, so a login is needed before anything is listed.
    EXPECT_EQ(studyGet(stack, "", "/study/atlas").status, 401);
    const StudyReply reply = studyGet(stack, token, "/study/atlas");
    ASSERT_EQ(reply.status, 200);

    // Every picture of the five folders that a question shows, once, with exactly its questions.
    std::map<std::string, std::set<int>> expected;
    for (const Question& q : bank.questions) {
        // The folder is the text before the first '/'. If there is no '/', find gives npos and the
        // whole string is kept, so an empty picture gives an empty folder and is left out.
        const std::string folder = q.picture.substr(0, q.picture.find('/'));
        // Unlike the unit test above, this set includes signals, since the shipped bank has signal
        // pictures.
        if (std::set<std::string>{"signs", "markings", "signals", "police", "instruments"}.contains(folder))
            expected[q.picture].insert(q.index);
    }
    std::map<std::string, std::set<int>> listed;
    std::map<std::string, json> byPicture;
    std::vector<std::string> titles;
    // Walks the groups in reply order. It checks that no picture appears twice across groups, that
    // each path starts with its group's folder, and that question indexes are ascending.
    for (const json& group : reply.body["groups"]) {
        titles.push_back(group["title"].get<std::string>());
        for (const json& picture : group["pictures"]) {
            const std::string name = picture["picture"].get<std::string>();
            EXPECT_FALSE(listed.contains(name)) << name;
            EXPECT_TRUE(name.starts_with(group["group"].get<std::string>() + "/")) << name;
            const auto indexes = picture["questions"].get<std::vector<int>>();
            EXPECT_TRUE(std::is_sorted(indexes.begin(), indexes.end())) << name;
            listed[name] = {indexes.begin(), indexes.end()};
            byPicture[name] = picture;
        }
    }
    // Equality with the expected map means no picture is missing or extra, and each lists exactly
    // the questions that show it.
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(titles, (std::vector<std::string>{"交通标志", "交通标线", "交通信号灯", "交通警察手势",
                                                "仪表与指示灯"}));

    // Names as the bank's texts give them.
    const std::map<std::string, std::string> names = {
        {"signs/p-no-entry.svg", "禁止驶入"},
        {"signs/w-tunnel.svg", "隧道"},
        {"markings/chevron.svg", "导流线"},
        {"police/left-turn.svg", "左转弯信号"},
        {"instruments/abs.svg", "防抱死制动系统警告灯"},
        {"signals/flashing-yellow.svg", "闪光警告信号灯"},
    };
    // Spot checks names that the bank's texts state, one or more per folder.
    for (const auto& [picture, name] : names) {
        ASSERT_TRUE(byPicture.contains(picture)) << picture;
        EXPECT_EQ(byPicture[picture]["name"], name) << picture;
        // Dropping the last four characters assumes each of these paths ends in ".svg".
        EXPECT_EQ(byPicture[picture]["image"], picture.substr(0, picture.size() - 4) + ".png");
    }
    EXPECT_EQ(byPicture["signs/p-no-entry.svg"]["kind"], "禁令标志");
    // The explanation's kind overrides the g- prefix here too, as in the unit test.
    EXPECT_EQ(byPicture["signs/g-tourist.svg"]["kind"], "旅游区标志");
    EXPECT_EQ(byPicture["signs/g-exit-2km.svg"]["kind"], "指路标志");
    // A meaning is always one of the bank's explanations of a question showing the picture.
    for (const auto& [picture, entry] : byPicture) {
        bool found = false;
        for (const Question& q : bank.questions)
            found = found || (q.picture == picture && q.explanation == entry["meaning"]);
        EXPECT_TRUE(found) << picture;
    }
}

} // namespace
} // namespace kestrova::test

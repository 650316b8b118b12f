// The question source against a bank of our own making: the answer read into a question and its
// kinds, the texts built from it, the order of each mode, the skip rule, failed loads, wrapping.
#include <algorithm>
#include <core/QuestionSource.h>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

namespace kestrova::core {
namespace {

struct BankEntry
{
    Text question = GBK("题目");
    std::array<Text, 4> options{"a", "b", "c", "d"};
    Text answer = "2";
    Text picture{};
    Text explanation = GBK("解释");
};

// The answer the bank gives for one question: nine quoted pairs in a row.
std::string bankAnswer(int index, const BankEntry& e)
{
    return "{\"id\":\"" + std::to_string(index) + "\",\"question\":\"" + e.question + "\",\"A\":\"" +
           e.options[0] + "\",\"B\":\"" + e.options[1] + "\",\"C\":\"" + e.options[2] + "\",\"D\":\"" +
           e.options[3] + "\",\"answer\":\"" + e.answer + "\",\"picture\":\"" + e.picture +
           "\",\"explain\":\"" + e.explanation + "\"}";
}

TEST(QuestionSourceTest, AnAnswerIsReadIntoItsQuestionAndKinds)
{
    struct Case
    {
        const char* what;
        BankEntry entry;
        bool trueFalse;
        const char* mark;
        int multi;
    };
    const Case cases[] = {
        {"one right option", {.answer = "1"}, false, "no", 0},
        {"two right options", {.answer = "13"}, false, "no", 1},
        {"four right options", {.answer = "1234"}, false, "no", 1},
        {"true/false", {.options = {"", "", "", ""}, .answer = "2"}, true, "ok", 0},
        {"true/false with a several-digit answer",
         {.options = {"", "", "", ""}, .answer = "12"},
         true,
         "ok",
         1},
        {"choice with option A empty", {.options = {"", "b", "c", "d"}, .answer = "3"}, false, "ok", 0},
    };
    for (const Case& c : cases) {
        const auto q = parseQuestion(bankAnswer(7, c.entry));
        ASSERT_TRUE(q) << c.what;
        EXPECT_EQ(q->question, c.entry.question) << c.what;
        EXPECT_EQ(q->options, c.entry.options) << c.what;
        EXPECT_EQ(q->labels, (std::array<Text, 4>{"A", "B", "C", "D"})) << c.what;
        EXPECT_EQ(q->answer, c.entry.answer) << c.what;
        EXPECT_EQ(q->explanation, c.entry.explanation) << c.what;
        EXPECT_EQ(q->isTrueFalse(), c.trueFalse) << c.what;
        EXPECT_EQ(q->trueFalseMark(), c.mark) << c.what;
        EXPECT_EQ(q->multiAnswer(), c.multi) << c.what;
    }
}

TEST(QuestionSourceTest, ThePicturesKindIsItsFourthDottedPiece)
{
    struct Case
    {
        const char* address;
        PictureKind kind;
    };
    for (const Case& c : {Case{"", PictureKind::None},
                          Case{"http://tiku.kestrova.test/pictures/signs/no-entry.png", PictureKind::Still},
                          Case{"http://tiku.kestrova.test/clips/turn.swf", PictureKind::Flash},
                          // Ends in .swf, but the fourth piece is "c/clip": a picture to fetch.
                          Case{"http://img.a.b.c/clip.swf", PictureKind::Still},
                          Case{"http://tiku.kestrova.test/p/height-3.5.png", PictureKind::Still}}) {
        const auto q = parseQuestion(bankAnswer(1, {.picture = c.address}));
        ASSERT_TRUE(q) << c.address;
        EXPECT_EQ(q->picture, c.address);
        EXPECT_EQ(q->pictureKind, c.kind) << c.address;
    }
}

TEST(QuestionSourceTest, UnreadableAnswersGiveNoQuestion)
{
    const std::string good = bankAnswer(1, {});
    const std::string shortAnswer = good.substr(0, good.rfind("\",\"explain\"")); // 31 pieces
    for (const std::string& body :
         {std::string(), std::string("{\"error\":\"no question\",\"index\":\"5\"}"), shortAnswer,
          std::string(good).replace(good.find("question"), 1, std::string(1, '\0')), // cut by a zero byte
          bankAnswer(1, {.picture = "http://localhost/a.png"})}) // a picture with three dotted pieces
        EXPECT_FALSE(parseQuestion(body)) << body;
    EXPECT_TRUE(parseQuestion(good + std::string(1, '\0') + "trailing bytes"));
}

TEST(QuestionSourceTest, TheTextsOfAQuestionByteForByte)
{
    const auto choice = parseQuestion(bankAnswer(1, {.question = "Q", .options = {"a", "b", "c", "d"}}));
    ASSERT_TRUE(choice);
    EXPECT_EQ(questionSpeech(*choice), GBK("QA#a#B #b#C#c#D#d##请选择正确答案"));
    EXPECT_EQ(questionDisplayText(*choice), GBK("Q\r\n\r\nA：a\r\nB：b\r\nC：c\r\nD：d"));
    EXPECT_EQ(choiceCaptions(*choice),
              (std::array<Text, 4>{GBK("A：a"), GBK("B：b"), GBK("C：c"), GBK("D：d")}));

    // With a picture the mark before option B has no blank.
    const auto pictured = parseQuestion(bankAnswer(1, {.question = "Q", .picture = "http://t.k.t/p.png"}));
    ASSERT_TRUE(pictured);
    EXPECT_EQ(questionSpeech(*pictured), GBK("QA#a#B#b#C#c#D#d##请选择正确答案"));

    const auto trueFalse = parseQuestion(bankAnswer(1, {.question = "Q", .options = {"", "", "", ""}}));
    ASSERT_TRUE(trueFalse);
    EXPECT_EQ(questionSpeech(*trueFalse), GBK("Q1：正确说法#2：错误说法##请选择正确答案"));
    EXPECT_EQ(questionDisplayText(*trueFalse), GBK("Q\r\n\r\n1：正确说法\r\n2：错误说法"));
    EXPECT_EQ(choiceCaptions(*trueFalse),
              (std::array<Text, 4>{GBK("1：正确说法"), GBK("2：错误说法"), "", ""}));

    SessionState state;
    storeQuestion(state, *pictured);
    EXPECT_EQ(state.correctAnswer, "2");
    EXPECT_EQ(state.explanation, GBK("解释"));
    EXPECT_EQ(state.trueFalseMark, "no");
    EXPECT_EQ(state.multiAnswer, 0);
    EXPECT_EQ(state.questionDisplayText, questionDisplayText(*pictured));
}

// A bank that answers every index in its map, records what was asked, and draws scripted numbers.
struct FakeBank
{
    std::map<int, BankEntry> entries;
    std::vector<int> fetched;
    std::vector<std::pair<int, int>> drawsAsked;
    std::vector<int> draws;
    int seeds = 0;
    bool down = false;

    QuestionSource source()
    {
        QuestionSource::Hooks hooks;
        hooks.fetch = [this](const std::string& url) -> std::string {
            const std::string marker = "/test/2013abcd/ajax.asp?r=&index=";
            EXPECT_EQ(url.rfind("http://tiku.kestrova.test" + marker, 0), 0u) << url;
            const int index = std::stoi(url.substr(url.find(marker) + marker.size()));
            fetched.push_back(index);
            if (down)
                return {};
            const auto found = entries.find(index);
            return found == entries.end() ? std::string("{\"error\":\"no question\"}")
                                          : bankAnswer(index, found->second);
        };
        hooks.seedRandom = [this] { ++seeds; };
        hooks.draw = [this](int low, int high) {
            drawsAsked.emplace_back(low, high);
            const int value = draws.empty() ? low : draws.front();
            if (!draws.empty())
                draws.erase(draws.begin());
            return value;
        };
        return QuestionSource(hooks, "tiku.", ".test");
    }
    void fill(int first, int last)
    {
        for (int i = first; i <= last; ++i)
            entries[i] = BankEntry{.question = "Q" + std::to_string(i)};
    }
};

SessionState sessionFor(const Text& subject, const Text& mode, int indexBase)
{
    SessionState state;
    state.subject = subject;
    state.mode = mode;
    state.indexBase = indexBase;
    state.remoteValue9 = "kestrova";
    return state;
}

TEST(QuestionSourceTest, TheSequentialWalkCoversTheSubjectAndThenStops)
{
    struct Case
    {
        const Text& subject;
        int base;
        int first;
        int last;
    };
    for (const Case& c : {Case{subjectOne(), 0, 1, 974}, Case{subjectFour(), 1536, 1537, 1773}}) {
        FakeBank bank;
        bank.fill(c.first - 1, c.last + 1);
        const QuestionSource source = bank.source();
        SessionState state = sessionFor(c.subject, sequentialMode(), c.base);
        for (int expected = c.first; expected <= c.last; ++expected) {
            const QuestionLoad load = source.next(state);
            ASSERT_EQ(load.status, QuestionLoad::Status::Loaded) << expected;
            ASSERT_EQ(load.index, expected);
            ASSERT_EQ(load.question.question, "Q" + std::to_string(expected));
            ASSERT_EQ(state.indexBase, expected);
        }
        const std::size_t fetches = bank.fetched.size();
        EXPECT_EQ(fetches, static_cast<std::size_t>(c.last - c.first + 1));
        EXPECT_EQ(source.next(state).status, QuestionLoad::Status::Finished);
        EXPECT_EQ(source.next(state).status, QuestionLoad::Status::Finished);
        EXPECT_EQ(bank.fetched.size(), fetches); // the end fetches nothing
        EXPECT_EQ(state.indexBase, c.last);
        EXPECT_EQ(bank.seeds, 0);
    }
}

TEST(QuestionSourceTest, RandomAndExamDrawsReachBothEndsOfTheRange)
{
    for (const Text* mode : {&randomMode(), &examMode()}) {
        for (const auto& [subject, low, high] :
             {std::tuple{subjectOne(), 1, 974}, std::tuple{subjectFour(), 1536, 1773}}) {
            FakeBank bank;
            bank.fill(low, high);
            bank.draws = {low, high};
            const QuestionSource source = bank.source();
            SessionState state = sessionFor(subject, *mode, 77);
            EXPECT_EQ(source.next(state).index, low);
            EXPECT_EQ(source.next(state).index, high);
            EXPECT_EQ(bank.fetched, (std::vector<int>{low, high}));
            EXPECT_EQ(bank.drawsAsked, (std::vector<std::pair<int, int>>(2, {low, high})));
            EXPECT_EQ(bank.seeds, 2);       // seeded from the clock before each draw
            EXPECT_EQ(state.indexBase, 77); // the sequential walk is not touched
        }
    }
}

// One exam sitting draws each index at most once, uniformly over the whole range: whatever the
// seed, 100 (subject 1) or 50 (subject 4) distinct indexes in range; over the seeds both ends come.
TEST(QuestionSourceTest, AnExamSittingNeverDrawsAnIndexTwice)
{
    struct Case
    {
        const Text& subject;
        int questions;
        int first;
        int last;
    };
    for (const Case& c : {Case{subjectOne(), 100, 1, 974}, Case{subjectFour(), 50, 1536, 1773}}) {
        std::set<int> seenOverSeeds;
        for (std::uint32_t seed = 1; seed <= 300; ++seed) {
            std::mt19937 engine(seed);
            const auto draw = [&engine](int low, int high) {
                return std::uniform_int_distribution<int>(low, high)(engine);
            };
            std::vector<int> drawn;
            for (int k = 0; k < c.questions; ++k) {
                const int index = drawUnusedIndex(*bankRange(c.subject), drawn, draw);
                ASSERT_GE(index, c.first) << seed;
                ASSERT_LE(index, c.last) << seed;
                ASSERT_FALSE(std::binary_search(drawn.begin(), drawn.end(), index)) << seed << " " << index;
                drawn.insert(std::upper_bound(drawn.begin(), drawn.end(), index), index);
                seenOverSeeds.insert(index);
            }
            ASSERT_EQ(drawn.size(), static_cast<std::size_t>(c.questions));
        }
        EXPECT_TRUE(seenOverSeeds.count(c.first)) << c.subject;
        EXPECT_TRUE(seenOverSeeds.count(c.last)) << c.subject;
    }
}

TEST(QuestionSourceTest, ExamDrawsAvoidTheSittingsIndexesWhateverTheGeneratorSays)
{
    // A generator stuck on one number still gives a new index each time, the same way every time.
    std::vector<int> drawn;
    const auto stuck = [](int low, int) { return low; };
    for (int k = 0; k < 50; ++k) {
        const int index = drawUnusedIndex({1536, 1773}, drawn, stuck);
        EXPECT_EQ(index, 1536 + k);
        drawn.push_back(index);
    }
    // Every index left is as likely: with one left, it is the one.
    std::vector<int> allButOne;
    for (int i = 1; i <= 974; ++i) {
        if (i != 500)
            allButOne.push_back(i);
    }
    std::mt19937 engine(7);
    const auto draw = [&engine](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(engine);
    };
    EXPECT_EQ(drawUnusedIndex({1, 974}, allButOne, draw), 500);
    // The whole range drawn (never in a real exam): a plain draw rather than none.
    allButOne.insert(std::upper_bound(allButOne.begin(), allButOne.end(), 500), 500);
    const int any = drawUnusedIndex({1, 974}, allButOne, draw);
    EXPECT_TRUE(any >= 1 && any <= 974);

    // Through the source: the request's drawn indexes are passed over, and the request is the bank
    // page of the new index.
    FakeBank bank;
    bank.fill(1536, 1773);
    bank.draws = {1600, 1600, 1601};
    QuestionRequest request = questionRequest(sessionFor(subjectFour(), examMode(), 1536), {1600});
    const QuestionLoad load = bank.source().fetchNext(request);
    EXPECT_EQ(load.index, 1601);
    EXPECT_EQ(bank.fetched, std::vector<int>{1601});
    EXPECT_EQ(bank.seeds, 1);
}

// The session's half of a load runs apart from the fetch: the fetch leaves the session alone.
TEST(QuestionSourceTest, TheFetchTouchesOnlyItsRequestAndTheSessionIsWrittenAfter)
{
    FakeBank bank;
    bank.fill(1, 10);
    SessionState state = sessionFor(subjectOne(), sequentialMode(), 3);
    const QuestionRequest request = questionRequest(state);
    state.indexBase = 8; // what the session holds meanwhile does not reach the fetch
    const QuestionLoad load = bank.source().fetchNext(request);
    EXPECT_EQ(load.index, 4);
    EXPECT_EQ(state.indexBase, 8);
    applyQuestionLoad(state, request, load);
    EXPECT_EQ(state.indexBase, 4);

    SessionState exam = sessionFor(subjectFour(), examMode(), 1536);
    bank.down = true;
    const QuestionRequest examRequest = questionRequest(exam);
    applyQuestionLoad(exam, examRequest, bank.source().fetchNext(examRequest));
    EXPECT_EQ(exam.examStartMinutes, "29");
    EXPECT_EQ(exam.indexBase, 1536);
}

TEST(QuestionSourceTest, ExamModeSetsTheClocksStartMinutes)
{
    for (const auto& [subject, minutes] : {std::pair{subjectOne(), "44"}, std::pair{subjectFour(), "29"}}) {
        FakeBank bank;
        bank.fill(1, 1773);
        SessionState state = sessionFor(subject, examMode(), 0);
        ASSERT_EQ(bank.source().next(state).status, QuestionLoad::Status::Loaded);
        EXPECT_EQ(state.examStartMinutes, minutes);
    }
}

TEST(QuestionSourceTest, PracticeSkipsMotorcycleQuestionsAndExamsDoNot)
{
    const BankEntry motorcycle{.question = GBK("驾驶摩托车时……")};
    // The word anywhere in the answer counts, the explanation included.
    const BankEntry explained{.explanation = GBK("这条也适用于摩托车")};

    FakeBank walk;
    walk.fill(1, 5);
    walk.entries[2] = motorcycle;
    walk.entries[3] = explained;
    SessionState state = sessionFor(subjectOne(), sequentialMode(), 1);
    const QuestionLoad sequential = walk.source().next(state);
    EXPECT_EQ(sequential.index, 4);
    EXPECT_EQ(state.indexBase, 4);
    EXPECT_EQ(walk.fetched, (std::vector<int>{2, 3, 4}));

    FakeBank random;
    random.fill(1, 974);
    random.entries[10] = motorcycle;
    random.draws = {10, 20};
    state = sessionFor(subjectOne(), randomMode(), 0);
    EXPECT_EQ(random.source().next(state).index, 20);
    EXPECT_EQ(random.fetched, (std::vector<int>{10, 20}));

    FakeBank exam;
    exam.fill(1, 974);
    exam.entries[10] = motorcycle;
    exam.draws = {10};
    state = sessionFor(subjectOne(), examMode(), 0);
    const QuestionLoad shown = exam.source().next(state);
    EXPECT_EQ(shown.status, QuestionLoad::Status::Loaded);
    EXPECT_EQ(shown.question.question, motorcycle.question);

    // Skipped questions at the end of the walk run it out.
    FakeBank end;
    end.fill(970, 974);
    end.entries[973] = motorcycle;
    end.entries[974] = motorcycle;
    state = sessionFor(subjectOne(), sequentialMode(), 972);
    EXPECT_EQ(end.source().next(state).status, QuestionLoad::Status::Finished);
    EXPECT_EQ(state.indexBase, 974);

    // A bank made only of skipped questions does not hold random practice forever.
    FakeBank allSkipped;
    allSkipped.entries[1] = motorcycle;
    allSkipped.draws = {};
    state = sessionFor(subjectOne(), randomMode(), 0);
    EXPECT_EQ(allSkipped.source().next(state).status, QuestionLoad::Status::Failed);
    EXPECT_EQ(allSkipped.fetched.size(), static_cast<std::size_t>(QuestionSource::kMaxDraws));
}

TEST(QuestionSourceTest, AFailedLoadAdvancesNothing)
{
    FakeBank bank;
    bank.fill(1, 974);
    bank.down = true;
    for (const Text* mode : {&sequentialMode(), &randomMode(), &examMode()}) {
        SessionState state = sessionFor(subjectOne(), *mode, 41);
        EXPECT_EQ(bank.source().next(state).status, QuestionLoad::Status::Failed);
        EXPECT_EQ(state.indexBase, 41);
    }
    // Back up: the walk goes on at the index it could not load.
    bank.down = false;
    SessionState state = sessionFor(subjectOne(), sequentialMode(), 41);
    EXPECT_EQ(bank.source().next(state).index, 42);

    // A hole in the bank is a failed load too.
    bank.entries.erase(43);
    EXPECT_EQ(bank.source().next(state).status, QuestionLoad::Status::Failed);
    EXPECT_EQ(state.indexBase, 42);
}

TEST(QuestionSourceTest, LinesAreCutIntoPiecesThatFitTheCanvas)
{
    EXPECT_EQ(bytesPerLine(430, 9), 71);
    EXPECT_EQ(bytesPerLine(12, 9), 2); // a canvas this narrow still takes one character a line
    EXPECT_EQ(bytesPerLine(0, 9), 2);

    const Text han = GBK("中");
    struct Case
    {
        Text line;
        int perLine;
        std::vector<Text> pieces;
    };
    const Case cases[] = {
        {"1234567890", 10, {"1234567890"}},       // exactly perLine: unbroken
        {"12345678901", 10, {"123456789", "01"}}, // one over: perLine - 1, then the rest
        {"a" + han + han + han + han + han, 10, {"a" + han + han + han + han, han}},
        {han + han + han + han + han + han, 10, {han + han + han + han + han, han}}, // perLine bytes
        {"", 10, {""}},
        {han + han, 1, {han, han}}, // below 2 counts as 2
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wrapLine(c.line, c.perLine), c.pieces) << c.line;
        for (const Text& piece : c.pieces)
            EXPECT_LE(piece.size(), static_cast<std::size_t>(std::max(c.perLine, 2)));
    }
}

} // namespace
} // namespace kestrova::core

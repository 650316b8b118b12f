// Loads the shipped bank files and checks what a learner walking the whole bank relies on.
#include "SwfReader.h"

#include <algorithm>
#include <bank/ClipRender.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every bank file, picture directory and law table the tests read is resolved against this
// directory.
const fs::path kBankDir = KESTROVA_BANK_DIR;

// One parameter of the BankContent suite: the bank file to load, the subject name it must declare,
// and the inclusive index range it must cover exactly.
struct SubjectFile
{
    const char* file;
    const char* subject;
    // The value of first also picks the chapter set in chapters() and the instance name (1 gives
    // Subject1, anything else Subject4).
    int first;
    int last;
    // When false, an answer is exactly one digit from 1 to 4; when true, up to four ascending
    // digits, as isDigitAnswer checks.
    bool severalAnswers; // several-answer questions allowed
};

const SubjectFile kSubjects[] = {
    {"subject1.json", "科目一", 1, 974, false},
    {"subject4.json", "科目四", 1536, 1773, true},
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages, so
// a failing instance is named by its file rather than by raw struct bytes.
void PrintTo(const SubjectFile& subject, std::ostream* out)
{
    *out << subject.file;
}

// The ways an explanation may write a whole number: 90, 九十; 2 also as 两.
std::vector<std::string> spellings(const std::string& digits)
{
    // The plain digits are always the first form. Decimals and numbers over four digits get no
    // Chinese form, because kUnit only reaches 千.
    std::vector<std::string> forms = {digits};
    if (digits.find('.') != std::string::npos || digits.size() > 4)
        return forms;
    static const char* const kDigit[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
    static const char* const kUnit[] = {"", "十", "百", "千"};
    // Going through stoi and back through to_string drops leading zeros, so "090" is spelled as
    // 九十.
    const int n = std::stoi(digits);
    std::string chinese;
    bool pendingZero = false;
    const std::string text = std::to_string(n);
    // The loop walks the digits from left to right; unit is the digit's power of ten. For example,
    // 1005 gives 一千, then two zeros that only set pendingZero, then 5, which writes 零五: 一千零五.
    for (size_t i = 0; i < text.size(); ++i) {
        const int d = text[i] - '0';
        const size_t unit = text.size() - 1 - i;
        // A zero is never written at once. It only marks that a 零 is owed if a nonzero digit
        // follows, so trailing zeros vanish: 90 gives 九十.
        if (d == 0) {
            pendingZero = !chinese.empty();
            continue;
        }
        if (pendingZero)
            chinese += kDigit[0];
        pendingZero = false;
        // Example: 12 gives 十二, but 112 gives 一百一十二, because there the 1 before 十 is not the
        // leading digit.
        if (!(d == 1 && unit == 1 && i == 0)) // 十, not 一十
            chinese += kDigit[d];
        chinese += kUnit[unit];
    }
    // For n == 0 the loop writes nothing, so 零 is added in its place.
    forms.push_back(n == 0 ? kDigit[0] : chinese);
    if (n == 2)
        forms.emplace_back("两");
    return forms;
}

// This returns a null json when the file can't be opened. Parsing with exceptions off returns a
// discarded value on malformed JSON. In both cases the callers' is_object() assertions fail.
json load(const SubjectFile& subject)
{
    std::ifstream in(kBankDir / subject.file);
    if (!in)
        return json();
    return json::parse(in, nullptr, false);
}

// Examples: "3" passes; "13" passes only when several is true; "31", "11", "5" and "" fail.
bool isDigitAnswer(const std::string& answer, bool several)
{
    if (answer.empty() || answer.size() > (several ? 4u : 1u))
        return false;
    for (size_t i = 0; i < answer.size(); ++i) {
        if (answer[i] < '1' || answer[i] > '4')
            return false;
        if (i > 0 && answer[i] <= answer[i - 1])
            return false; // digits ascending, none twice
    }
    return true;
}

class BankContent : public testing::TestWithParam<SubjectFile>
{
};

TEST_P(BankContent, EveryIndexHoldsOneValidQuestion)
{
    const SubjectFile& subject = GetParam();
    const json bank = load(subject);
    ASSERT_TRUE(bank.is_object()) << subject.file << " is missing or not valid JSON";
    EXPECT_EQ(bank.value("subject", ""), subject.subject);
    ASSERT_TRUE(bank["questions"].is_array());

    // This counts occurrences per index, including out-of-range ones and -1 for a missing "index",
    // so the checks after the loop catch both gaps and strays.
    std::map<int, int> seen;
    std::set<std::string> texts;
    int motorcycle = 0;
    for (const json& q : bank["questions"]) {
        const int index = q.value("index", -1);
        const std::string where = std::string(subject.file) + " index " + std::to_string(index);
        ++seen[index];
        const std::string text = q.value("question", "");
        const std::string answer = q.value("answer", "");
        const std::string explanation = q.value("explanation", "");
        const std::string picture = q.value("picture", "");
        EXPECT_FALSE(text.empty()) << where;
        // set::insert reports false for text already seen, so a duplicate is caught anywhere in
        // the bank.
        EXPECT_TRUE(texts.insert(text).second) << where << ": the same question text stands twice";
        EXPECT_FALSE(explanation.empty()) << where;
        // ASSERT ends the whole test at the first malformed options array, because the code below
        // reads four string options. get<std::string> throws on a non-string option.
        ASSERT_TRUE(q["options"].is_array() && q["options"].size() == 4) << where;

        int emptyOptions = 0;
        // Every string field of the question goes into this list, so the quote check below covers
        // all of them.
        std::vector<std::string> values = {text, answer, explanation, picture, q.value("topic", "")};
        for (const json& option : q["options"]) {
            values.push_back(option.get<std::string>());
            emptyOptions += option.get<std::string>().empty() ? 1 : 0;
        }
        // The client cuts answers at double quotes; none may stand inside a value.
        for (const std::string& value : values)
            EXPECT_EQ(value.find('"'), std::string::npos) << where << ": " << value;

        // A true/false question has all four options empty; a mix of empty and filled options is
        // rejected.
        const bool trueFalse = emptyOptions == 4;
        EXPECT_TRUE(emptyOptions == 0 || trueFalse)
            << where << ": options empty only for true/false questions";
        if (trueFalse) {
            EXPECT_TRUE(answer == "1" || answer == "2") << where << ": true/false answer " << answer;
        } else {
            EXPECT_TRUE(isDigitAnswer(answer, subject.severalAnswers)) << where << ": answer " << answer;
        }
        if (!picture.empty()) {
            EXPECT_TRUE(fs::is_regular_file(kBankDir / "pictures" / picture))
                << where << ": no picture " << picture;
            EXPECT_TRUE(picture.ends_with(".svg") || picture.ends_with(".clip"))
                << where << ": a picture is a drawing (.svg) or an animation (.clip): " << picture;
        }
        if (text.find("摩托车") != std::string::npos)
            ++motorcycle;
    }
    // Using operator[] inserts every in-range index, even missing ones with count 0. After this
    // loop, seen's size equals the range length exactly when no out-of-range index appeared.
    for (int index = subject.first; index <= subject.last; ++index)
        EXPECT_EQ(seen[index], 1) << subject.file << ": index " << index << " must hold exactly one question";
    EXPECT_EQ(seen.size(), static_cast<size_t>(subject.last - subject.first + 1))
        << "indexes outside the range";
    // Motorcycle questions stay rare: practice skips them.
    EXPECT_LT(motorcycle * 50, static_cast<int>(bank["questions"].size()))
        << motorcycle << " motorcycle questions";
}

// Where every option is a number with its unit (speeds, distances, points, days), the explanation
// must state the number of the answer it explains.
TEST_P(BankContent, NumericAnswersAgreeWithTheirExplanations)
{
    const json bank = load(GetParam());
    ASSERT_TRUE(bank.is_object());
    // The regex skips up to six non-digits and then captures an integer or decimal. It works on
    // bytes, so at most two three-byte Chinese characters may precede the number. "60公里/小时" gives
    // 60.
    const std::regex leadingNumber(R"(^\D{0,6}?(\d+(?:\.\d+)?))");
    int checked = 0;
    for (const json& q : bank["questions"]) {
        const std::string answer = q.value("answer", "");
        // Questions with several answers and true/false questions (empty first option) are
        // skipped.
        if (answer.size() != 1 || q["options"][0].get<std::string>().empty())
            continue;
        std::vector<std::string> numbers;
        for (const json& option : q["options"]) {
            std::smatch m;
            const std::string text = option.get<std::string>();
            if (std::regex_search(text, m, leadingNumber))
                numbers.push_back(m[1]);
        }
        // Only questions where all four options lead with a number are checked.
        if (numbers.size() != 4)
            continue;
        // Answer "3" picks numbers[2].
        const std::string& right = numbers[static_cast<size_t>(answer[0] - '1')];
        const std::string explanation = q.value("explanation", "");
        bool stated = false;
        for (const std::string& form : spellings(right)) {
            // The decimal point is escaped. The number may not have a digit or point right before
            // it, nor a digit right after it, so 60 is not found inside 160 or 0.60.
            const std::regex asNumber("(^|[^0-9.])" + std::regex_replace(form, std::regex(R"(\.)"), R"(\.)") +
                                      "($|[^0-9])");
            stated = stated || std::regex_search(explanation, asNumber);
        }
        EXPECT_TRUE(stated) << "index " << q.value("index", -1) << ": answer " << right
                            << " not in: " << explanation;
        ++checked;
    }
    // This guards against the filters above quietly selecting nothing.
    EXPECT_GT(checked, 0) << "no numeric question found to check";
}

// The chapters a learner practises by, as the bank's README lists them.
const std::set<std::string>& chapters(const SubjectFile& subject)
{
    static const std::set<std::string> subject1 = {"licence",         "points",   "penalties",   "signs",
                                                   "markings",        "signals",  "road-rules",  "expressway",
                                                   "parking-loading", "accident", "safe-driving"};
    static const std::set<std::string> subject4 = {"civility",  "defensive", "special-roads", "weather-night",
                                                   "emergency", "vehicle",   "first-aid"};
    return subject.first == 1 ? subject1 : subject4;
}

// The function counts code points by skipping UTF-8 continuation bytes (10xxxxxx). For example,
// "限速60" is 8 bytes but 4 characters.
std::size_t characters(const std::string& utf8)
{
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// What a test-wise learner could answer without knowing the rule: the right option being the
// longest one far more often than chance (pick the longest) or far less often (never pick it), or
// an option explaining itself in brackets.
TEST_P(BankContent, OptionsDoNotGiveTheAnswerAwayAndEveryQuestionHasAChapter)
{
    const SubjectFile& subject = GetParam();
    const json bank = load(subject);
    ASSERT_TRUE(bank.is_object());
    // Any pair of full-width or ASCII parentheses, with anything between them, counts as an option
    // explaining itself.
    const std::regex bracketed(R"((（.*）|\(.*\)))");
    int single = 0;
    int longest = 0;
    std::map<std::string, int> perChapter;
    for (const json& q : bank["questions"]) {
        const std::string where =
            std::string(subject.file) + " index " + std::to_string(q.value("index", -1));
        const std::string topic = q.value("topic", "");
        EXPECT_TRUE(chapters(subject).contains(topic))
            << where << ": topic \"" << topic << "\" is not a chapter";
        ++perChapter[topic];
        std::vector<std::size_t> lengths;
        for (const json& option : q["options"]) {
            const std::string text = option.get<std::string>();
            EXPECT_FALSE(std::regex_search(text, bracketed)) << where << ": option explains itself: " << text;
            lengths.push_back(characters(text));
        }
        const std::string answer = q.value("answer", "");
        // Only single-answer choice questions feed the length statistics; an empty first option
        // marks a true/false question.
        if (answer.size() != 1 || lengths[0] == 0)
            continue;
        ++single;
        const std::size_t right = static_cast<std::size_t>(answer[0] - '1');
        bool strictlyLongest = true;
        for (std::size_t i = 0; i < lengths.size(); ++i)
            strictlyLongest = strictlyLongest && (i == right || lengths[i] < lengths[right]);
        longest += strictlyLongest ? 1 : 0;
    }
    ASSERT_GT(single, 0);
    // The right option may be strictly longest in 12% to 30% of questions. With 800 single-choice
    // questions, longest must lie between 96 and 240.
    EXPECT_LE(longest * 100, single * 30)
        << longest << " of " << single << " single-choice questions have the right option as the longest";
    EXPECT_GE(longest * 100, single * 12)
        << longest << " of " << single << " single-choice questions have the right option as the longest";
    // operator[] yields 0 for a chapter that no question used.
    for (const std::string& chapter : chapters(subject))
        EXPECT_GT(perChapter[chapter], 0) << subject.file << ": chapter " << chapter << " has no question";
}

// Removes what a quotation may write differently from the enacted text: punctuation and spaces.
std::string withoutPunctuation(const std::string& text)
{
    static const std::vector<std::string> marks = {"，", "、", "；", "：", "。", "「", "」", "“", "”",
                                                   "（", "）", " ",  ",",  ";",  ":",  "(",  ")"};
    std::string out = text;
    for (const std::string& mark : marks) {
        // After an erase, the search resumes at the same offset, because the text that followed
        // has moved into it.
        for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at))
            out.erase(at, mark.size());
    }
    return out;
}

// One quoted law found in an explanation. The article key omits any paragraph (款), so 第七十条第二款 is
// looked up as 第七十条.
struct Quotation
{
    std::string article; // 《law》第N条
    std::string words;   // the words given as the article's
    bool marked;         // written in 「」
};

// The quotations of an explanation: the clause after 「《law》第N条(第K款)规定，」 or 「规定：」 up to the
// end of its sentence, or the words in 「」 right after it. An article without a law's name belongs to the
// last law the explanation named.
std::vector<Quotation> quotations(const std::string& explanation)
{
    static const std::vector<std::string> numerals = {"零", "一", "二", "三", "四", "五",
                                                      "六", "七", "八", "九", "十", "百"};
    // This returns the byte length of the numeral at a position, or 0 if none starts there.
    const auto numeralAt = [&](std::size_t at) {
        for (const std::string& n : numerals) {
            if (explanation.compare(at, n.size(), n) == 0)
                return n.size();
        }
        return std::size_t{0};
    };
    const auto startsAt = [&](std::size_t at, const std::string& word) {
        return explanation.compare(at, word.size(), word) == 0;
    };
    std::vector<Quotation> found;
    std::string law;
    std::size_t scanned = 0;
    // Each 第 is a candidate article number. Most candidates are dropped by the checks below.
    for (std::size_t at = explanation.find("第"); at != std::string::npos;
         at = explanation.find("第", at + 1)) {
        // The last law named before this article.
        for (std::size_t open = explanation.find("《", scanned); open != std::string::npos && open < at;
             open = explanation.find("《", open + 1)) {
            const std::size_t close = explanation.find("》", open);
            // A law name not closed before this 第 is left for a later article.
            if (close == std::string::npos || close > at)
                break;
            law = explanation.substr(open, close + std::string("》").size() - open);
            scanned = close;
        }
        std::size_t end = at + std::string("第").size();
        std::size_t digits = 0;
        while (std::size_t n = numeralAt(end)) {
            end += n;
            ++digits;
        }
        // This needs 第, at least one numeral, 条, and a law named earlier. Otherwise the candidate
        // is not an article reference.
        if (digits == 0 || !startsAt(end, "条") || law.empty())
            continue;
        end += std::string("条").size();
        const std::string article = law + explanation.substr(at, end - at);
        // The article key has already been taken, so a paragraph only moves end past 第K款.
        if (startsAt(end, "第")) { // a paragraph: 第二款
            std::size_t paragraph = end + std::string("第").size();
            while (std::size_t n = numeralAt(paragraph))
                paragraph += n;
            if (startsAt(paragraph, "款"))
                end = paragraph + std::string("款").size();
        }
        // A reference not followed by 规定 (as in 依照第五十二条办理) cites an article without quoting it.
        if (!startsAt(end, "规定，") && !startsAt(end, "规定：") && !startsAt(end, "规定「"))
            continue;
        std::size_t from = end + std::string("规定").size();
        // This skips the full-width comma or colon after 规定. Both are three bytes in UTF-8.
        if (!startsAt(from, "「"))
            from += std::string("，").size();
        Quotation quotation{article, {}, startsAt(from, "「")};
        if (quotation.marked) {
            from += std::string("「").size();
            // If 」 is missing, find returns npos and the quotation runs to the end of the
            // explanation.
            quotation.words = explanation.substr(from, explanation.find("」", from) - from);
        } else {
            // npos is the largest size_t, so min picks whichever of 。 and ； comes first. If
            // neither appears, the quotation runs to the end.
            std::size_t stop = std::min(explanation.find("。", from), explanation.find("；", from));
            quotation.words =
                explanation.substr(from, stop == std::string::npos ? std::string::npos : stop - from);
        }
        found.push_back(quotation);
    }
    return found;
}

// An explanation that quotes an article gives the article's own words: every quotation of an article
// kept in laws/articles.json stands in it, and a quotation in 「」 names an article kept there.
TEST_P(BankContent, QuotedLawStandsInTheArticleNamed)
{
    const json bank = load(GetParam());
    ASSERT_TRUE(bank.is_object());
    // The table maps article keys such as 《道路交通安全法》第六十八条 to the article's text.
    std::ifstream in(kBankDir / "laws" / "articles.json");
    const json table = json::parse(in, nullptr, false);
    ASSERT_TRUE(table.is_object() && table["articles"].is_object())
        << "laws/articles.json is missing or not JSON";
    int checked = 0;
    for (const json& q : bank["questions"]) {
        const std::string explanation = q.value("explanation", "");
        for (const Quotation& quotation : quotations(explanation)) {
            const std::string where =
                std::string(GetParam().file) + " index " + std::to_string(q.value("index", -1));
            // An article missing from the table may be paraphrased freely. Words marked in 「」,
            // however, claim to be exact, so their article must be held.
            if (!table["articles"].contains(quotation.article)) {
                EXPECT_FALSE(quotation.marked)
                    << where << ": 「" << quotation.words << "」 quotes " << quotation.article
                    << ", which laws/articles.json does not hold";
                continue;
            }
            const std::string text = table["articles"][quotation.article].get<std::string>();
            // Both sides are stripped of punctuation and spaces, so only the wording must match.
            EXPECT_NE(withoutPunctuation(text).find(withoutPunctuation(quotation.words)), std::string::npos)
                << where << ": " << quotation.article << " does not say 「" << quotation.words << "」";
            ++checked;
        }
    }
    EXPECT_GT(checked, 0) << "no quotation of a kept article found";
}

TEST(LawQuotations, AreFoundWithTheirArticles)
{
    // The sample covers a comma clause cut at ；, an article inheriting its law with a paragraph
    // and 「」 words, a 第 cited without 规定 (skipped), and a switch to a second law.
    const auto found = quotations("《道路交通安全法》第六十八条规定，甲乙；第七十条第二款规定：「丙丁」，"
                                  "依照第五十二条办理。《刑法》第一百三十三条规定，戊。");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].article, "《道路交通安全法》第六十八条");
    EXPECT_EQ(found[0].words, "甲乙");
    EXPECT_EQ(found[1].article, "《道路交通安全法》第七十条");
    EXPECT_EQ(found[1].words, "丙丁");
    EXPECT_TRUE(found[1].marked);
    EXPECT_EQ(found[2].article, "《刑法》第一百三十三条");
    EXPECT_EQ(found[2].words, "戊");
}

// The generator gives the instances readable names, Subject1 and Subject4, chosen by the first
// index.
INSTANTIATE_TEST_SUITE_P(Subjects, BankContent, testing::ValuesIn(kSubjects),
                         [](const testing::TestParamInfo<SubjectFile>& testCase) {
                             return std::string(testCase.param.first == 1 ? "Subject1" : "Subject4");
                         });

TEST(BankPictures, EveryPictureRenders)
{
    int pictures = 0;
    // Recursive iteration also reaches subdirectories such as signs.
    for (const auto& entry : fs::recursive_directory_iterator(kBankDir / "pictures")) {
        if (entry.path().extension() != ".svg")
            continue;
        ++pictures;
        GError* error = nullptr;
        RsvgHandle* handle = rsvg_handle_new_from_file(entry.path().c_str(), &error);
        ASSERT_NE(handle, nullptr) << entry.path() << ": " << (error ? error->message : "unreadable");
        // Cairo image surfaces start fully transparent, so any nonzero alpha found below was
        // painted by the drawing.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
        cairo_t* cr = cairo_create(surface);
        // The drawing is scaled into a 200 × 200 viewport, matching the surface.
        const RsvgRectangle viewport{0, 0, 200, 200};
        EXPECT_TRUE(rsvg_handle_render_document(handle, cr, &viewport, &error))
            << entry.path() << ": " << (error ? error->message : "does not render");
        // Something was drawn: not every pixel is transparent.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        bool drawn = false;
        for (int y = 0; y < 200 && !drawn; ++y) {
            for (int x = 0; x < 200 && !drawn; ++x)
                drawn = data[y * stride + x * 4 + 3] != 0;
        }
        EXPECT_TRUE(drawn) << entry.path() << " draws nothing";
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        g_object_unref(handle);
        // Render can set error after a successful handle load, so it is freed here once, after the
        // handle is released.
        if (error)
            g_error_free(error);
    }
    EXPECT_GT(pictures, 0);
}

// Every animation makes a flash file that moves and loops, on a stage of the exam window's media
// band (233 × 96 visible pixels), so that the clip fills what the window shows of it.
TEST(BankPictures, EveryClipMakesAMovingLoopingFlashFile)
{
    int clips = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kBankDir / "pictures")) {
        if (entry.path().extension() != ".clip")
            continue;
        ++clips;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string description((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        const auto swf = kestrova::services::renderClipToSwf(description, error);
        ASSERT_TRUE(swf) << entry.path() << ": " << error;
        const auto file = kestrova::test::swf::readFile(*swf);
        ASSERT_TRUE(file) << entry.path();
        // "FWS" is the signature of an uncompressed SWF file.
        EXPECT_EQ(file->signature, "FWS");
        // Only the aspect ratio is compared, so the frame's units cancel out. 233/96 is about
        // 2.427, with 0.02 allowed either way.
        const double width = file->frame.xMax - file->frame.xMin;
        const double height = file->frame.yMax - file->frame.yMin;
        EXPECT_NEAR(width / height, 233.0 / 96.0, 0.02) << entry.path();
        // A few seconds at most, long enough to see something happen.
        const double seconds = file->frameCount / (file->rate / 256.0);
        EXPECT_GE(seconds, 2.0) << entry.path();
        EXPECT_LE(seconds, 10.0) << entry.path();
        int moves = 0;
        for (const auto& tag : file->tags) {
            EXPECT_NE(tag.code, 12) << entry.path() << ": a script (DoAction) could stop the loop";
            // Tags of code 26 are read as PlaceObject2. Their move flag means a character already
            // on the stage is changed rather than newly placed.
            if (tag.code == 26 && kestrova::test::swf::readPlaceObject2(tag.body).move)
                ++moves;
        }
        // There must be more move placements than half the frame count. A 72-frame clip needs at
        // least 37.
        EXPECT_GT(moves, file->frameCount / 2) << entry.path() << ": hardly anything moves";
    }
    EXPECT_GE(clips, 3);
}

} // namespace

// The study pages' logic without a stack: the wrong-question book's way in and out, the chapters
// of a bank with the user's counts, the weakest-first order, and the chapter titles against the
// bank's own documentation.
#include "study/StudyBook.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace kestrova::test {
namespace {

using namespace kestrova::services;

// One scenario for wrongQuestionBook. Answers are {index, time, right}, and entries are {index,
// wrong count, streak of rights, time of last wrong}.
struct BookCase
{
    const char* name;
    std::vector<AnswerEvent> answers; // in arrival order
    std::vector<BookEntry> book;      // newest first
};

// Prints a book for the failure message, so a mismatch shows the whole result.
std::string describe(const std::vector<BookEntry>& book)
{
    std::ostringstream out;
    for (const BookEntry& e : book)
        out << "{" << e.index << " wrong " << e.wrong << " streak " << e.streak << " last " << e.lastWrong
            << "} ";
    return out.str();
}

// The rule as the cases show it. A wrong answer enters a question or resets its streak, two rights
// in a row after entry remove it, and answers are replayed by time with equal times kept in
// arrival order.
TEST(StudyBook, QuestionsEnterAndLeaveByTheRule)
{
    constexpr bool R = true;  // right
    constexpr bool W = false; // wrong
    // For example, wrong at 10, right at 20, wrong at 30, right at 40 gives two wrongs, a streak
    // of 1 and a last wrong at 30, so the question stays.
    const BookCase cases[] = {
        {"never answered wrong", {{5, 1, R}, {5, 2, R}}, {}},
        {"the first wrong answer enters", {{5, 10, W}}, {{5, 1, 0, 10}}},
        {"one right answer stays, streak 1", {{5, 10, W}, {5, 20, R}}, {{5, 1, 1, 10}}},
        {"two right answers in a row leave", {{5, 10, W}, {5, 20, R}, {5, 30, R}}, {}},
        {"a wrong answer after leaving comes back, wrong counted in all",
         {{5, 10, W}, {5, 20, R}, {5, 30, R}, {5, 40, W}},
         {{5, 2, 0, 40}}},
        {"right, wrong, right, right leaves (a right answer before the book does not count)",
         {{5, 10, R}, {5, 20, W}, {5, 30, R}, {5, 40, R}},
         {}},
        {"wrong, right, wrong, right stays: the streak starts again",
         {{5, 10, W}, {5, 20, R}, {5, 30, W}, {5, 40, R}},
         {{5, 2, 1, 30}}},
        {"answers count by time, not by arrival", {{5, 30, R}, {5, 10, W}, {5, 20, R}}, {}},
        {"a late-arriving wrong answer of an earlier time does not undo the later rights",
         {{5, 20, R}, {5, 30, R}, {5, 10, W}},
         {}},
        {"equal times keep their arrival order (right last)",
         {{5, 10, W}, {5, 20, W}, {5, 20, R}},
         {{5, 2, 1, 20}}},
        {"equal times keep their arrival order (wrong last)",
         {{5, 10, W}, {5, 20, R}, {5, 20, W}},
         {{5, 2, 0, 20}}},
        {"questions are apart; newest wrong first, equal times by index",
         {{7, 10, W}, {9, 50, W}, {3, 50, W}, {4, 30, W}, {8, 40, W}, {8, 45, R}, {8, 46, R}},
         {{3, 1, 0, 50}, {9, 1, 0, 50}, {4, 1, 0, 30}, {7, 1, 0, 10}}},
    };
    // The book is computed a second time only to describe it in the message.
    for (const BookCase& c : cases)
        EXPECT_EQ(wrongQuestionBook(c.answers), c.book)
            << c.name << ": got " << describe(wrongQuestionBook(c.answers));
}

TEST(StudyBook, ChaptersHoldEveryQuestionOnceAndCountTheUsersAnswers)
{
    // Bank order is index order; "mystery" is no chapter of subject 1, "points" has no questions.
    const std::vector<QuestionTopic> bank = {
        {1, "signs"}, {2, "licence"}, {3, "mystery"}, {4, "signs"}, {6, "accident"}};
    // Answers on 1 (right), 4 (wrong) and 4 (right) give signs 3 answered and 2 correct. The wrong
    // on 3 counts for mystery, and the one on 99 counts nowhere, so 5 of the 6 answers are
    // counted.
    const std::vector<AnswerEvent> answers = {{1, 1, true},  {4, 2, false},  {4, 3, true},
                                              {3, 4, false}, {99, 5, false}, {2, 6, false}};

    const auto chapters = chaptersOf(1, bank, answers);
    // Four chapters: the known ones in the subject's fixed order, then the unknown one. The bank
    // lists signs before licence, yet licence comes first. "points" has no questions, so it is
    // left out.
    ASSERT_EQ(chapters.size(), 4u);
    EXPECT_EQ(chapters[0].topic, "licence");
    EXPECT_EQ(chapters[0].title, "驾驶证与机动车管理");
    EXPECT_EQ(chapters[0].questions, std::vector<int>({2}));
    EXPECT_EQ(chapters[1].topic, "signs");
    EXPECT_EQ(chapters[1].questions, std::vector<int>({1, 4}));
    EXPECT_EQ(chapters[1].answered, 3);
    EXPECT_EQ(chapters[1].correct, 2);
    EXPECT_EQ(chapters[2].topic, "accident");
    // Question 6 was never answered, so accident still appears but with zero answers.
    EXPECT_EQ(chapters[2].answered, 0);
    // An unknown topic still holds its questions, after the known chapters, titled by its key.
    EXPECT_EQ(chapters[3].topic, "mystery");
    EXPECT_EQ(chapters[3].title, "mystery");
    EXPECT_EQ(chapters[3].questions, std::vector<int>({3}));
    EXPECT_EQ(chapters[3].answered, 1);
    EXPECT_EQ(chapters[3].correct, 0);
    // The answer on index 99 (no longer in the bank) counts nowhere.
    int answered = 0;
    for (const Chapter& chapter : chapters)
        answered += chapter.answered;
    EXPECT_EQ(answered, 5);
}

TEST(StudyBook, WeakestFirstComparesRatiosExactlyAndKeepsChapterOrderOnTies)
{
    const auto chapter = [](std::string topic, int answered, int correct) {
        // An untitled chapter with one question, whose only role here is its counts.
        return Chapter{std::move(topic), {}, {1}, answered, correct};
    };
    const auto order =
        weakestFirst({chapter("a", 3, 2), chapter("b", 2, 1), chapter("c", 0, 0), chapter("d", 6, 4),
                      chapter("e", 4, 2), chapter("f", 100, 33), chapter("g", 3, 1), chapter("h", 7, 7)});
    std::vector<std::string> topics;
    for (const Chapter& c : order)
        topics.push_back(c.topic);
    // 33/100 < 1/3 < 1/2 = 2/4 < 2/3 = 4/6 < 7/7; "c" was never answered.
    EXPECT_EQ(topics, (std::vector<std::string>{"f", "g", "b", "e", "a", "d", "h"}));
}

// A chapter table of services/bank/README.md: topic keys in order, each with the Chinese name
// before ":".
std::vector<std::pair<std::string, std::string>> documentedChapters(const std::string& readme,
                                                                    const std::string& heading)
{
    // With no such heading the result is empty, and the size check below then fails unless the
    // table is empty too.
    const std::size_t start = readme.find(heading);
    if (start == std::string::npos)
        return {};
    // The table ends at the first blank line after its first row. If no blank line follows, find
    // gives npos and the substring runs to the end of the file.
    const std::size_t end = readme.find("\n\n", readme.find("| `", start));
    std::istringstream lines(readme.substr(start, end - start));
    std::vector<std::pair<std::string, std::string>> out;
    for (std::string line; std::getline(lines, line);) {
        // | `topic` | 中文名: what it covers |
        if (!line.starts_with("| `"))
            continue;
        const std::size_t keyEnd = line.find('`', 3);
        const std::size_t cell = line.find("| ", keyEnd);
        if (keyEnd == std::string::npos || cell == std::string::npos)
            continue;
        const std::string topic = line.substr(3, keyEnd - 3);
        // The title runs from the second cell up to ':' or '|', and trailing spaces are trimmed.
        // For example, "| `licence` | 驾驶证与机动车管理: … |" gives ("licence", "驾驶证与机动车管理").
        std::string title = line.substr(cell + 2, line.find_first_of(":|", cell + 2) - cell - 2);
        while (!title.empty() && title.back() == ' ')
            title.pop_back();
        if (topic != "topic") // the table's head
            out.emplace_back(topic, title);
    }
    return out;
}

TEST(StudyBook, ChapterTitlesFollowTheBankDocumentation)
{
    std::ifstream in(std::filesystem::path(KESTROVA_SHIPPED_BANK_DIR) / "README.md");
    const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty string means the README could not be read.
    ASSERT_FALSE(readme.empty());
    for (const auto& [subject, heading] : {std::pair{1, "Subject 1 ("}, std::pair{4, "Subject 4 ("}}) {
        const auto documented = documentedChapters(readme, heading);
        const auto table = chapterTitles(subject);
        // Chapters must match the documentation in number, in order, and in key and title.
        ASSERT_EQ(table.size(), documented.size()) << "subject " << subject;
        for (std::size_t i = 0; i < table.size(); ++i) {
            EXPECT_EQ(table[i].topic, documented[i].first) << "subject " << subject << " chapter " << i;
            EXPECT_EQ(table[i].title, documented[i].second) << "subject " << subject << " chapter " << i;
        }
    }
    // Subject 2 has no chapter table and no name. subjectName gives a value that tests false.
    EXPECT_TRUE(chapterTitles(2).empty());
    EXPECT_EQ(subjectName(1), "科目一");
    EXPECT_EQ(subjectName(4), "科目四");
    EXPECT_FALSE(subjectName(2));
}

} // namespace
} // namespace kestrova::test

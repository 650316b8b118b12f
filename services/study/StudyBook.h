// What the study pages compute from a user's answers, as pure functions: the wrong-question book,
// the chapters of a subject with the user's counts, and the accuracy per chapter. The service
// reads the records and the bank and hands them in; nothing here touches the store or the clock.
#pragma once

#include "clock/Clock.h"
#include "store/StudyProgress.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::services {

// The bank's name of subject 1 or 4 ("科目一", "科目四"); nullopt for any other number.
std::optional<std::string_view> subjectName(int subject);

// One chapter of a subject: its topic key in the bank and its Chinese title.
struct ChapterTitle
{
    std::string_view topic;
    std::string_view title;
};
// The subject's chapters in their fixed order (the bank's documentation lists the same); empty
// for an unknown subject.
std::span<const ChapterTitle> chapterTitles(int subject);

// One answer of the user: which question, when (client time), right or wrong.
struct AnswerEvent
{
    int index = 0;
    Millis time = 0;
    bool correct = false;
};

// A question in the wrong-question book.
struct BookEntry
{
    int index = 0;
    int wrong = 0;  // wrong answers in all
    int streak = 0; // right answers since the last wrong one: 0 or 1 while in the book
    Millis lastWrong = 0;

    friend bool operator==(const BookEntry&, const BookEntry&) = default;
};

// A question enters the book with a wrong answer and leaves it after two right answers in a row;
// a later wrong answer brings it back. Answers count in time order; answers of equal time in the
// order given (the order they arrived). Newest first: by lastWrong, then by index.
std::vector<BookEntry> wrongQuestionBook(std::span<const AnswerEvent> answers);

// The same book from the progress the store keeps per question (one row per question answered).
std::vector<BookEntry> wrongQuestionBook(std::span<const QuestionProgress> progress);

// The learner took a question out of the book (index), or emptied the whole book (index 0), at
// time (client time, as the answers' times).
struct Dismissal
{
    int index = 0;
    Millis time = 0;
};

// The book without what the learner took out: a question stays only when its last wrong answer is
// later than every dismissal that covers it, so the next wrong answer brings it back. The order is
// kept.
std::vector<BookEntry> withoutDismissed(std::vector<BookEntry> book, std::span<const Dismissal> dismissals);

// A question of the bank and the chapter it belongs to.
struct QuestionTopic
{
    int index = 0;
    std::string topic;
};

struct Chapter
{
    std::string topic;
    std::string title;
    std::vector<int> questions; // bank order
    int answered = 0;           // the user's answers on these questions
    int correct = 0;
};

// The subject's chapters in the fixed order, each with its questions in bank order and the
// user's answers counted. Chapters without questions are left out; a topic the fixed list does
// not know follows the known ones, titled by its key, so every question is in exactly one chapter.
// Answers on questions the bank no longer has count nowhere.
std::vector<Chapter> chaptersOf(int subject, std::span<const QuestionTopic> bank,
                                std::span<const AnswerEvent> answers);

// The same chapters with the answers counted per question as the store keeps them.
std::vector<Chapter> chaptersOf(int subject, std::span<const QuestionTopic> bank,
                                std::span<const QuestionProgress> progress);

// The chapters the user has answered in, weakest first: by correct / answered ascending, equal
// ratios in chapter order.
std::vector<Chapter> weakestFirst(std::vector<Chapter> chapters);

} // namespace kestrova::services

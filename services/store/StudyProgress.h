// What the store keeps per user and question so that the study pages cost the same however long
// the user's history is: counts of answers, and where the question stands in the wrong-question
// book. Kept up to date record by record as batches are stored; the rule is the book's (see
// study/StudyBook.h): a question is in the book while it has a wrong answer and fewer than two
// right answers after the last wrong one, answers ordered by time, equal times by arrival.
#pragma once

#include "clock/Clock.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace kestrova::services {

struct QuestionProgress
{
    int index = 0;
    int answered = 0;
    int correct = 0;
    int wrong = 0;
    Millis lastWrong = 0;          // time of the last wrong answer in record order
    std::int64_t lastWrongRow = 0; // its row, which orders equal times by arrival
    int rightSinceWrong = 0;       // right answers after the last wrong one

    bool inBook() const { return wrong > 0 && rightSinceWrong < 2; }

    friend bool operator==(const QuestionProgress&, const QuestionProgress&) = default;
};

// How many answers a user has, and how many arrived since a time (the day's share).
struct StudyCounts
{
    std::int64_t total = 0;
    std::int64_t since = 0;
};

// The progress after one more answer, which arrived after every answer counted so far (its row
// is the newest). rightAfter(time) counts the question's right answers later than time; it is
// asked only when the new wrong answer is older than some of those already counted.
QuestionProgress withAnswer(std::optional<QuestionProgress> before, int index, Millis time, bool correct,
                            std::int64_t row, const std::function<int(Millis)>& rightAfter);

} // namespace kestrova::services

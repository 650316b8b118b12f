// One sat exam as the learner meets it again afterwards: every question in the order it was asked,
// what the learner chose, and whether it was right. The exam window and the study centre's mock
// exam fill it; the study centre's review shows it (all questions, or only the wrong ones).
#pragma once

#include "QuestionSource.h"

#include <vector>

namespace kestrova::core {

struct ReviewItem
{
    int index = 0;     // the bank index
    Question question; // as shown: text, options, right answer, explanation, picture
    Text chosen;       // the digits the learner chose ("2", "134"); empty when nothing was chosen
    bool right = false;
};

struct ExamReview
{
    Text subject;      // subjectOne() or subjectFour()
    bool mock = false; // sat in the study centre's mock exam rather than the exam window
    int score = 0;
    bool passed = false;
    std::vector<ReviewItem> items; // in the order asked; unanswered questions have an empty choice

    int wrongCount() const
    {
        int wrong = 0;
        for (const ReviewItem& item : items)
            wrong += item.right ? 0 : 1;
        return wrong;
    }
};

} // namespace kestrova::core

// Today's review as a pure function: Leitner boxes over calendar days. A wrong answer puts the
// question in the first box, due the next day; a right answer to a question that is due (or
// overdue) moves it one box up, due after that box's days; a right answer before it is due
// changes nothing; a right answer in the last box takes it off the schedule. Days are calendar
// days in China (UTC+8), so a learner's day ends at their midnight whatever the server's zone.
#pragma once

#include "clock/Clock.h"
#include "study/StudyBook.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kestrova::services {

// The boxes, each its interval in days.
constexpr int kReviewBoxes[] = {1, 2, 4, 8, 16};

// The day of a time: days since 1970-01-01 in UTC+8 (times before that count down from -1).
std::int64_t studyDay(Millis time);

struct ReviewItem
{
    int index = 0;
    int box = 0;             // the box's interval in days: 1, 2, 4, 8 or 16
    std::int64_t dueDay = 0; // studyDay on which it is next due

    friend bool operator==(const ReviewItem&, const ReviewItem&) = default;
};

// Every question on the schedule after the answers (in time order, equal times in the order
// given), earliest due first, equal days by index.
std::vector<ReviewItem> reviewSchedule(std::span<const AnswerEvent> answers);

// The part of a schedule due on or before today, in the schedule's order.
std::vector<ReviewItem> dueBy(std::span<const ReviewItem> schedule, std::int64_t today);

} // namespace kestrova::services

#include "StudySchedule.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace kestrova::services {

namespace {

constexpr Millis kDay = 24LL * 60 * 60 * 1000;
constexpr Millis kChinaOffset = 8LL * 60 * 60 * 1000;

} // namespace

std::int64_t studyDay(Millis time)
{
    const Millis local = time + kChinaOffset;
    // Floor, not truncation, so that the day before the epoch is -1.
    return local >= 0 ? local / kDay : -((-local + kDay - 1) / kDay);
}

std::vector<ReviewItem> reviewSchedule(std::span<const AnswerEvent> answers)
{
    std::vector<AnswerEvent> ordered(answers.begin(), answers.end());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const AnswerEvent& a, const AnswerEvent& b) { return a.time < b.time; });

    struct Place
    {
        std::size_t box = 0; // position in kReviewBoxes
        std::int64_t dueDay = 0;
    };
    std::map<int, Place> scheduled;
    for (const AnswerEvent& answer : ordered) {
        const std::int64_t day = studyDay(answer.time);
        if (!answer.correct) {
            scheduled.insert_or_assign(answer.index, Place{0, day + kReviewBoxes[0]});
            continue;
        }
        const auto found = scheduled.find(answer.index);
        if (found == scheduled.end() || day < found->second.dueDay)
            continue; // not on the schedule, or answered before it was due
        Place& place = found->second;
        if (place.box + 1 >= std::size(kReviewBoxes)) {
            scheduled.erase(found);
            continue;
        }
        ++place.box;
        place.dueDay = day + kReviewBoxes[place.box];
    }

    std::vector<ReviewItem> out;
    for (const auto& [index, place] : scheduled)
        out.push_back({index, kReviewBoxes[place.box], place.dueDay});
    // scheduled is ordered by index, so a stable sort by day keeps equal days in index order.
    std::stable_sort(out.begin(), out.end(),
                     [](const ReviewItem& a, const ReviewItem& b) { return a.dueDay < b.dueDay; });
    return out;
}

std::vector<ReviewItem> dueBy(std::span<const ReviewItem> schedule, std::int64_t today)
{
    std::vector<ReviewItem> due;
    std::copy_if(schedule.begin(), schedule.end(), std::back_inserter(due),
                 [today](const ReviewItem& item) { return item.dueDay <= today; });
    return due;
}

} // namespace kestrova::services

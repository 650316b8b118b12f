#include "StudyProgress.h"

namespace kestrova::services {

QuestionProgress withAnswer(std::optional<QuestionProgress> before, int index, Millis time, bool correct,
                            std::int64_t row, const std::function<int(Millis)>& rightAfter)
{
    QuestionProgress progress = before.value_or(QuestionProgress{});
    progress.index = index;
    ++progress.answered;
    // The new row is the newest, so at an equal time it comes after the last wrong answer.
    const bool afterLastWrong = progress.wrong == 0 || time >= progress.lastWrong;
    if (correct) {
        ++progress.correct;
        if (progress.wrong > 0 && afterLastWrong)
            ++progress.rightSinceWrong;
        return progress;
    }
    ++progress.wrong;
    if (afterLastWrong) {
        // Right answers already counted may lie later than this one (a record that arrived late);
        // equal times arrived earlier and so come before it.
        progress.rightSinceWrong = progress.correct > 0 ? rightAfter(time) : 0;
        progress.lastWrong = time;
        progress.lastWrongRow = row;
    }
    return progress;
}

} // namespace kestrova::services

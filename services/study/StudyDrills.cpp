#include "StudyDrills.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace kestrova::services {

std::string_view answerKindName(AnswerKind kind)
{
    switch (kind) {
    case AnswerKind::TrueFalse:
        return "truefalse";
    case AnswerKind::Multiple:
        return "multiple";
    default:
        return "single";
    }
}

BankEntry bankEntryOf(const Question& question)
{
    BankEntry entry;
    entry.index = question.index;
    entry.topic = question.topic;
    const bool noOptions = std::all_of(question.options.begin(), question.options.end(),
                                       [](const std::string& option) { return option.empty(); });
    entry.kind = noOptions                    ? AnswerKind::TrueFalse
                 : question.answer.size() > 1 ? AnswerKind::Multiple
                                              : AnswerKind::Single;
    const std::string_view picture = question.picture;
    entry.media = picture.ends_with(".clip") ? Media::Clip : picture.empty() ? Media::None : Media::Picture;
    return entry;
}

WalkProgress walkProgress(std::span<const BankEntry> bank, std::span<const int> walked)
{
    const std::unordered_set<int> seen(walked.begin(), walked.end());
    WalkProgress progress;
    progress.total = static_cast<int>(bank.size());
    int lowestOpen = 0;
    for (const BankEntry& entry : bank) {
        if (seen.contains(entry.index))
            ++progress.done;
        else if (lowestOpen == 0 || entry.index < lowestOpen)
            lowestOpen = entry.index;
    }
    progress.next = lowestOpen;
    return progress;
}

std::optional<Drill> drillOf(std::string_view name)
{
    static constexpr std::pair<std::string_view, Drill> kNames[] = {{"truefalse", Drill::TrueFalse},
                                                                    {"single", Drill::Single},
                                                                    {"multiple", Drill::Multiple},
                                                                    {"picture", Drill::Picture},
                                                                    {"clip", Drill::Clip},
                                                                    {"unseen", Drill::Unseen},
                                                                    {"hard", Drill::Hard}};
    for (const auto& [known, drill] : kNames) {
        if (name == known)
            return drill;
    }
    return std::nullopt;
}

std::vector<DrillQuestion> drillQuestions(Drill drill, std::span<const BankEntry> bank,
                                          std::span<const QuestionStats> stats, std::span<const int> answered)
{
    std::unordered_map<int, const QuestionStats*> countsOf;
    for (const QuestionStats& counts : stats)
        countsOf.emplace(counts.index, &counts);
    const std::unordered_set<int> mine(answered.begin(), answered.end());

    const auto belongs = [&](const BankEntry& entry, const QuestionStats* counts) {
        switch (drill) {
        case Drill::TrueFalse:
            return entry.kind == AnswerKind::TrueFalse;
        case Drill::Single:
            return entry.kind == AnswerKind::Single;
        case Drill::Multiple:
            return entry.kind == AnswerKind::Multiple;
        case Drill::Picture:
            return entry.media == Media::Picture;
        case Drill::Clip:
            return entry.media == Media::Clip;
        case Drill::Unseen:
            return !mine.contains(entry.index);
        case Drill::Hard:
            return counts && counts->answers >= kMinAnswersForRate && counts->wrong > 0;
        }
        return false;
    };

    std::vector<DrillQuestion> out;
    std::vector<std::int64_t> wrong; // beside out, for the exact ordering of rates
    for (const BankEntry& entry : bank) {
        const auto found = countsOf.find(entry.index);
        const QuestionStats* counts = found == countsOf.end() ? nullptr : found->second;
        if (!belongs(entry, counts))
            continue;
        DrillQuestion question;
        question.index = entry.index;
        question.answers = counts ? counts->answers : 0;
        if (counts && counts->answers >= kMinAnswersForRate)
            question.rate = static_cast<double>(counts->wrong) / static_cast<double>(counts->answers);
        out.push_back(question);
        wrong.push_back(counts ? counts->wrong : 0);
    }
    if (drill != Drill::Hard)
        return out;

    std::vector<std::size_t> order(out.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // a/b > c/d as a*d > c*b: exact, so equal rates (1/5 and 2/10) really are equal. The products of
    // two 64-bit counts need 128 bits (a compiler extension, hence __extension__).
    __extension__ using Wide = __int128;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto left = static_cast<Wide>(wrong[a]) * out[b].answers;
        const auto right = static_cast<Wide>(wrong[b]) * out[a].answers;
        if (left != right)
            return left > right;
        return out[a].answers > out[b].answers;
    });
    std::vector<DrillQuestion> ranked;
    for (std::size_t i = 0; i < order.size() && i < kMaxHardQuestions; ++i)
        ranked.push_back(out[order[i]]);
    return ranked;
}

std::vector<Favourite> currentFavourites(std::span<const FavouriteEvent> events)
{
    std::vector<std::size_t> order(events.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return events[a].time < events[b].time; });
    struct Newest
    {
        std::size_t rank; // position in time order
        const FavouriteEvent* event;
    };
    std::map<int, Newest> newest;
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        const FavouriteEvent& event = events[order[rank]];
        newest.insert_or_assign(event.index, Newest{rank, &event});
    }
    std::vector<Newest> starred;
    for (const auto& [index, last] : newest) {
        if (last.event->on)
            starred.push_back(last);
    }
    std::sort(starred.begin(), starred.end(),
              [](const Newest& a, const Newest& b) { return a.rank > b.rank; });
    std::vector<Favourite> out;
    for (const Newest& last : starred)
        out.push_back({last.event->index, last.event->time});
    return out;
}

} // namespace kestrova::services

#include "Readiness.h"

#include <algorithm>
#include <cmath>

namespace kestrova::services {

double chapterAccuracy(int answered, int correct)
{
    return (correct + kPriorAccuracy * kPriorAnswers) / (answered + kPriorAnswers);
}

std::vector<double> rightAnswerDistribution(std::span<const int> counts, std::span<const double> accuracies)
{
    // One question at a time: after it, k right is (k - 1 right before and this one right) or
    // (k right before and this one wrong).
    std::vector<double> distribution{1.0};
    for (std::size_t i = 0; i < counts.size() && i < accuracies.size(); ++i) {
        const double p = std::clamp(accuracies[i], 0.0, 1.0);
        for (int question = 0; question < counts[i]; ++question) {
            distribution.push_back(0.0);
            for (std::size_t k = distribution.size() - 1; k > 0; --k)
                distribution[k] = distribution[k] * (1 - p) + distribution[k - 1] * p;
            distribution[0] *= 1 - p;
        }
    }
    return distribution;
}

double chanceOfAtLeast(std::span<const int> counts, std::span<const double> accuracies, int needed)
{
    const std::vector<double> distribution = rightAnswerDistribution(counts, accuracies);
    double chance = 0;
    for (std::size_t k = static_cast<std::size_t>(std::max(needed, 0)); k < distribution.size(); ++k)
        chance += distribution[k];
    return std::min(chance, 1.0);
}

ReadinessEstimate estimateReadiness(std::span<const ReadinessChapter> chapters, int basis, int pointsEach,
                                    int passScore)
{
    ReadinessEstimate estimate;
    estimate.basis = basis;
    if (basis < kReadinessMinimum || pointsEach <= 0)
        return estimate;

    std::vector<int> counts;
    std::vector<double> accuracies;
    for (const ReadinessChapter& chapter : chapters) {
        counts.push_back(chapter.paperCount);
        accuracies.push_back(chapterAccuracy(chapter.answered, chapter.correct));
    }
    const int needed = (passScore + pointsEach - 1) / pointsEach; // right answers for the pass mark
    const double now = chanceOfAtLeast(counts, accuracies, needed);
    double expectedRight = 0;
    for (std::size_t i = 0; i < counts.size(); ++i)
        expectedRight += counts[i] * accuracies[i];
    estimate.probability = now;
    estimate.expected = expectedRight * pointsEach;

    std::vector<ChapterGain> gains;
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        if (counts[i] == 0 || accuracies[i] >= kRaisedAccuracy)
            continue;
        std::vector<double> raised = accuracies;
        raised[i] = kRaisedAccuracy;
        gains.push_back({i, accuracies[i], chanceOfAtLeast(counts, raised, needed) - now,
                         counts[i] * (kRaisedAccuracy - accuracies[i]) * pointsEach});
    }
    const auto shownGain = [](const ChapterGain& chapter) { return std::llround(chapter.gain * 1000); };
    std::stable_sort(gains.begin(), gains.end(), [&shownGain](const ChapterGain& a, const ChapterGain& b) {
        if (shownGain(a) != shownGain(b))
            return shownGain(a) > shownGain(b);
        return a.points > b.points;
    });
    if (gains.size() > kChaptersToRaise)
        gains.resize(kChaptersToRaise);
    estimate.raise = std::move(gains);
    return estimate;
}

} // namespace kestrova::services

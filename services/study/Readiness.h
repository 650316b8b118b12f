// How ready a learner is for the exam, as pure functions: per chapter an accuracy from the
// learner's recent answers, the paper's questions per chapter, the number of right answers on a
// paper as a sum of independent binomials (one per chapter), and from it the chance of reaching
// the pass mark, the expected score, and the chapters whose improvement would raise that chance
// most.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrova::services {

// The estimate reads at most this many of the learner's newest answers of the subject ...
constexpr int kReadinessWindow = 500;
// ... and gives none from fewer than this many.
constexpr int kReadinessMinimum = 50;
// A chapter's accuracy starts from this prior, worth this many answers, so that a chapter with a
// handful of answers (or none) is neither hopeless nor perfect.
constexpr double kPriorAccuracy = 0.6;
constexpr double kPriorAnswers = 2.0;
// The accuracy a chapter is raised to when weighing what practising it would bring.
constexpr double kRaisedAccuracy = 0.95;
// How many chapters the estimate names to practise.
constexpr std::size_t kChaptersToRaise = 3;

// (correct + prior × weight) / (answered + weight).
double chapterAccuracy(int answered, int correct);

// The distribution of the number of right answers: element k is P(k right) for k from 0 to the
// sum of counts, chapter i contributing counts[i] questions each right with accuracies[i].
std::vector<double> rightAnswerDistribution(std::span<const int> counts, std::span<const double> accuracies);

// P(at least `needed` right answers).
double chanceOfAtLeast(std::span<const int> counts, std::span<const double> accuracies, int needed);

struct ReadinessChapter
{
    int answered = 0; // the learner's answers on it among the window
    int correct = 0;
    int paperCount = 0; // the paper's questions from it
};

struct ChapterGain
{
    std::size_t chapter = 0; // position in the input
    double accuracy = 0;     // chapterAccuracy now
    double gain = 0;         // what raising it to kRaisedAccuracy adds to the probability
    double points = 0;       // what raising it to kRaisedAccuracy adds to the expected score

    friend bool operator==(const ChapterGain&, const ChapterGain&) = default;
};

struct ReadinessEstimate
{
    int basis = 0;                     // answers the estimate rests on
    std::optional<double> probability; // P(score ≥ pass mark); none below kReadinessMinimum
    std::optional<double> expected;    // expected score; none below kReadinessMinimum
    std::vector<ChapterGain> raise;    // at most kChaptersToRaise, largest gain first

    friend bool operator==(const ReadinessEstimate&, const ReadinessEstimate&) = default;
};

// basis: the answers counted into the chapters. The score is pointsEach per right answer; the
// pass mark passScore. Chapters whose raise would add nothing (already at or above
// kRaisedAccuracy, or not on the paper) are not named. They are ranked by their gain in the
// probability to a tenth of a percentage point (what the learner is shown), then by their gain in
// the expected score: far from the pass mark every gain in probability is nil, and the score still
// tells which chapter is worth practising first. Equal on both, the chapters keep their order.
ReadinessEstimate estimateReadiness(std::span<const ReadinessChapter> chapters, int basis, int pointsEach,
                                    int passScore);

} // namespace kestrova::services

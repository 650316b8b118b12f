// The sprint before the exam: a short set of the questions most worth another look, made of the
// learner's own weakest questions and the ones this deployment's learners get wrong most often,
// taken in turns so that both halves are there, each question once.
#pragma once

#include "store/StudyProgress.h"
#include "study/StudyDrills.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kestrova::services {

// The set's size: 100 questions for subject 1, 50 for subject 4; 0 for any other subject.
std::size_t sprintSize(int subject);

enum class SprintSource
{
    Own,       // the learner has answered it wrongly
    Deployment // the deployment's learners answer it wrongly most often
};
std::string_view sprintSourceName(SprintSource source); // "own", "deployment"

struct SprintQuestion
{
    int index = 0;
    SprintSource source = SprintSource::Own;
    int answered = 0;           // the learner's answers to it
    int correct = 0;            // of them right
    std::optional<double> rate; // every learner's wrong rate, from kMinAnswersForRate answers

    friend bool operator==(const SprintQuestion&, const SprintQuestion&) = default;
};

// The learner's weakest first: questions with a wrong answer, lowest share of right answers first,
// then more wrong answers, then the newer last wrong answer, then the lower index. own: the
// learner's counts per question; bank: the subject's questions (others are left out).
std::vector<QuestionProgress> weakestOwn(std::span<const QuestionProgress> own,
                                         std::span<const BankEntry> bank);

// At most size questions, one from the learner's weakest and one from the deployment's most
// missed (drillQuestions' Hard order) in turns, a question already taken skipped; when one list
// runs out the other fills the rest. Shorter when both together hold fewer.
std::vector<SprintQuestion> sprintQuestions(std::size_t size, std::span<const QuestionProgress> own,
                                            std::span<const BankEntry> bank,
                                            std::span<const QuestionStats> stats);

} // namespace kestrova::services

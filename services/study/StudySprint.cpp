/*
 * Builds the pre-exam sprint set by interleaving two ranked lists: the learner's own weakest
 * questions (weakestOwn) and the deployment's most missed ones (drillQuestions in Hard order).
 * sprintQuestions merges them through one shared set of taken indices, so each question appears
 * once, and labels each pick with its source, the learner's own counts and every learner's wrong
 * rate. StudyService::sprint reads the bank snapshot, the user's progress and the aggregate stats
 * from the store, sizes the set by subject and turns the result into JSON.
 */
#include "StudySprint.h"

#include "StudyBankSnapshot.h"
#include "StudyReplies.h"
#include "StudyService.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

namespace kestrova::services {

std::size_t sprintSize(int subject)
{
    // Any subject other than 1 or 4 gets 0, so the loop in sprintQuestions never runs and the
    // reply carries an empty list.
    return subject == 1 ? 100 : subject == 4 ? 50 : 0;
}

std::string_view sprintSourceName(SprintSource source)
{
    return source == SprintSource::Own ? "own" : "deployment";
}

std::vector<QuestionProgress> weakestOwn(std::span<const QuestionProgress> own,
                                         std::span<const BankEntry> bank)
{
    // Only indices the current bank holds are ranked, so progress left on a question that was
    // removed from the bank never reaches the sprint.
    std::unordered_set<int> inBank;
    for (const BankEntry& entry : bank)
        inBank.insert(entry.index);
    std::vector<QuestionProgress> weak;
    for (const QuestionProgress& question : own) {
        // Rows with no answers are dropped, so every kept row has a defined share of right
        // answers.
        if (question.wrong > 0 && question.answered > 0 && inBank.contains(question.index))
            weak.push_back(question);
    }
    std::sort(weak.begin(), weak.end(), [](const QuestionProgress& a, const QuestionProgress& b) {
        // a.correct / a.answered < b.correct / b.answered, exactly
        const auto left = static_cast<std::int64_t>(a.correct) * b.answered;
        const auto right = static_cast<std::int64_t>(b.correct) * a.answered;
        if (left != right)
            return left < right;
        if (a.wrong != b.wrong)
            return a.wrong > b.wrong;
        if (a.lastWrong != b.lastWrong)
            return a.lastWrong > b.lastWrong;
        // The index breaks the last tie, so for distinct indices the order is total and the result
        // does not depend on how std::sort arranges equal rows.
        return a.index < b.index;
    });
    return weak;
}

std::vector<SprintQuestion> sprintQuestions(std::size_t size, std::span<const QuestionProgress> own,
                                            std::span<const BankEntry> bank,
                                            std::span<const QuestionStats> stats)
{
    const std::vector<QuestionProgress> weak = weakestOwn(own, bank);
    const std::vector<DrillQuestion> hard = drillQuestions(Drill::Hard, bank, stats, {});
    // The pointers point into own, so they stay valid only for this call; emplace keeps the first
    // row when an index appears twice.
    std::unordered_map<int, const QuestionProgress*> mine;
    for (const QuestionProgress& question : own)
        mine.emplace(question.index, &question);
    // Every learner's wrong rate, where there are enough answers for one.
    std::unordered_map<int, double> rates;
    for (const QuestionStats& counts : stats) {
        // Below kMinAnswersForRate answers no rate is stored, and the pick's rate stays empty; the
        // reply then shows it as null.
        if (counts.answers >= kMinAnswersForRate)
            rates.emplace(counts.index,
                          static_cast<double>(counts.wrong) / static_cast<double>(counts.answers));
    }

    std::vector<SprintQuestion> out;
    std::unordered_set<int> taken;
    // Returns false for an index already taken, so the loops below move on to the next candidate
    // instead of adding a duplicate.
    const auto add = [&](int index, SprintSource source) {
        if (!taken.insert(index).second)
            return false;
        SprintQuestion question;
        question.index = index;
        question.source = source;
        if (const auto found = mine.find(index); found != mine.end()) {
            question.answered = found->second->answered;
            question.correct = found->second->correct;
        }
        if (const auto found = rates.find(index); found != rates.end())
            question.rate = found->second;
        out.push_back(question);
        return true;
    };
    std::size_t nextOwn = 0;
    std::size_t nextHard = 0;
    bool ownTurn = true;
    while (out.size() < size && (nextOwn < weak.size() || nextHard < hard.size())) {
        // Once the hard list is used up, the own list is chosen whatever the turn, and the other
        // way round. Trace: with weak [5,7], hard [7,9,11] and size 4, the picks are 5, then 7
        // from hard, then own skips 7 and runs out with nothing added, then 9, then 11.
        const bool fromOwn = nextHard >= hard.size() || (ownTurn && nextOwn < weak.size());
        if (fromOwn) {
            // Consumes candidates until one is added or the list ends, so a turn adds at most one
            // question and can add none.
            while (nextOwn < weak.size() && !add(weak[nextOwn++].index, SprintSource::Own)) {
            }
        } else {
            while (nextHard < hard.size() && !add(hard[nextHard++].index, SprintSource::Deployment)) {
            }
        }
        ownTurn = !ownTurn;
    }
    return out;
}

Response StudyService::sprint(int subject, const UserRecord& user)
{
    const auto snapshot = bank();
    const auto progress = m_store.studyProgress(user.id, subject);
    // Every learner's counts together: no other learner's own answers leave the store.
    const std::vector<QuestionStats> stats = m_store.questionStats(subject);
    const std::size_t size = sprintSize(subject);
    nlohmann::json list = nlohmann::json::array();
    for (const SprintQuestion& question : sprintQuestions(size, std::span<const QuestionProgress>(progress),
                                                          snapshot->of(subject)->entries, stats))
        list.push_back({{"index", question.index},
                        {"source", sprintSourceName(question.source)},
                        {"answered", question.answered},
                        {"correct", question.correct},
                        {"rate", question.rate ? nlohmann::json(*question.rate) : nlohmann::json(nullptr)}});
    return studyreply::jsonResponse(
        nlohmann::json{{"subject", subject}, {"size", size}, {"questions", std::move(list)}});
}

} // namespace kestrova::services

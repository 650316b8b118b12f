// The study centre's reads: the walk's progress, drills, favourites, search, mock papers, today's
// review and the readiness estimate. Each reads the records and the bank, hands them to the pure
// functions of this folder and writes their result as JSON.
#include "StudyBankSnapshot.h"
#include "StudyReplies.h"
#include "StudyService.h"
#include "http/Pages.h"
#include "study/MockPaper.h"
#include "study/Readiness.h"
#include "study/StudyDrills.h"
#include "study/StudySchedule.h"
#include "study/StudySearch.h"

#include <nlohmann/json.hpp>

namespace kestrova::services {

using json = nlohmann::json;
using studyreply::jsonError;
using studyreply::jsonResponse;

namespace {

// A whole number 0 to 2^64 - 1 written in decimal digits, nothing else.
std::optional<std::uint64_t> unsignedOf(std::string_view text)
{
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string_view titleOf(int subject, std::string_view topic)
{
    for (const ChapterTitle& known : chapterTitles(subject)) {
        if (known.topic == topic)
            return known.title;
    }
    return topic;
}

} // namespace

Response StudyService::progress(int subject, const UserRecord& user)
{
    const auto snapshot = bank();
    std::vector<int> walked;
    for (const StudyRecord& record : m_store.studyRecords(user.id, StudyKind::Answer, subject)) {
        if (record.mode == "walk")
            walked.push_back(record.index);
    }
    const WalkProgress walk = walkProgress(snapshot->of(subject)->entries, walked);
    return jsonResponse(
        json{{"subject", subject}, {"total", walk.total}, {"done", walk.done}, {"next", walk.next}});
}

Response StudyService::drill(const Request& request, int subject, const UserRecord& user)
{
    const std::string name = queryValue(request.query, "kind").value_or(std::string());
    const auto which = drillOf(name);
    if (!which)
        return jsonError(400, "kind must be truefalse, single, multiple, picture, clip, unseen or hard");
    const auto snapshot = bank();
    std::vector<int> answered;
    if (*which == Drill::Unseen) {
        for (const StudyRecord& record : m_store.studyRecords(user.id, StudyKind::Answer, subject))
            answered.push_back(record.index);
    }
    // Every learner's counts together: no other learner's own answers leave the store.
    const std::vector<QuestionStats> stats = m_store.questionStats(subject);
    json list = json::array();
    for (const DrillQuestion& question :
         drillQuestions(*which, snapshot->of(subject)->entries, stats, answered))
        list.push_back({{"index", question.index},
                        {"rate", question.rate ? json(*question.rate) : json(nullptr)},
                        {"answers", question.answers}});
    return jsonResponse(json{{"subject", subject}, {"kind", name}, {"questions", std::move(list)}});
}

Response StudyService::favourites(int subject, const UserRecord& user)
{
    const auto snapshot = bank();
    const auto* questions = snapshot->of(subject);
    std::vector<FavouriteEvent> events;
    for (const StudyRecord& record : m_store.studyRecords(user.id, StudyKind::Favourite, subject))
        events.push_back({record.index, record.time, record.on});
    json list = json::array();
    for (const Favourite& favourite : currentFavourites(events)) {
        // A question the bank no longer has cannot be practised. The text comes along, so the
        // list says what each question is about without a request per question.
        const auto at = questions->position.find(favourite.index);
        if (at != questions->position.end())
            list.push_back({{"index", favourite.index},
                            {"time", favourite.time},
                            {"question", questions->full[at->second].text}});
    }
    return jsonResponse(json{{"subject", subject}, {"questions", std::move(list)}});
}

Response StudyService::search(const Request& request)
{
    int subject = 0;
    if (queryValue(request.query, "subject")) {
        const std::string raw = *queryValue(request.query, "subject");
        if (raw != "1" && raw != "4")
            return jsonError(400, "subject must be 1 or 4");
        subject = raw == "1" ? 1 : 4;
    }
    const auto decoded = percentDecode(queryValue(request.query, "q").value_or(std::string()));
    if (!decoded || !isValidUtf8(*decoded))
        return jsonError(400, "q is not UTF-8 text in %-encoding");
    const SearchText wanted = readSearchText(*decoded);
    if (!wanted.error.empty())
        return jsonError(400, wanted.error);

    const auto snapshot = bank();
    // The store's hits are checked here (see StudySearch.h); a few spare ones make up for any
    // dropped.
    const std::vector<int> found = m_store.searchQuestions(
        wanted.text, subject == 0 ? std::string_view() : *subjectName(subject), kMaxSearchResults * 4);
    json results = json::array();
    for (int index : found) {
        if (static_cast<int>(results.size()) >= kMaxSearchResults)
            break;
        for (int number : {1, 4}) {
            const auto* questions = snapshot->of(number);
            const auto at = questions->position.find(index);
            if (at == questions->position.end())
                continue;
            if (const auto hit = placeHit(questions->full[at->second], wanted.text))
                results.push_back({{"index", index},
                                   {"subject", number},
                                   {"field", hit->field},
                                   {"snippet", hit->snippet}});
        }
    }
    return jsonResponse(json{{"q", wanted.text}, {"results", std::move(results)}});
}

Response StudyService::mock(const Request& request, int subject)
{
    const auto seed = unsignedOf(queryValue(request.query, "seed").value_or(std::string()));
    if (!seed)
        return jsonError(400, "seed must be a whole number from 0 to 18446744073709551615");
    const auto snapshot = bank();
    const auto paper = composeMockPaper(subject, snapshot->of(subject)->entries, *seed);
    const auto rules = paperRules(subject);
    if (!paper)
        return jsonError(503, "the bank holds too few questions of subject " + std::to_string(subject) +
                                  " for a mock exam");
    json list = json::array();
    for (const PaperQuestion& question : *paper)
        list.push_back({{"index", question.index}, {"kind", answerKindName(question.kind)}});
    return jsonResponse(json{{"subject", subject},
                             {"minutes", rules->minutes},
                             {"pointsEach", rules->pointsEach},
                             {"questions", std::move(list)}});
}

Response StudyService::review(int subject, const UserRecord& user)
{
    const auto snapshot = bank();
    const auto* questions = snapshot->of(subject);
    std::vector<AnswerEvent> answers;
    for (const StudyRecord& record : m_store.studyRecords(user.id, StudyKind::Answer, subject)) {
        // A question the bank no longer has cannot be reviewed.
        if (questions->position.contains(record.index))
            answers.push_back({record.index, record.time, record.correct});
    }
    const std::vector<ReviewItem> schedule = reviewSchedule(answers);
    const std::int64_t today = studyDay(m_clock.now());
    json due = json::array();
    for (const ReviewItem& item : dueBy(schedule, today))
        due.push_back({{"index", item.index}, {"box", item.box}, {"dueDay", item.dueDay}});
    const auto dueToday = due.size();
    return jsonResponse(json{{"subject", subject},
                             {"today", today},
                             {"due", std::move(due)},
                             {"dueToday", dueToday},
                             {"scheduled", schedule.size()}});
}

Response StudyService::readiness(int subject, const UserRecord& user)
{
    const auto snapshot = bank();
    const auto* questions = snapshot->of(subject);
    const auto chapters = paperChapters(subject, questions->entries);
    const auto rules = paperRules(subject);
    if (!chapters)
        return jsonError(503, "the bank holds too few questions of subject " + std::to_string(subject) +
                                  " for a mock exam");

    std::unordered_map<std::string_view, std::size_t> chapterOfTopic;
    for (std::size_t i = 0; i < chapters->size(); ++i)
        chapterOfTopic.emplace((*chapters)[i].topic, i);
    std::vector<ReadinessChapter> evidence(chapters->size());
    for (std::size_t i = 0; i < chapters->size(); ++i)
        evidence[i].paperCount = (*chapters)[i].paperQuestions();

    // The newest answers on questions the bank still has, in record order.
    std::vector<StudyRecord> answers = m_store.studyRecords(user.id, StudyKind::Answer, subject);
    std::erase_if(answers, [&](const StudyRecord& r) { return !questions->position.contains(r.index); });
    const auto window = static_cast<std::size_t>(kReadinessWindow);
    const std::size_t first = answers.size() > window ? answers.size() - window : 0;
    for (std::size_t i = first; i < answers.size(); ++i) {
        const std::string& topic = questions->full[questions->position.at(answers[i].index)].topic;
        ReadinessChapter& chapter = evidence[chapterOfTopic.at(topic)];
        ++chapter.answered;
        chapter.correct += answers[i].correct ? 1 : 0;
    }
    const int basis = static_cast<int>(answers.size() - first);
    const ReadinessEstimate estimate =
        estimateReadiness(evidence, basis, rules->pointsEach, rules->passScore);

    json raise = json::array();
    for (const ChapterGain& gain : estimate.raise) {
        const std::string& topic = (*chapters)[gain.chapter].topic;
        raise.push_back({{"topic", topic},
                         {"title", titleOf(subject, topic)},
                         {"accuracy", gain.accuracy},
                         {"gain", gain.gain},
                         {"points", gain.points}});
    }
    return jsonResponse(
        json{{"subject", subject},
             {"basis", estimate.basis},
             {"minimum", kReadinessMinimum},
             {"probability", estimate.probability ? json(*estimate.probability) : json(nullptr)},
             {"expected", estimate.expected ? json(*estimate.expected) : json(nullptr)},
             {"raise", std::move(raise)}});
}

} // namespace kestrova::services

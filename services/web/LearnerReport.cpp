/*
 * Assembles the instructors' report on one learner from the store and the web bank, and flattens a
 * list of reports into CSV. learnerReport reads the learner's exam records once and passes them to
 * subjectReport for subjects 1 and 4. subjectReport counts progress on questions the bank still
 * has, picks the weakest chapters, tallies the exams and adds readinessOf's estimate. learnersCsv
 * reads the report fields back by name, so its keys must match those subjectReport writes. The
 * small formatting helpers turn null or non-numeric values into empty cells.
 */
#include "LearnerReport.h"

#include "study/MockPaper.h"
#include "study/Readiness.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <unordered_map>

namespace kestrova::services {

using json = nlohmann::json;

namespace {

// The weakest chapters a summary names.
constexpr std::size_t kWeakestShown = 3;

// A linear search over the subject's known chapter titles; a topic that is not listed is shown
// under its own key.
std::string_view titleOf(int subject, std::string_view topic)
{
    for (const ChapterTitle& known : chapterTitles(subject)) {
        if (known.topic == topic)
            return known.title;
    }
    return topic;
}

json optionalNumber(const std::optional<double>& value)
{
    return value ? json(*value) : json(nullptr);
}

// The readiness estimate over the learner's newest answers on questions the bank still has, as
// the study service gives it to the learner.
json readinessOf(int subject, const WebBank::Subject& questions, const std::vector<StudyRecord>& recorded,
                 bool withRaise)
{
    const auto chapters = paperChapters(subject, questions.entries);
    const auto rules = paperRules(subject);
    // A subject without a paper layout or rules gets a JSON null; learnersCsv then leaves the
    // probability cell empty, because readiness is not an object.
    if (!chapters || !rules)
        return nullptr;
    std::unordered_map<std::string_view, std::size_t> chapterOfTopic;
    // evidence is indexed like chapters, and each entry's paperCount is the number of questions
    // the paper takes from that chapter.
    std::vector<ReadinessChapter> evidence(chapters->size());
    for (std::size_t i = 0; i < chapters->size(); ++i) {
        chapterOfTopic.emplace((*chapters)[i].topic, i);
        evidence[i].paperCount = (*chapters)[i].paperQuestions();
    }
    std::vector<const StudyRecord*> answers;
    for (const StudyRecord& record : recorded) {
        if (questions.position.contains(record.index))
            answers.push_back(&record);
    }
    const auto window = static_cast<std::size_t>(kReadinessWindow);
    // Only the last kReadinessWindow kept answers count. With 12 kept answers and, say, a window
    // of 10, first is 2 and answers 2 to 11 are used. These are the newest when the records come
    // oldest first.
    const std::size_t first = answers.size() > window ? answers.size() - window : 0;
    for (std::size_t i = first; i < answers.size(); ++i) {
        const std::string& topic = questions.questions[questions.position.at(answers[i]->index)].topic;
        // Relies on every kept question's topic being one of the paper's chapters, since at()
        // throws for any other topic.
        ReadinessChapter& chapter = evidence[chapterOfTopic.at(topic)];
        ++chapter.answered;
        chapter.correct += answers[i]->correct ? 1 : 0;
    }
    // basis is the number of answers actually counted, so it is never more than the window.
    const int basis = static_cast<int>(answers.size() - first);
    const ReadinessEstimate estimate =
        estimateReadiness(evidence, basis, rules->pointsEach, rules->passScore);
    json out{{"basis", estimate.basis},
             {"minimum", kReadinessMinimum},
             {"probability", optionalNumber(estimate.probability)},
             {"expected", optionalNumber(estimate.expected)}};
    if (withRaise) {
        json raise = json::array();
        for (const ChapterGain& gain : estimate.raise) {
            const std::string& topic = (*chapters)[gain.chapter].topic;
            raise.push_back({{"topic", topic},
                             {"title", titleOf(subject, topic)},
                             {"accuracy", gain.accuracy},
                             {"gain", gain.gain},
                             {"points", gain.points}});
        }
        out["raise"] = std::move(raise);
    }
    return out;
}

json subjectReport(Store& store, const WebBank& bank, std::int64_t userId, int subject,
                   const std::vector<StudyRecord>& allExams, bool detail)
{
    // Dereferences the bank's entry for the subject without a check, so the bank must hold every
    // subject learnerReport asks for.
    const WebBank::Subject& questions = *bank.of(subject);
    const auto progress = store.studyProgress(userId, subject);
    int done = 0;
    std::int64_t answered = 0;
    std::int64_t correct = 0;
    for (const QuestionProgress& question : progress) {
        // Answers on questions the bank no longer has count nowhere, as in the chapters.
        if (!questions.position.contains(question.index))
            continue;
        // done counts the questions with a progress row that the bank still has, not the answers
        // given.
        ++done;
        answered += question.answered;
        correct += question.correct;
    }
    const auto chapters = chaptersOf(subject, questions.topics, std::span<const QuestionProgress>(progress));
    json weakest = json::array();
    // The chapters come in weakestFirst's order, and only the first kWeakestShown of them are
    // named.
    for (const Chapter& chapter : weakestFirst(chapters)) {
        if (weakest.size() >= kWeakestShown)
            break;
        weakest.push_back({{"topic", chapter.topic},
                           {"title", chapter.title},
                           {"answered", chapter.answered},
                           {"correct", chapter.correct}});
    }

    int exams = 0;
    int passed = 0;
    std::optional<int> last;
    std::optional<int> best;
    json examList = json::array();
    // The exam records arrive unfiltered from learnerReport, so each subject picks out its own
    // records here.
    for (const StudyRecord& exam : allExams) {
        if (exam.subject != subject)
            continue;
        ++exams;
        passed += exam.passed ? 1 : 0;
        last = exam.score; // in record order: the newest comes last
        // value_or seeds the maximum with the first exam's own score. Scores 80, 95, 90 in record
        // order give best 95 and last 90.
        best = std::max(best.value_or(exam.score), exam.score);
        examList.push_back({{"time", exam.time},
                            {"score", exam.score},
                            {"passed", exam.passed},
                            {"seconds", exam.seconds},
                            {"mock", exam.mock}});
    }

    json out{{"questions", questions.questions.size()},
             {"done", done},
             {"answers", answered},
             {"correct", correct},
             {"accuracy", answered > 0 ? json(static_cast<double>(correct) / static_cast<double>(answered))
                                       : json(nullptr)},
             {"exams", exams},
             {"passedExams", passed},
             {"lastExamScore", last ? json(*last) : json(nullptr)},
             {"bestExamScore", best ? json(*best) : json(nullptr)},
             {"readiness", readinessOf(subject, questions,
                                       store.studyRecords(userId, StudyKind::Answer, subject), detail)},
             {"weakest", std::move(weakest)}};
    // examList is built in every case but is only attached in detail.
    if (detail) {
        json list = json::array();
        for (const Chapter& chapter : chapters)
            list.push_back({{"topic", chapter.topic},
                            {"title", chapter.title},
                            {"questions", chapter.questions.size()},
                            {"answered", chapter.answered},
                            {"correct", chapter.correct}});
        out["chapters"] = std::move(list);
        out["examList"] = std::move(examList);
    }
    return out;
}

// One CSV field: quoted when it holds a separator, a quote or a line break; a text a spreadsheet
// would take for a formula gets a leading apostrophe.
std::string csvField(std::string text)
{
    // The apostrophe goes in before the quoting check. "=1+1" becomes '=1+1 and, having no comma,
    // quote or line break, is returned as it is; "a,b" is returned wrapped in quotes.
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        text.insert(text.begin(), '\'');
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        // A quote inside the field is doubled, so a"b becomes "a""b" in the output.
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

std::string percent(const json& fraction)
{
    if (!fraction.is_number())
        return {};
    // lround rounds halves away from zero: 0.875 gives 87.5, which becomes "88%". Null gives an
    // empty cell.
    return std::to_string(static_cast<int>(std::lround(fraction.get<double>() * 100))) + "%";
}

std::string whole(const json& number)
{
    // Anything that is not an integer, such as a null bestExamScore, becomes an empty cell.
    return number.is_number_integer() ? std::to_string(number.get<std::int64_t>()) : std::string();
}

std::string localTime(const json& millis)
{
    if (!millis.is_number_integer())
        return {};
    // Milliseconds are cut down to whole seconds and shown in the server's local time zone.
    // localtime_r is the POSIX reentrant form.
    const std::time_t seconds = static_cast<std::time_t>(millis.get<std::int64_t>() / 1000);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[32];
    // The formatted text has 16 characters plus the terminator, well within the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
}

} // namespace

json learnerReport(Store& store, const WebBank& bank, const LearnerActivity& learner, bool detail)
{
    // Read once and shared by both subjects; subjectReport filters the records by each one's
    // subject field.
    const auto exams = store.studyRecords(learner.id, StudyKind::Exam, 0);
    json subjects = json::object();
    // The keys are the decimal strings "1" and "4", which learnersCsv looks up below.
    for (int subject : {1, 4})
        subjects[std::to_string(subject)] = subjectReport(store, bank, learner.id, subject, exams, detail);
    return json{{"name", learner.name},
                {"lastActivity", learner.lastActivity ? json(*learner.lastActivity) : json(nullptr)},
                {"subjects", std::move(subjects)}};
}

std::string learnersCsv(const json& reports)
{
    std::string out = "\xEF\xBB\xBF";
    out += "姓名,最近学习";
    // Builds 12 header columns: two, then five for each subject, in the same order that each row
    // appends its cells below.
    for (std::string_view subject : {"科目一", "科目四"})
        for (std::string_view column : {"已做", "正确率", "考试次数", "最好成绩", "通过概率"})
            out += "," + std::string(subject) + std::string(column);
    out += "\r\n";
    for (const json& learner : reports) {
        out += csvField(learner.at("name").get<std::string>());
        out += "," + localTime(learner.at("lastActivity"));
        for (std::string_view subject : {"1", "4"}) {
            const json& report = learner.at("subjects").at(std::string(subject));
            const json& readiness = report.at("readiness");
            // Written as done over the bank's question count, for example 120/1500.
            out += "," + whole(report.at("done")) + "/" + whole(report.at("questions"));
            out += "," + percent(report.at("accuracy"));
            out += "," + whole(report.at("exams"));
            out += "," + whole(report.at("bestExamScore"));
            // A null probability inside an object estimate also gives an empty cell, through
            // percent().
            out += "," + (readiness.is_object() ? percent(readiness.at("probability")) : std::string());
        }
        out += "\r\n";
    }
    return out;
}

} // namespace kestrova::services

/*
 * Builds the exam-sprint tab: a start button and a summary line sit above a QuestionPanel, a
 * question set is read off the UI thread, and each answer is recorded as a drill answer. start()
 * raises m_generation and sets m_reading so that only one read runs at a time. The reply compares
 * the generation it captured and drops itself when setSubject has moved on since. m_questions
 * keeps the set in the order the stack returned it, and m_byIndex maps each bank index to its
 * SprintQuestion so the panel's shown hook can put that question's note up. Each answer goes to
 * the lease first and then to onAnswered.
 */
#include "SprintPage.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <core/StudyPages.h>
#include <ui/Async.h>

namespace kestrova::study {

// lease may be null (no login); the page still builds, and start() then only puts a message in the
// summary line.
SprintPage::SprintPage(QWidget* parent, std::shared_ptr<core::StudyClientLease> lease, FetchFunction fetch,
                       int subject, int fontSize)
    : QWidget(parent), m_lease(std::move(lease)), m_subject(subject)
{
    setObjectName(QStringLiteral("sprintPage"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    startButton = new ui::Button(this, "sprintStartButton", 0, 0, 120, 32, GBK("开始冲刺"));
    startButton->setMinimumHeight(32);
    summaryLabel =
        new ui::Label(this, "sprintSummary", 0, 0, 600, 24,
                      GBK("考前冲刺：你答错过的题和大家最常答错的题，科目一 100 题，科目四 50 题。"));
    summaryLabel->setWordWrap(true);
    top->addWidget(startButton);
    top->addSpacing(12);
    top->addWidget(summaryLabel, 1);
    layout->addLayout(top);
    panel = new QuestionPanel(this, "sprint");
    panel->hooks.fetch = std::move(fetch);
    panel->hooks.questionAddress = [](int index) { return bankQuestionAddress(index); };
    panel->hooks.answered = [this](int index, const core::QuestionDrill::Judged& judged) {
        answered(index, judged);
    };
    // Looks up the SprintQuestion of the question shown; an index that is not in the current set
    // leaves the note untouched.
    panel->hooks.shown = [this](int index) {
        if (const auto found = m_byIndex.find(index); found != m_byIndex.end())
            panel->setNote(core::sprintNote(found->second));
    };
    panel->setFontSize(fontSize);
    panel->showNothing(GBK("按“开始冲刺”取一组题目。"));
    layout->addWidget(panel, 1);
    startButton->onClick = [this] { start(); };
}

void SprintPage::setSubject(int subject)
{
    if (subject == m_subject)
        return;
    m_subject = subject;
    ++m_generation; // a set still being read is the other subject's
    // Clearing m_reading lets start() run at once for the new subject; the older read's reply
    // still arrives but fails the generation check.
    m_reading = false;
    startButton->setDisabled(false);
    m_questions.clear();
    m_byIndex.clear();
    panel->showNothing(GBK("按“开始冲刺”取一组题目。"));
}

void SprintPage::start()
{
    if (!m_lease) {
        summaryLabel->setCaption(GBK("登录后才能考前冲刺：题目要从学习记录里选出来。"));
        return;
    }
    if (m_reading)
        return;
    // The reply keeps this number; any later setSubject raises m_generation, and the reply then
    // leaves the page alone.
    const int generation = ++m_generation;
    m_reading = true;
    startButton->setDisabled(true);
    panel->showNothing(GBK("正在选题……"));
    ui::runInBackground(
        this,
        [lease = m_lease, chosen = m_subject] {
            // When with() yields nothing, a default-constructed StudyRead goes to the reply, which
            // handles it like any other read.
            return lease
                ->with([chosen](core::StudyClient& client) {
                    // What was just answered should count in the set.
                    client.waitUntilSent(std::chrono::milliseconds(3000), {});
                    return client.sprint(chosen);
                })
                .value_or(core::StudyRead<std::vector<core::SprintQuestion>>{});
        },
        [this, generation](core::StudyRead<std::vector<core::SprintQuestion>> read) {
            // A stale reply returns before touching m_reading or the button, because setSubject
            // has already reset both.
            if (generation != m_generation)
                return;
            m_reading = false;
            startButton->setDisabled(false);
            if (!read.ok()) {
                panel->showNothing(read.status == core::StudyStatus::NotLoggedIn
                                       ? GBK("登录已失效：请重新登录后再冲刺。")
                                       : GBK("暂时连不上服务器，请稍后再试。"));
                return;
            }
            // m_byIndex is rebuilt from scratch; an index repeated in the set would appear twice
            // in indexes and keep its last entry in the map.
            m_questions = std::move(read.value);
            m_byIndex.clear();
            std::vector<int> indexes;
            for (const core::SprintQuestion& question : m_questions) {
                indexes.push_back(question.index);
                m_byIndex[question.index] = question;
            }
            summaryLabel->setCaption(core::sprintSummary(m_questions));
            // An empty set shows its summary in the panel instead of starting a drill with no
            // questions.
            if (indexes.empty()) {
                panel->showNothing(core::sprintSummary(m_questions));
                return;
            }
            panel->start(std::move(indexes), 0);
        });
}

// The answer is recorded under m_subject, with the expected answer taken from the panel's current
// question. Without a lease nothing is recorded, but onAnswered still runs.
void SprintPage::answered(int index, const core::QuestionDrill::Judged& judged)
{
    // Recorded as a drill's answer: the sprint is a drill of chosen questions.
    if (m_lease)
        m_lease->with([&](core::StudyClient& client) {
            return client.recordPractice(m_subject, index, judged.chosen, panel->drill().question().answer,
                                         judged.correct, core::StudyMode::Drill);
        });
    if (onAnswered)
        onAnswered(index, judged);
}

} // namespace kestrova::study

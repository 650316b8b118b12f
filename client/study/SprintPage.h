// 考前冲刺, the sprint before the exam: a short set (100 questions of subject 1, 50 of subject 4)
// of the learner's own weakest questions and the ones this deployment's learners get wrong most
// often, each once, composed by the stack (GET /study/sprint). It is practised like a drill: the
// question view checks every answer, shows where the question came from, and records the answer
// like every answer of the study centre (as a drill's).
//
// How to construct and wire it (as a tab of the study window):
//     auto* sprint = new SprintPage(nullptr, lease, fetch, subject, fontSize);
//     sprint->panel->hooks.speak = [this](const Text& text) { speak(text); };
//     sprint->panel->hooks.isStarred = ...; sprint->panel->hooks.toggleStar = ...;
//     sprint->onAnswered = [this](int index, const core::QuestionDrill::Judged& judged) { ... };
//     tabs->addTab(sprint, qt(GBK("考前冲刺")));
// lease: the user's StudyClientLease (nullptr without a login: the page says so); fetch: the
// window's fetching (worker threads; setFetch replaces it); subject: 1 or 4 (setSubject changes it).
// The set is read off the UI thread by "开始冲刺" (start). onAnswered follows each recorded answer
// (the window brings its book and chapters up to date there); handleKey takes the window's keys
// while the page is shown; setFontSize follows A−/A+.
#pragma once

#include "QuestionPanel.h"
#include "ReadingPage.h"

#include <QWidget>
#include <core/StudyClient.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <ui/Controls.h>
#include <vector>

namespace kestrova::study {

class SprintPage final : public QWidget
{
public:
    SprintPage(QWidget* parent, std::shared_ptr<core::StudyClientLease> lease, FetchFunction fetch,
               int subject, int fontSize);

    // After an answer was recorded.
    std::function<void(int index, const core::QuestionDrill::Judged& judged)> onAnswered;

    // Reads a fresh set for the subject and starts it.
    void start();
    void setSubject(int subject);
    int subject() const { return m_subject; }
    // The fetching of bank answers and pictures from now on (worker threads).
    void setFetch(FetchFunction fetch) { panel->hooks.fetch = std::move(fetch); }
    void setFontSize(int points) { panel->setFontSize(points); }
    bool handleKey(int windowsKeyCode) { return panel->handleKey(windowsKeyCode); }

    const std::vector<core::SprintQuestion>& questions() const { return m_questions; }
    bool isReading() const { return m_reading; }

    ui::Button* startButton;
    ui::Label* summaryLabel;
    QuestionPanel* panel;

private:
    void answered(int index, const core::QuestionDrill::Judged& judged);

    std::shared_ptr<core::StudyClientLease> m_lease;
    int m_subject = 1;
    std::vector<core::SprintQuestion> m_questions;
    std::map<int, core::SprintQuestion> m_byIndex;
    bool m_reading = false;
    int m_generation = 0;
};

} // namespace kestrova::study

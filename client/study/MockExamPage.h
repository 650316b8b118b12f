// The mock exam page: a paper composed by the stack, fetched whole before the clock starts, then
// answered from an answer grid (answered / unanswered / flagged / current) against the clock, handed
// in early after a confirmation naming what is unanswered or ended when time is up; the result is
// recorded (an exam marked as a mock exam and an answer record for every question, an unanswered
// one as a wrong answer with nothing chosen) and the review follows. As on the real terminal the
// answers are checked as they are given: once more are wrong than a pass can carry (10 in subject
// 1, 5 in subject 4) the learner is told, once, and may hand in or go on. The rules are
// core::MockExam's; this page only wires the controls to them.
#pragma once

#include <QWidget>
#include <array>
#include <core/MockExam.h>
#include <core/StudyClient.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <ui/BrowserView.h>
#include <ui/Controls.h>
#include <vector>

class QGridLayout;
class QPushButton;

namespace kestrova::study {

using Text = text::Text;

class MockExamPage final : public QWidget
{
public:
    explicit MockExamPage(QWidget* parent);

    struct Hooks
    {
        std::function<std::string(const std::string& url)> fetch; // on a worker thread
        std::function<std::string(int index)> questionAddress;
        std::function<std::int64_t()> clock;                            // milliseconds
        std::function<std::uint32_t()> seed;                            // the paper's seed
        std::function<int()> subject;                                   // 1 or 4
        std::function<std::shared_ptr<core::StudyClientLease>()> lease; // none without a login
        std::function<void(const core::ExamReview&)> review;            // after the result
        std::function<bool(int index)> isStarred;
        std::function<bool(int index)> toggleStar;
    };
    Hooks hooks;

    static constexpr int kTickMs = 1000;

    // Asks the stack for a paper and fetches its questions; the clock starts when all are here.
    void start();
    bool isPreparing() const { return m_preparing; }
    bool isRunning() const { return m_exam && !m_exam->isFinished(); }
    const core::MockExam* exam() const { return m_exam.get(); }

    void choose(int choice); // 0 to 3
    void jump(std::size_t position);
    void next();
    void previous();
    void toggleFlag();
    // 交卷: asks first, naming the unanswered questions.
    void handIn();
    // One tick of the clock (the timer's, or a test's).
    void tick();
    bool handleKey(int windowsKeyCode);
    void setFontSize(int points);
    void updateStar();

    ui::Button* startButton;
    ui::Label* clockLabel;
    ui::Label* statusLabel;
    QWidget* grid;
    std::vector<QPushButton*> cells;
    ui::Label* positionLabel;
    ui::Label* questionLabel;
    ui::PictureBox* picture;
    ui::BrowserView* mediaView;
    std::array<ui::RadioButton*, 4> radios;
    std::array<ui::CheckBox*, 4> checks;
    ui::Button* previousButton;
    ui::Button* nextButton;
    ui::Button* flagButton;
    ui::Button* handInButton;
    ui::Button* starButton;
    ui::Timer* clockTimer;

private:
    struct Prepared
    {
        core::StudyRead<core::MockPaper> paper;
        std::vector<std::optional<core::Question>> questions;
        std::vector<std::string> pictures;
    };
    void begin(Prepared prepared);
    void buildGrid();
    void showCurrent();
    void showCells();
    void showClock();
    void finish();
    void chosenChanged();
    // Answers are checked as they are given: past the wrong answers a pass can carry, the learner
    // is told once and may hand in at once.
    void checkAnswersGiven();
    void setRunning(bool running);

    bool m_preparing = false;
    int m_subject = 0;
    std::unique_ptr<core::MockExam> m_exam;
    std::vector<std::optional<core::Question>> m_questions;
    std::vector<std::string> m_pictures;
    bool m_showing = false; // the choices are being set from the paper, not by the learner
    int m_fontSize = 12;
};

} // namespace kestrova::study

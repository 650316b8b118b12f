// The main practice window: question canvas and picture, answer panel, chat area, the mode and
// answer buttons, the status bar, and the hidden browser views for the count page, speech and
// music. Controls carry their design names; several lie outside the window on purpose.
//
// The window wires its controls to the practice logic of the core: questions come one at a time
// from the question bank, answers are judged and counted, an exam run is timed and scored, and
// everything is read aloud through a hidden browser view.
//
// Nothing here waits for the network: a question and its picture are fetched on a worker and come
// back to the window's thread; meanwhile the buttons that would ask for another question or judge
// this one wait, and the window goes on painting, moving and answering its close button.
#pragma once

#include <QElapsedTimer>
#include <array>
#include <core/AnswerCheck.h>
#include <core/ExamClock.h>
#include <core/ExamSitting.h>
#include <core/QuestionSource.h>
#include <core/Scoring.h>
#include <core/StudyRecord.h>
#include <functional>
#include <memory>
#include <string>
#include <ui/BrowserView.h>
#include <ui/Canvas.h>
#include <ui/Controls.h>
#include <ui/Window.h>

namespace kestrova::exam {

class ExamWindow final : public ui::Window
{
public:
    ExamWindow();
    ~ExamWindow() override;

    // How often the caption follows the online count page.
    static constexpr int kCaptionRefreshMs = 500;
    // How often the chat views are kept from taking input (they are disabled from the start).
    static constexpr int kChatLockMs = 250;

    enum class LoadOutcome
    {
        Loaded,
        Finished, // the sequential walk has no more questions
        Failed,   // nothing usable came: the previous question stays
    };
    // Fetches the next question of the session's mode in the background, then shows and speaks it
    // and calls then with the outcome. The window drops the outcome when it is closed first, or
    // when the exam it was fetched for has ended meanwhile.
    void loadQuestion(std::function<void(LoadOutcome)> then = {});
    // Whether a question (or its picture) is still on its way.
    bool questionOut() const { return m_questionOut; }
    // Clears the question canvas and empties the question's display text.
    void clearQuestionCanvas();
    // Writes text on the canvas as lines that fit its width.
    static void writeWrapped(ui::Canvas& canvas, const ui::Text& text);
    // Reads text aloud in the hidden speech view (nothing is heard while speech is switched off).
    void speakText(const ui::Text& text);
    // Ends the running exam with its opening line: stops the clock, scores, speaks and shows the result.
    void showExamResult(const ui::Text& opening);
    // Redraws the status block from the session's counters.
    void drawStatusBlock();
    // Reads the online count page (without waiting for it) and writes the caption with it.
    void refreshOnlineCaption();
    // The clock a timed run reads (a steady clock unless a test puts its own in).
    void setClock(std::shared_ptr<const core::MonotonicClock> clock);
    // The exam sat last in this window, with every question so far (tests, the review).
    core::ExamReview examReview() const;

    // Where questions and pictures are fetched (the plain blocking GET unless a test or the bench
    // puts something around it). Runs on a worker thread: it must touch nothing of the window.
    std::function<std::string(const std::string& url)> fetch;
    // Told of every spoken text with its request address (tests).
    std::function<void(const ui::Text& text, const std::string& address)> onSpeak;
    // Told of every judged answer (a skipped exam question as a wrong one with nothing chosen) and of
    // every ended exam run once the window has done its own work (the learner's record), a run left
    // by closing the window included (as one not finished); they must return at once.
    std::function<void(const core::CheckedAnswer& answer)> onAnswerChecked;
    std::function<void(const core::EndedExam& exam)> onExamEnded;
    // The result window's "查看错题": the exam just sat, for the study centre's review.
    std::function<void(const core::ExamReview& review)> onReviewExam;

    ui::Label* titleLabel;                        // 透明标签3
    ui::PictureBox* bannerPicture;                // 图片框3
    ui::Canvas* questionCanvas;                   // 画板1
    ui::PictureBox* questionPicture;              // 图片框1
    ui::Timer* examClockTimer;                    // 时钟2
    ui::PictureBox* mediaPanel;                   // 图片框5
    ui::Label* mediaLabel;                        // 透明标签1
    ui::BrowserView* mediaView;                   // 超文本浏览框4
    ui::PictureBox* answerPanel;                  // 图片框4
    std::array<ui::RadioButton*, 4> answerRadios; // 单选框1 … 单选框4
    std::array<ui::CheckBox*, 4> answerChecks;    // 选择框1 … 选择框4
    ui::Canvas* clockCanvas;                      // 画板4
    ui::Canvas* statusCanvas;                     // 画板5
    ui::Canvas* chatCanvas;                       // 画板2
    ui::BrowserView* chatView;                    // 聊天超文本浏览框
    ui::MultiLineEditBox* chatEntry;              // 编辑框3
    ui::Button* sendButton;                       // 按钮6
    ui::GroupBox* bottomGroup;                    // 分组框2
    ui::RadioButton* randomModeRadio;             // 单选框5
    ui::RadioButton* sequentialModeRadio;         // 单选框6
    ui::RadioButton* examModeRadio;               // 单选框7
    ui::Button* modeButton;                       // 按钮2
    ui::Button* submitButton;                     // 按钮7
    ui::Button* explainButton;                    // 按钮10
    ui::Button* nextButton;                       // 按钮11
    ui::CheckBox* promptSoundBox;                 // 选择框7
    ui::StatusBar* statusBar = nullptr;           // 状态条1
    ui::Timer* chatLockTimer;                     // 时钟1
    ui::BrowserView* onlineCountView;             // 超文本浏览框2
    ui::BrowserView* speechView;                  // 超文本浏览框5
    ui::BrowserView* musicView;                   // 超文本浏览框1
    ui::EditBox* chosenAnswerBox;                 // 编辑框2
    ui::Button* clearQuestionButton;              // 按钮3
    ui::CheckBox* musicBox;                       // 选择框5
    ui::Canvas* messagesCanvas;                   // 画板3
    ui::BrowserView* messagesView;                // 聊天超文本浏览框1
    ui::Button* clearChatButton;                  // 按钮8
    ui::Button* clearMessagesButton;              // 按钮9

    ui::Timer* captionTimer; // keeps the caption with the online count

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    bool create();
    void wireControls();
    void wireKeys();
    void modeButtonClicked();
    void nextButtonClicked();
    void submitClicked();
    void explainClicked();
    void promptSoundClicked();
    void examClockTicked();
    void drawClockFace(int minutes, int seconds);
    void uncheckChoices();
    void restoreNormalPictureSizes();
    void setQuestionPicture(const std::string& bytes);
    void fitQuestionPicture();
    void layOutStatusBar();
    void restoreSpeech();
    void leaveRunningExam();
    void showCountCaption(const ui::Text& countText);

    // The loading of a question, in its steps on the window's thread.
    void showLoadedQuestion(const core::QuestionRequest& request, core::QuestionLoad load,
                            const std::function<void(LoadOutcome)>& then);
    void finishQuestion(const core::QuestionRequest& request, const core::Question& question, int index,
                        const std::string& pictureBytes, const std::function<void(LoadOutcome)>& then);
    // The buttons that ask for a question or judge one: what the flow wants of them, held back
    // while a question is out.
    void setButtonWanted(ui::Button* button, bool enabled);
    void holdQuestionButtons(bool out);
    // Every option readable whole: the choices' captions wrap over the panel's free height.
    void layOutChoices();
    // After a verdict: the right options green, a wrong choice red; cleared for the next question.
    void markChoices(const ui::Text& chosen, const ui::Text& right);
    void clearChoiceMarks();
    void writeExplanation();
    void applyQuestionFont();
    // The keyboard: a digit or letter chooses, Enter submits then moves on, Right moves on.
    void chooseByKey(int choice);
    void enterPressed();
    void moveOnPressed();

    std::string m_pictureBytes; // the question picture as fetched, redrawn when the box changes size
    bool m_speechRestored = false;
    int m_questionIndex = 0;                                  // the bank index of the question on screen
    core::AnswerKind m_answerKind = core::AnswerKind::Single; // of the question on screen
    bool m_explanationScrolled = false;                       // the explanation scrolled the question canvas
    int m_questionBottom = 0;                                 // where the question's text ends on its canvas
    int m_verdictY = 0;                                       // where the verdict line stands on it
    bool m_questionOut = false;
    std::array<bool, 3> m_wanted{true, false, false}; // 按钮2, 按钮11, 按钮7
    bool m_examRunning = false;
    int m_runSerial = 0; // grows at every exam start and end: a question fetched for an ended run is dropped
    core::ExamSitting m_sitting;
    core::ExamScore m_lastScore;
    std::shared_ptr<const core::MonotonicClock> m_clock;
    core::TickSchedule m_ticks;
    bool m_countAsked = false;
    QElapsedTimer m_countAskedAt;
};

} // namespace kestrova::exam

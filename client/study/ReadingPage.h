// 背题模式, reading mode: the questions of a chapter one after another with the answer already
// marked and the explanation shown, nothing to answer — for a first pass through a chapter. The
// question, its picture or clip as practice shows them, the options with the right ones in green,
// the right answer in words and the explanation; previous and next, and the question's number.
//
// How to construct and wire it (as a tab of the study window):
//     auto* reading = new ReadingPage(nullptr, lease, fetch, subject, fontSize);
//     tabs->addTab(reading, qt(GBK("背题模式")));
// lease: the user's StudyClientLease (nullptr without a login: the page says so); fetch: the
// window's fetching of bank answers and pictures (called on worker threads; setFetch replaces it,
// say in the window's create once its fetch is final); subject: 1 or 4. The chapters are read off
// the UI thread when the page is first shown; setSubject follows the window's subject, setFontSize
// A−/A+, and handleKey takes the window's keys (→ or Enter: next, ←: previous) while it is shown.
#pragma once

#include <QWidget>
#include <array>
#include <core/QuestionSource.h>
#include <core/StudyClient.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <ui/BrowserView.h>
#include <ui/Controls.h>
#include <vector>

class QComboBox;

namespace kestrova::study {

using Text = text::Text;
using FetchFunction = std::function<std::string(const std::string& url)>;

// The bank's address of a question, and of a picture the atlas names ("signs/p-stop.png"), for the
// bank label the login gave.
std::string bankQuestionAddress(int index);
std::string bankPictureAddress(const std::string& image);

// One question shown with its answer (reading mode, the atlas's questions). Fetched off the UI
// thread; the owner gives the fetching.
class AnswerView final : public QWidget
{
public:
    // name is the view's objectName and the first part of every control's.
    AnswerView(QWidget* parent, const std::string& name);

    FetchFunction fetch;                           // on a worker thread
    std::function<std::string(int index)> address; // the bank's address of an index
    // A question asked for is on screen (loaded), or could not be read (not loaded).
    std::function<void(int index, bool loaded)> onShown;

    // Fetches the question at index and shows it with its answer; heading goes above it.
    void showQuestion(int index, const Text& heading);
    void showNothing(const Text& note);
    void setFontSize(int points);

    bool isLoading() const { return m_loading; }
    // The question on screen, and its index (0 when none).
    const std::optional<core::Question>& question() const { return m_question; }
    int index() const { return m_index; }

    ui::Label* headingLabel;
    ui::Label* questionLabel;
    ui::PictureBox* picture;
    ui::BrowserView* mediaView; // a flash clip plays here
    // One line per option; the right ones carry the property "mark" = "right".
    std::array<ui::Label*, 4> optionLabels;
    ui::Label* answerLabel;
    ui::Label* explanationLabel;

private:
    void present(const Text& heading, const std::string& pictureBytes);
    void applyStyles();

    std::optional<core::Question> m_question;
    int m_index = 0;
    bool m_loading = false;
    int m_generation = 0;
    int m_fontSize = 12;
};

class ReadingPage final : public QWidget
{
public:
    ReadingPage(QWidget* parent, std::shared_ptr<core::StudyClientLease> lease, FetchFunction fetch,
                int subject, int fontSize);

    // The subject's chapters (read again when they were read before) from their first question.
    void setSubject(int subject);
    // The fetching of bank answers and pictures from now on (worker threads).
    void setFetch(FetchFunction fetch);
    int subject() const { return m_subject; }
    void setFontSize(int points) { view->setFontSize(points); }
    // Reads the chapters (off the UI thread); the first chapter opens when they come. The page
    // reads them itself when it is first shown.
    void reload();
    // Opens a chapter (a row of chapterBox) at its first question.
    void openChapter(int row);
    void next();
    void previous();
    bool handleKey(int windowsKeyCode);

    const std::vector<core::Chapter>& chapters() const { return m_chapters; }
    std::size_t position() const { return m_position; }
    bool isReading() const { return m_reading; }
    int readCount() const { return m_reads; }

    QComboBox* chapterBox;
    ui::Label* positionLabel;
    ui::Button* previousButton;
    ui::Button* nextButton;
    ui::Label* noteLabel;
    AnswerView* view;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showAt(std::size_t position);
    const std::vector<int>* openQuestions() const;

    std::shared_ptr<core::StudyClientLease> m_lease;
    int m_subject = 1;
    std::vector<core::Chapter> m_chapters;
    int m_chapter = -1;
    std::size_t m_position = 0;
    bool m_reading = false;
    int m_reads = 0;
    int m_readGeneration = 0;
};

} // namespace kestrova::study

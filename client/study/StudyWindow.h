// The study centre ("学习中心"): the learner's record of the chosen subject in three pages.
//  - 错题本: the questions the user got wrong and has not yet answered right twice in a row, each
//    practised in place; the count is on the page's tab.
//  - 章节练习: the bank's chapters with their size and the user's accuracy; a chapter practised in
//    order.
//  - 考试记录: exam scores over time against the pass line, the exams in a table, and the accuracy
//    per chapter, weakest first.
// Keys: 1–4 or A–D choose, Enter submits, the right arrow moves on. The window keeps its size in
// the settings store. Everything it shows comes from the stack through the user's StudyClient; the
// answers given here are recorded like those of the exam window.
#pragma once

#include "QuestionPanel.h"

#include <core/Registry.h>
#include <core/StudyClient.h>
#include <functional>
#include <string>
#include <ui/BrowserView.h>
#include <ui/Controls.h>
#include <ui/Window.h>
#include <vector>

class QBarSet;
class QChartView;
class QComboBox;
class QLineSeries;
class QListWidget;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace kestrova::study {

class StudyWindow final : public ui::Window
{
public:
    // client may be nullptr (nobody logged in): the pages then stay empty and say so.
    explicit StudyWindow(core::StudyClient* client);
    ~StudyWindow() override;

    static constexpr int kDesignWidth = 1000;
    static constexpr int kDesignHeight = 720;
    // How long a refresh waits for the records just made to reach the stack before it reads.
    static constexpr int kSettleMs = 3000;

    enum Page
    {
        BookPage,
        ChapterPage,
        ExamPage,
    };

    // Where bank answers and pictures are fetched (the HTTP client unless a test puts something
    // around it).
    std::function<std::string(const std::string& url)> fetch;
    // Told of every spoken text with its request address (tests).
    std::function<void(const Text& text, const std::string& address)> onSpeak;
    // Where the window's size is kept.
    core::SettingsFile settings;

    // 1 or 4; choosing another subject reads every page again.
    int subject() const;
    void chooseSubject(int subject);
    // Reads every page of the chosen subject from the stack.
    void refresh();
    // Keeps the window's size in the settings store now.
    void rememberSize();
    // How many times the pages have been read (tests wait for the first reading after opening).
    int refreshCount() const { return m_refreshes; }

    const std::vector<core::BookEntry>& book() const { return m_book; }
    const std::vector<core::Chapter>& chapters() const { return m_chapters; }
    const std::vector<core::ExamEntry>& exams() const { return m_exams; }

    QComboBox* subjectBox;
    ui::Button* refreshButton;
    ui::CheckBox* speechBox; // speech on while checked
    ui::Label* syncLabel;
    QTabWidget* tabs;
    QListWidget* bookList;
    QuestionPanel* bookPanel;
    QTableWidget* chapterTable;
    ui::Button* startChapterButton;
    QuestionPanel* chapterPanel;
    QChartView* scoreChart;
    QChartView* accuracyChart;
    QTableWidget* examTable;
    ui::BrowserView* speechView;
    // The series the charts show now (owned by their charts, made anew by every refresh).
    QLineSeries* scoreSeries = nullptr;
    QLineSeries* passSeries = nullptr;
    QBarSet* accuracySet = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool create();
    void speak(const Text& text);
    void keyPressed(int windowsKeyCode);
    void answered(Page page, int index, const core::QuestionDrill::Judged& judged);
    void practiseBookEntry(int row);
    void practiseChapter(int row);
    void fillBook();
    void fillChapters();
    void fillExams(const std::vector<core::TopicAccuracy>& accuracy);
    void drawScoreChart();
    void drawAccuracyChart(const std::vector<core::TopicAccuracy>& accuracy);
    void showSyncState();
    Text chapterTitle(const std::string& topic) const;

    core::StudyClient* m_client;
    std::vector<core::BookEntry> m_book;
    std::vector<core::Chapter> m_chapters;
    std::vector<core::ExamEntry> m_exams;
    core::StudyStatus m_readStatus = core::StudyStatus::Ok;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    int m_refreshes = 0;
    QTimer* m_sizeTimer;
    ui::Timer* m_syncTimer;
};

} // namespace kestrova::study

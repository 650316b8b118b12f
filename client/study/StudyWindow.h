// The study centre ("学习中心"), the learner's home for the chosen subject:
//  - 顺序练习: the walk through the whole bank, resumed at the first question not yet answered in
//    it (on any machine), with its progress, a jump to any number, the number always shown.
//  - 错题本: the questions the user got wrong and has not yet answered right twice in a row, each
//    practised in place; the count is on the page's tab.
//  - 章节练习: the bank's chapters with their size and the user's accuracy, and beside them the
//    drills (by kind, never answered, most often wrong with the deployment's error rate).
//  - 今日复习: the questions the review schedule brings back today; the count is on the tab.
//  - 收藏: the starred questions; every question view has the star.
//  - 搜索: questions found by words of their text, options or explanation as one types.
//  - 模拟考试: a paper like the real one, with its answer grid and clock, then its review.
//  - 考试记录: exam scores over time against the pass line, the exams in a table, and the accuracy
//    per chapter, weakest first.
//  - 准备度: the estimated chance of passing now, its basis and the chapters that would raise it.
//  - 试卷回顾: the review of a sat exam, question by question.
// Keys: 1–4 or A–D choose, Enter submits and then moves on, the right arrow moves on. A−/A+ set the
// question text's size; it and the window's size are kept in the settings store. Everything shown
// comes from the stack through the user's StudyClient, read off the UI thread; the answers given
// here are recorded like those of the exam window.
#pragma once

#include "ExamReviewPage.h"
#include "MockExamPage.h"
#include "QuestionPanel.h"

#include <core/ExamReview.h>
#include <core/Registry.h>
#include <core/StudyCentre.h>
#include <core/StudyClient.h>
#include <functional>
#include <map>
#include <memory>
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
class QProgressBar;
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
    // Typing in the search box sends a query once the typing pauses this long.
    static constexpr int kSearchDelayMs = 300;

    enum Page
    {
        WalkPage,
        BookPage,
        ChapterPage,
        TodayPage,
        FavouritePage,
        SearchPage,
        MockPage,
        ExamPage,
        ReadinessPage,
        ExamReviewPage,
    };

    // Where bank answers and pictures are fetched (the HTTP client unless a test puts something
    // around it); set before the window opens. Called on worker threads.
    std::function<std::string(const std::string& url)> fetch;
    // Told of every spoken text with its request address (tests).
    std::function<void(const Text& text, const std::string& address)> onSpeak;
    // Where the window's size and the question text's size are kept.
    core::SettingsFile settings;
    // The mock exam's clock (milliseconds) and the source of its papers' seeds.
    std::function<std::int64_t()> clock;
    core::RandomWords random;

    // 1 or 4; choosing another subject reads every page again.
    int subject() const;
    void chooseSubject(int subject);
    // Reads every page of the chosen subject from the stack, in the background.
    void refresh();
    // Keeps the window's size in the settings store now.
    void rememberSize();
    // How many times the pages have been read (tests wait for a reading to end).
    int refreshCount() const { return m_refreshes; }
    bool isRefreshing() const { return m_refreshing; }
    // Shows the review of a sat exam on its page (the exam window's "查看错题", the mock exam).
    void showExamReview(const core::ExamReview& review);
    // The question text's size, in points; changed by A−/A+ and kept.
    int fontSize() const { return m_fontSize; }
    void changeFontSize(int steps);
    // A drill of the chosen subject, fetched and started on the chapter page.
    void startDrill(core::DrillKind kind);
    // Shows the question with this number in the walk (1 to the walk's length).
    bool jumpInWalk(const Text& number);
    // Stars or unstars a question (recorded); returns whether it is starred now.
    bool toggleFavourite(int index);
    bool isFavourite(int index) const { return m_favourites.contains(index); }
    // How many searches have been sent.
    int searchCount() const { return m_searches; }

    const std::vector<core::BookEntry>& book() const { return m_book; }
    const std::vector<core::Chapter>& chapters() const { return m_chapters; }
    const std::vector<core::ExamEntry>& exams() const { return m_exams; }
    const core::WalkProgress& walkProgress() const { return m_progress; }
    const std::vector<int>& walk() const { return m_walk; }
    const core::ReviewSchedule& todayReview() const { return m_today; }
    const std::vector<core::SearchHit>& searchHits() const { return m_hits; }

    QComboBox* subjectBox;
    ui::Button* refreshButton;
    ui::CheckBox* speechBox; // speech on while checked
    ui::Button* fontSmallerButton;
    ui::Button* fontLargerButton;
    ui::Label* syncLabel;
    QTabWidget* tabs;
    // 顺序练习
    QProgressBar* walkProgressBar;
    ui::Label* walkProgressLabel;
    ui::EditBox* walkJumpEdit;
    ui::Button* walkJumpButton;
    QuestionPanel* walkPanel;
    // 错题本
    QListWidget* bookList;
    QuestionPanel* bookPanel;
    // 章节练习 and 专项练习
    QTableWidget* chapterTable;
    ui::Button* startChapterButton;
    QListWidget* drillList;
    ui::Button* startDrillButton;
    QuestionPanel* chapterPanel;
    // 今日复习
    QListWidget* todayList;
    QuestionPanel* todayPanel;
    // 收藏
    QListWidget* favouriteList;
    QuestionPanel* favouritePanel;
    // 搜索
    ui::EditBox* searchEdit;
    QTimer* searchTimer;
    ui::Label* searchNote;
    QListWidget* searchList;
    QuestionPanel* searchPanel;
    // 模拟考试
    MockExamPage* mockPage;
    // 考试记录
    QChartView* scoreChart;
    QChartView* accuracyChart;
    QTableWidget* examTable;
    // 准备度
    ui::Label* readinessHeadline;
    ui::Label* readinessBasis;
    ui::Label* readinessExpected;
    ui::Label* readinessRaise;
    // 试卷回顾
    study::ExamReviewPage* reviewPage;

    ui::BrowserView* speechView;
    // The series the charts show now (owned by their charts, made anew by every refresh).
    QLineSeries* scoreSeries = nullptr;
    QLineSeries* passSeries = nullptr;
    QBarSet* accuracySet = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Reading; // what one refresh brings back

    bool create();
    static void read(core::StudyClient& client, int chosen, Reading& reading);
    void speak(const Text& text);
    void keyPressed(int windowsKeyCode);
    QuestionPanel* panelOf(Page page) const;
    void setUpPanel(QuestionPanel* panel, Page page);
    void answered(Page page, int index, const core::QuestionDrill::Judged& judged);
    void questionShown(Page page, int index);
    void practiseBookEntry(int row);
    void practiseChapter(int row);
    void practiseToday(int row);
    void practiseFavourite(int row);
    void practiseSearchHit(int row);
    void startWalk();
    void search();
    void rereadProgress();
    void take(Reading reading);
    void fillBook();
    void fillChapters();
    void fillWalk();
    void fillToday();
    void fillFavourites();
    void fillReadiness();
    void fillExams(const std::vector<core::TopicAccuracy>& accuracy);
    void drawScoreChart();
    void drawAccuracyChart(const std::vector<core::TopicAccuracy>& accuracy);
    void showSyncState();
    void updateStars();
    Text chapterTitle(const std::string& topic) const;

    std::shared_ptr<core::StudyClientLease> m_lease; // the user's record; none without a login
    std::vector<core::BookEntry> m_book;
    std::vector<core::Chapter> m_chapters;
    std::vector<core::ExamEntry> m_exams;
    core::WalkProgress m_progress;
    std::vector<int> m_walk;
    core::ReviewSchedule m_today;
    core::FavouriteSet m_favourites;  // both subjects
    std::vector<int> m_favouriteRows; // the favourites listed, by row
    std::optional<core::Readiness> m_readiness;
    std::vector<core::SearchHit> m_hits;
    std::map<int, core::DrillQuestion> m_drillRates; // of the drill on the chapter page
    core::StudyMode m_chapterMode = core::StudyMode::Chapter;
    core::StudyStatus m_readStatus = core::StudyStatus::Ok;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    bool m_walkStarted = false; // the walk was placed at its resume point for this subject
    int m_refreshes = 0;
    int m_searches = 0;
    int m_changes = 0; // answers and stars given here: a reading asked for before one is stale
    int m_searchGeneration = 0;
    int m_fontSize = core::kDefaultQuestionFont;
    QTimer* m_sizeTimer;
    ui::Timer* m_syncTimer;
};

} // namespace kestrova::study

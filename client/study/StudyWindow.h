// The study centre ("学习中心"), the learner's home for the chosen subject. The window is the frame:
// the subject box, 刷新, the speech box, A−/A+, the sync line and the tabs; each tab is a page of
// its own (WalkPage, ReadingPage, BookPage, ChapterPage, SprintPage, TodayPage, FavouritePage,
// SearchPage, AtlasPage, MockExamPage, ExamHistoryPage, ReadinessPage, ExamReviewPage). The window wires
// them: it reads the record from the stack off the UI thread and hands each page its part, records the
// answers and stars given on any page, and hears every change of the record through the StudyClient,
// whichever window made it: a change shows on the pages at once by the stack's rules, and once the stack has
// it the pages it touches are read again, so no page keeps a copy that goes stale.
// Keys: 1–4 or A–D choose, Enter submits and then moves on, the right arrow moves on. A−/A+ set the
// question text's size; it and the window's size are kept in the settings store.
#pragma once

#include "AtlasPage.h"
#include "BookPage.h"
#include "ChapterPage.h"
#include "ExamHistoryPage.h"
#include "ExamReviewPage.h"
#include "FavouritePage.h"
#include "MockExamPage.h"
#include "QuestionPanel.h"
#include "ReadinessPage.h"
#include "ReadingPage.h"
#include "SearchPage.h"
#include "SprintPage.h"
#include "TodayPage.h"
#include "WalkPage.h"

#include <QPointer>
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

class QComboBox;
class QTabWidget;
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

    // The tabs, in order.
    enum Page
    {
        WalkPage,
        ReadingPage,
        BookPage,
        ChapterPage,
        SprintPage,
        TodayPage,
        FavouritePage,
        SearchPage,
        AtlasPage,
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
    // Reads every page of the chosen subject from the stack, in the background; the page shown
    // stays.
    void refresh();
    // Opens 在手机上继续 (one window at a time), which asks the stack for a fresh phone link.
    void showPhoneLink();
    QWidget* phoneLinkWindow() const { return m_phoneLink; }
    // Keeps the window's size in the settings store now.
    void rememberSize();
    // How many whole readings (refreshes) have ended (tests wait for one).
    int refreshCount() const { return m_refreshes; }
    // A reading of the record is out or waiting to go.
    bool isRefreshing() const { return m_reading || m_wanted != 0; }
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
    // Takes a question out of the book, or every question in it (recorded).
    void removeFromBook(int index);
    void clearBook();
    // How many searches have been sent.
    int searchCount() const;

    const std::vector<core::BookEntry>& book() const;
    const std::vector<core::Chapter>& chapters() const;
    const std::vector<core::ExamEntry>& exams() const;
    const core::WalkProgress& walkProgress() const;
    const std::vector<int>& walk() const;
    const core::ReviewSchedule& todayReview() const;
    const std::vector<core::SearchHit>& searchHits() const;

    QComboBox* subjectBox;
    ui::Button* refreshButton;
    ui::CheckBox* speechBox; // speech on while checked
    ui::Button* fontSmallerButton;
    ui::Button* fontLargerButton;
    ui::Label* syncLabel;
    ui::Button* phoneButton; // 在手机上继续: a QR code with a one-time log-in link for the phone
    QTabWidget* tabs;
    study::WalkPage* walkPage;
    study::ReadingPage* readingPage;
    study::BookPage* bookPage;
    study::ChapterPage* chapterPage;
    study::SprintPage* sprintPage;
    study::TodayPage* todayPage;
    study::FavouritePage* favouritePage;
    study::SearchPage* searchPage;
    study::AtlasPage* atlasPage;
    MockExamPage* mockPage;
    ExamHistoryPage* examPage;
    study::ReadinessPage* readinessPage;
    study::ExamReviewPage* reviewPage;
    ui::BrowserView* speechView;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The parts of the record a reading brings back.
    enum Part : unsigned
    {
        ChaptersPart = 1,
        BookPart = 2,
        ExamsPart = 4,
        AccuracyPart = 8,
        ProgressPart = 16,
        TodayPart = 32,
        ReadinessPart = 64,
        FavouritesPart = 128,
        AllParts = 255,
        // What an answer changes.
        AnswerParts = ChaptersPart | BookPart | AccuracyPart | ProgressPart | TodayPart | ReadinessPart,
    };
    struct Reading; // what one reading brings back

    bool create();
    static void read(core::StudyClient& client, Reading& reading);
    // Reads the parts in the background; whole: a refresh (it waits for the queue first).
    void readParts(unsigned parts, bool whole);
    void readingDone(Reading reading, int changes);
    void take(const Reading& reading);
    // A change of the record, on whatever thread; applied on the window's.
    void heard(const core::StudyChange& change);
    void apply(const core::StudyChange& change);
    void speak(const Text& text);
    void keyPressed(int windowsKeyCode);
    QuestionPanel* panelOf(Page page) const;
    std::vector<QuestionPanel*> panels() const;
    void setUpPanel(QuestionPanel* panel, Page page);
    void answered(Page page, int index, const core::QuestionDrill::Judged& judged);
    void rereadProgress();
    void fillFavourites();
    void showSyncState();
    void updateStars();
    void updateTabCaptions();

    std::shared_ptr<core::StudyClientLease> m_lease; // the user's record; none without a login
    QPointer<QWidget> m_phoneLink;                   // 在手机上继续 while open
    int m_listener = 0;                              // its id in the record's listeners
    core::FavouriteSet m_favourites;                 // both subjects
    std::map<int, Text> m_favouriteTexts;            // question texts of the favourites, as read
    core::StudyStatus m_readStatus = core::StudyStatus::Ok;
    bool m_reading = false;
    unsigned m_wanted = 0;      // parts asked for while a reading was out
    unsigned m_deferred = 0;    // parts read while records waited in the queue, to read again
    bool m_wantedWhole = false; // among them a refresh
    int m_refreshes = 0;
    int m_changes = 0; // changes applied here: a reading asked for before one is stale
    int m_fontSize = core::kDefaultQuestionFont;
    QTimer* m_sizeTimer;
    ui::Timer* m_syncTimer;
};

} // namespace kestrova::study

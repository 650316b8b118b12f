/*
 * The study centre window: a subject box and a toolbar sit above tabs of pages, all fed through
 * one StudyClientLease. Reads of the record run on worker threads through readParts, one at a
 * time, and requests made in the meantime are merged into m_wanted. readingDone takes a reading,
 * asks for it again, or defers it, going by the subject, the m_changes counter and whether records
 * were still queued. Changes to the record come in through a listener (heard, then apply on the UI
 * thread). Fresh records update the pages at once, and stored ones trigger new reads of the parts
 * they touch plus m_deferred. Panel answers are recorded through the lease, and the pages follow
 * when the listener hears about them.
 */
#include "StudyWindow.h"

#include "PhoneLinkWindow.h"
#include "StudyWidgets.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <core/QuestionSource.h>
#include <core/SessionState.h>
#include <core/Speech.h>
#include <core/StudyCentre.h>
#include <net/Deployment.h>
#include <net/HttpClient.h>
#include <ui/Async.h>
#include <ui/Platform.h>

namespace kestrova::study {
namespace {

constexpr int kSpeechViewTop = 1000000;
// A single-shot delay that each resize restarts, so the size is saved once, after the last resize
// event.
constexpr int kSizeSaveDelayMs = 500;
// The period given to m_syncTimer, whose ticks call showSyncState to refresh the pending-upload
// count.
constexpr int kSyncShowMs = 2000;
// The time limit for bank answer and picture requests made by the window's initial fetch.
constexpr int kBankRequestSeconds = 30;

// The session value is read on each call, so questions shown after the session changes use the
// current value.
std::string bankAddress(int index)
{
    const net::Deployment& values = net::deployment();
    return core::questionAddress(values.bankHostHead, core::session().remoteValue9, values.bankHostTail,
                                 index);
}

} // namespace

// Everything one reading brings back, read on a worker thread.
struct StudyWindow::Reading
{
    int subject = 0;
    // The parts bitmask that was asked for; read() fetches and take() shows only the parts named
    // here.
    unsigned parts = 0;
    // true for a refresh: read() waits for the queue to empty, and take() shows failed reads as
    // empty pages.
    bool whole = false;
    bool behind = false; // records were still queued: the stack's answer lacks them
    core::StudyRead<std::vector<core::Chapter>> chapters;
    core::StudyRead<std::vector<core::BookEntry>> book;
    core::StudyRead<std::vector<core::ExamEntry>> exams;
    core::StudyRead<std::vector<core::TopicAccuracy>> accuracy;
    core::StudyRead<core::WalkProgress> progress;
    core::StudyRead<core::ReviewSchedule> today;
    core::StudyRead<core::Readiness> readiness;
    // Empty unless FavouritesPart was asked for; otherwise subject 1 comes first and subject 4
    // second, which take() relies on.
    std::vector<core::StudyRead<std::vector<core::FavouriteEntry>>> favourites; // subjects 1 and 4
};

// With no client, m_lease is null: pages get a null lease, readParts only updates the label, and
// nothing is recorded.
StudyWindow::StudyWindow(core::StudyClient* studyClient)
    : Window("StudyWindow", GBK("学习中心"), 60, 60, kDesignWidth, kDesignHeight),
      m_lease(studyClient ? studyClient->lease() : nullptr)
{
    setMinimumSize(core::kSmallestStudyWindow.width - kFrameWidth,
                   core::kSmallestStudyWindow.height - kFrameHeight);
    QWidget* area = client();
    auto* layout = new QVBoxLayout(area);

    auto* top = new QHBoxLayout;
    auto* subjectLabel = new ui::Label(area, "subjectLabel", 0, 0, 44, 24, GBK("科目："));
    subjectBox = new QComboBox(area);
    subjectBox->setObjectName(QStringLiteral("subjectBox"));
    // Each item carries its subject number as data; subject() and chooseSubject both go by that
    // data, not by the item's position.
    subjectBox->addItem(qt(core::subjectOne()), 1);
    subjectBox->addItem(qt(core::subjectFour()), 4);
    refreshButton = new ui::Button(area, "refreshButton", 0, 0, 80, 28, GBK("刷新"));
    speechBox = new ui::CheckBox(area, "speechBox", 0, 0, 160, 24, GBK("朗读题目和解释"));
    speechBox->setChecked(true);
    fontSmallerButton = new ui::Button(area, "fontSmallerButton", 0, 0, 40, 28, GBK("A－"));
    fontLargerButton = new ui::Button(area, "fontLargerButton", 0, 0, 40, 28, GBK("A＋"));
    fontSmallerButton->setToolTip(qt(GBK("题目文字小一点")));
    fontLargerButton->setToolTip(qt(GBK("题目文字大一点")));
    syncLabel = new ui::Label(area, "syncLabel", 0, 0, 360, 24);
    phoneButton = new ui::Button(area, "phoneButton", 0, 0, 110, 28, GBK("在手机上继续"));
    phoneButton->setToolTip(qt(GBK("用手机扫二维码，在手机上接着学（同一份学习记录）")));
    top->addWidget(subjectLabel);
    top->addWidget(subjectBox);
    top->addWidget(refreshButton);
    top->addSpacing(16);
    top->addWidget(speechBox);
    top->addWidget(fontSmallerButton);
    top->addWidget(fontLargerButton);
    top->addStretch(1);
    top->addWidget(syncLabel);
    top->addWidget(phoneButton);
    layout->addLayout(top);

    tabs = new QTabWidget(area);
    tabs->setObjectName(QStringLiteral("studyTabs"));
    tabs->setUsesScrollButtons(true);
    layout->addWidget(tabs, 1);

    // The fetching is the window's own until create() hands the final one to the pages.
    const auto initialFetch = [](const std::string& url) {
        net::HttpOptions options;
        options.limitSeconds = kBankRequestSeconds;
        return net::httpRequest(url, options);
    };
    // The tabs must be added in the order of the Page values: setTabText, panelOf and keyPressed
    // all treat a Page as a tab index.
    walkPage = new study::WalkPage(nullptr);
    tabs->addTab(walkPage, qt(GBK("顺序练习")));
    readingPage = new study::ReadingPage(nullptr, m_lease, initialFetch, subject(), m_fontSize);
    tabs->addTab(readingPage, qt(GBK("背题模式")));
    bookPage = new study::BookPage(nullptr);
    tabs->addTab(bookPage, qt(core::bookTabCaption(0)));
    chapterPage = new study::ChapterPage(nullptr);
    tabs->addTab(chapterPage, qt(GBK("章节练习")));
    sprintPage = new study::SprintPage(nullptr, m_lease, initialFetch, subject(), m_fontSize);
    tabs->addTab(sprintPage, qt(GBK("考前冲刺")));
    todayPage = new study::TodayPage(nullptr);
    tabs->addTab(todayPage, qt(core::reviewTabCaption(0)));
    favouritePage = new study::FavouritePage(nullptr);
    tabs->addTab(favouritePage, qt(core::favouritesTabCaption(0)));
    searchPage = new study::SearchPage(nullptr);
    tabs->addTab(searchPage, qt(GBK("搜索")));
    atlasPage = new study::AtlasPage(nullptr, m_lease, initialFetch, m_fontSize);
    tabs->addTab(atlasPage, qt(GBK("图标大全")));
    mockPage = new MockExamPage(nullptr);
    tabs->addTab(mockPage, qt(GBK("模拟考试")));
    examPage = new ExamHistoryPage(nullptr);
    tabs->addTab(examPage, qt(GBK("考试记录")));
    readinessPage = new study::ReadinessPage(nullptr);
    tabs->addTab(readinessPage, qt(GBK("准备度")));
    reviewPage = new study::ExamReviewPage(nullptr);
    tabs->addTab(reviewPage, qt(GBK("试卷回顾")));

    // Speech plays in a view nobody sees, as in the exam window.
    speechView = new ui::BrowserView(area, "speechView", -80, 136, 24, 16);
    speechView->setSilent(true);
    speechView->setOffline(true);
    speechView->hide();
    speechView->setDisabled(true);
    speechView->setTop(kSpeechViewTop);

    // fetch, clock and random are read later (fetch in create(), clock and random on each call of
    // the mock hooks), so anything set before those calls takes effect.
    fetch = initialFetch;
    clock = core::systemMilliseconds();
    random = core::systemRandom();
    // Only these six panels are recorded by the window; the sprint, reading, atlas, mock and
    // review pages record for themselves and get only speech and stars below.
    for (const Page page : {WalkPage, BookPage, ChapterPage, TodayPage, FavouritePage, SearchPage})
        setUpPanel(panelOf(page), page);

    // The sprint records its answers itself (as a drill's); the window hears them as every answer.
    sprintPage->panel->hooks.speak = [this](const Text& text) { speak(text); };
    sprintPage->panel->hooks.isStarred = [this](int index) { return isFavourite(index); };
    sprintPage->panel->hooks.toggleStar = [this](int index) { return toggleFavourite(index); };

    // Pages get functions instead of values, so they see the current lease and subject each time
    // they act.
    const auto lease = [this] { return m_lease; };
    const auto chosen = [this] { return subject(); };
    chapterPage->lease = lease;
    chapterPage->subject = chosen;
    searchPage->lease = lease;
    searchPage->subject = chosen;
    bookPage->chapterTitle = [this](const std::string& topic) { return chapterPage->titleOf(topic); };
    bookPage->onRemove = [this](int index) { removeFromBook(index); };
    bookPage->onClear = [this] { clearBook(); };
    bookPage->onCountChanged = [this] { updateTabCaptions(); };
    todayPage->onCountChanged = [this] { updateTabCaptions(); };
    favouritePage->onCountChanged = [this] { updateTabCaptions(); };

    mockPage->hooks.questionAddress = bankAddress;
    // An empty clock gives 0, and an empty random source gives a seed of 0.
    mockPage->hooks.clock = [this] { return clock ? clock() : std::int64_t(0); };
    mockPage->hooks.seed = [this] { return static_cast<std::uint32_t>(random ? random() : 0); };
    mockPage->hooks.subject = chosen;
    mockPage->hooks.lease = lease;
    mockPage->hooks.review = [this](const core::ExamReview& review) { showExamReview(review); };
    mockPage->hooks.isStarred = [this](int index) { return isFavourite(index); };
    mockPage->hooks.toggleStar = [this](int index) { return toggleFavourite(index); };
    reviewPage->isStarred = [this](int index) { return isFavourite(index); };
    reviewPage->toggleStar = [this](int index) { return toggleFavourite(index); };

    // The order matters: the walk and the two self-reading pages reset first, then refresh() reads
    // every part for the new subject.
    connect(subjectBox, &QComboBox::currentIndexChanged, this, [this] {
        walkPage->restart(); // the other subject's walk resumes where it stopped
        readingPage->setSubject(subject());
        sprintPage->setSubject(subject());
        refresh();
    });
    refreshButton->onClick = [this] { refresh(); };
    phoneButton->onClick = [this] { showPhoneLink(); };
    fontSmallerButton->onClick = [this] { changeFontSize(-1); };
    fontLargerButton->onClick = [this] { changeFontSize(1); };
    // Tab switches ask for partial reads, not whole ones, so a failed read there keeps what the
    // page already shows.
    connect(tabs, &QTabWidget::currentChanged, this, [this](int page) {
        // The estimate and the history as the stack has them now.
        if (page == ExamPage)
            readParts(ExamsPart | AccuracyPart, false);
        else if (page == ReadinessPage)
            readParts(ReadinessPart, false);
    });

    // The keys work wherever the focus is in the window; they act on the page shown.
    for (const int key : {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_A, Qt::Key_B, Qt::Key_C,
                          Qt::Key_D, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Right, Qt::Key_Left}) {
        // Each key gets its own shortcut that is active anywhere in the window; the Qt key is
        // turned into a Windows key code for the pages' handleKey.
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, key] { keyPressed(ui::windowsKeyCode(key)); });
    }

    m_sizeTimer = new QTimer(this);
    m_sizeTimer->setObjectName(QStringLiteral("sizeTimer"));
    m_sizeTimer->setSingleShot(true);
    m_sizeTimer->setInterval(kSizeSaveDelayMs);
    connect(m_sizeTimer, &QTimer::timeout, this, [this] { rememberSize(); });
    m_syncTimer = new ui::Timer(this, "syncTimer", kSyncShowMs);
    m_syncTimer->onTick = [this] { showSyncState(); };

    // Every change of the record reaches the window, from this window or any other.
    if (m_lease)
        m_listener =
            m_lease
                ->with([this](core::StudyClient& record) {
                    return record.addListener([this](const core::StudyChange& change) { heard(change); });
                })
                .value_or(0);

    onCreate = [this] { return create(); };
    onDestroy = [this] { rememberSize(); };
    // A mock exam under way is not thrown away by a stray close.
    onCloseRequest = [this] {
        // Closing goes ahead unless a mock exam is running and the user declines in the box.
        return !mockPage->isRunning() ||
               ui::messageBox(GBK("模拟考试还没有交卷，关闭窗口就放弃这场考试。确定关闭吗？"), ui::kYesNo,
                              GBK("学习中心")) == ui::kAnswerYes;
    };
}

StudyWindow::~StudyWindow()
{
    // Removing the listener keeps the record from calling heard() on a destroyed window.
    if (m_lease && m_listener != 0)
        m_lease->with([this](core::StudyClient& record) {
            record.removeListener(m_listener);
            return true;
        });
}

// Pages without a QuestionPanel give nullptr; keyPressed relies on that to skip them.
QuestionPanel* StudyWindow::panelOf(Page page) const
{
    switch (page) {
    case WalkPage:
        return walkPage->panel;
    case BookPage:
        return bookPage->panel;
    case ChapterPage:
        return chapterPage->panel;
    case TodayPage:
        return todayPage->panel;
    case FavouritePage:
        return favouritePage->panel;
    case SearchPage:
        return searchPage->panel;
    default:
        return nullptr;
    }
}

std::vector<QuestionPanel*> StudyWindow::panels() const
{
    return {walkPage->panel,  bookPage->panel,      chapterPage->panel,
            todayPage->panel, favouritePage->panel, searchPage->panel};
}

void StudyWindow::setUpPanel(QuestionPanel* panel, Page page)
{
    panel->hooks.questionAddress = bankAddress;
    panel->hooks.speak = [this](const Text& text) { speak(text); };
    panel->hooks.answered = [this, page](int index, const core::QuestionDrill::Judged& judged) {
        answered(page, index, judged);
    };
    panel->hooks.isStarred = [this](int index) { return isFavourite(index); };
    panel->hooks.toggleStar = [this](int index) { return toggleFavourite(index); };
}

bool StudyWindow::create()
{
    // A remembered size is applied only when one exists; the font size is always read, and step 0
    // applies it without saving it again.
    if (const std::optional<core::WindowSize> size =
            core::rememberedStudyWindowSize(core::RegistryHelper(settings)))
        resize(size->width, size->height);
    m_fontSize = core::rememberedQuestionFontSize(core::RegistryHelper(settings));
    changeFontSize(0);
    // The fetching set by now is the one the question views use from their workers.
    for (QuestionPanel* panel : panels())
        panel->hooks.fetch = fetch;
    mockPage->hooks.fetch = fetch;
    reviewPage->fetch = fetch;
    readingPage->setFetch(fetch);
    sprintPage->setFetch(fetch);
    atlasPage->setFetch(fetch);
    {
        // The blocker stops the index change from triggering the subject handler and a second
        // refresh; session subject 4 selects item 1, and anything else selects item 0.
        const QSignalBlocker quiet(subjectBox);
        subjectBox->setCurrentIndex(core::subjectNumber(core::session().subject) == 4 ? 1 : 0);
    }
    // These calls repeat by hand what the blocked handler would have done for the self-reading
    // pages.
    readingPage->setSubject(subject());
    sprintPage->setSubject(subject());
    showSyncState();
    // The keys are for the question shown: the window opens with the focus on the pages, not on the
    // subject box, which the first key would otherwise reach.
    tabs->setFocus(Qt::OtherFocusReason);
    // The pages are read once the window is on screen.
    QTimer::singleShot(0, this, [this] { refresh(); });
    return true;
}

int StudyWindow::subject() const
{
    return subjectBox->currentData().toInt();
}

void StudyWindow::chooseSubject(int subject)
{
    // A subject that is not in the box gives -1 and is ignored.
    const int at = subjectBox->findData(subject);
    if (at >= 0)
        subjectBox->setCurrentIndex(at); // reads the pages again when it changes
}

void StudyWindow::rememberSize()
{
    core::rememberStudyWindowSize(core::RegistryHelper(settings), {width(), height()});
}

void StudyWindow::resizeEvent(QResizeEvent* event)
{
    Window::resizeEvent(event);
    // Resizes before the window is created do not start the save timer.
    if (isCreated())
        m_sizeTimer->start(); // kept once the user stops resizing
}

void StudyWindow::changeFontSize(int steps)
{
    // Step 0 reapplies the current size; the buttons are disabled at the two ends of the range,
    // and only real steps are saved.
    m_fontSize = core::steppedFontSize(m_fontSize, steps);
    for (QuestionPanel* panel : panels())
        panel->setFontSize(m_fontSize);
    mockPage->setFontSize(m_fontSize);
    reviewPage->setFontSize(m_fontSize);
    readingPage->setFontSize(m_fontSize);
    sprintPage->setFontSize(m_fontSize);
    atlasPage->setFontSize(m_fontSize);
    fontSmallerButton->setDisabled(m_fontSize <= core::kSmallestQuestionFont);
    fontLargerButton->setDisabled(m_fontSize >= core::kLargestQuestionFont);
    if (steps != 0)
        core::rememberQuestionFontSize(core::RegistryHelper(settings), m_fontSize);
}

// ---- reading the record ----

void StudyWindow::refresh()
{
    readParts(AllParts, true);
}

void StudyWindow::readParts(unsigned parts, bool whole)
{
    // Without a lease nothing is read; only the label changes, to the logged-out text.
    if (!m_lease) {
        showSyncState();
        return;
    }
    if (m_reading) {
        // One reading at a time; what is asked for meanwhile goes next, in one reading.
        m_wanted |= parts;
        m_wantedWhole = m_wantedWhole || whole;
        return;
    }
    m_reading = true;
    if (whole)
        syncLabel->setCaption(GBK("正在读取学习记录……"));
    ui::runInBackground(
        this,
        [lease = m_lease, chosen = subject(), parts, whole] {
            Reading reading;
            reading.subject = chosen;
            reading.parts = parts;
            reading.whole = whole;
            // with()'s result is ignored: without a client the reading keeps its default, unread
            // values.
            lease->with([&reading](core::StudyClient& client) {
                read(client, reading);
                return true;
            });
            return reading;
        },
        [this, changes = m_changes](Reading reading) { readingDone(std::move(reading), changes); });
}

// Runs on the worker thread; it touches only client and reading, never the window's widgets.
void StudyWindow::read(core::StudyClient& client, Reading& reading)
{
    const int chosen = reading.subject;
    const unsigned parts = reading.parts;
    // A refresh shows what was just recorded too. Another reading is not taken while records wait
    // in the queue: the stack would answer without them, and they are read once they are stored.
    if (reading.whole)
        client.waitUntilSent(std::chrono::milliseconds(kSettleMs), {});
    else
        reading.behind = client.pendingCount() > 0;
    if (parts & ChaptersPart)
        reading.chapters = client.chapters(chosen);
    if (parts & BookPart)
        reading.book = client.book(chosen);
    if (parts & ExamsPart)
        reading.exams = client.exams(chosen);
    if (parts & AccuracyPart)
        reading.accuracy = client.accuracy(chosen);
    if (parts & ProgressPart)
        reading.progress = client.progress(chosen);
    if (parts & TodayPart)
        reading.today = client.review(chosen);
    if (parts & ReadinessPart)
        reading.readiness = client.readiness(chosen);
    if (parts & FavouritesPart) {
        // Favourites are read for both subjects whatever subject is chosen; fillFavourites later
        // lists only the chosen subject's range.
        for (const int each : {1, 4})
            reading.favourites.push_back(client.favourites(each));
    }
}

void StudyWindow::readingDone(Reading reading, int changes)
{
    m_reading = false;
    // The checks go in order. A reading for a subject no longer chosen is thrown away. A reading
    // that overlapped a local change is asked for again. A reading taken with records still queued
    // waits for the next Stored change. Only a reading that passes all three is shown.
    if (reading.subject != subject()) {
        // Read for another subject: the subject's change asked for everything meanwhile.
        m_wanted |= AllParts;
    } else if (changes != m_changes) {
        // Something changed here while it was read: the pages know more than the reading.
        m_wanted |= reading.parts;
        m_wantedWhole = m_wantedWhole || reading.whole;
    } else if (reading.behind) {
        // Dropped: read again once the queue has moved on (the stack tells when it took records).
        m_deferred |= reading.parts;
    } else {
        take(reading);
        if (reading.whole)
            ++m_refreshes;
    }
    // Queued requests start before the label is updated, so showSyncState runs only once no
    // reading is waiting.
    if (m_wanted != 0) {
        const unsigned parts = m_wanted;
        const bool whole = m_wantedWhole;
        m_wanted = 0;
        m_wantedWhole = false;
        readParts(parts, whole);
        return;
    }
    showSyncState();
}

void StudyWindow::take(const Reading& reading)
{
    const unsigned parts = reading.parts;
    // A refresh shows what it read, an empty page where a read failed; a reading after a change
    // keeps what the pages show where its read failed.
    const auto use = [&reading](const auto& read) { return reading.whole || read.ok(); };
    std::vector<core::StudyStatus> statuses;
    // Each part shown adds its status; for example Ok, Unreachable, Ok leaves m_readStatus as
    // Unreachable, because the last non-Ok status wins.
    const auto note = [&statuses](core::StudyStatus status) { statuses.push_back(status); };

    if ((parts & ChaptersPart) && use(reading.chapters)) {
        note(reading.chapters.status);
        chapterPage->setChapters(reading.chapters.value);
        core::WalkProgress progress;
        // The walk is rebuilt from the new chapters; progress is used only if it was read in the
        // same reading and read successfully, and otherwise it starts empty.
        if ((parts & ProgressPart) && reading.progress.ok())
            progress = reading.progress.value;
        walkPage->setWalk(core::walkIndexes(chapterPage->chapters(), reading.subject), reading.subject,
                          progress);
    } else if ((parts & ProgressPart) && reading.progress.ok()) {
        walkPage->setProgress(reading.progress.value);
    }
    // The progress status counts whenever progress was asked for, even when the chapters branch
    // took the progress.
    if (parts & ProgressPart)
        note(reading.progress.status);
    if ((parts & BookPart) && use(reading.book)) {
        note(reading.book.status);
        bookPage->setBook(reading.book.value);
    }
    if ((parts & ExamsPart) && use(reading.exams)) {
        note(reading.exams.status);
        examPage->setExams(reading.exams.value);
    }
    if ((parts & AccuracyPart) && use(reading.accuracy)) {
        note(reading.accuracy.status);
        examPage->setAccuracy(reading.accuracy.value);
    }
    if ((parts & TodayPart) && use(reading.today)) {
        note(reading.today.status);
        todayPage->setSchedule(reading.today.value);
    }
    if ((parts & ReadinessPart) && use(reading.readiness)) {
        note(reading.readiness.status);
        // In a refresh, a failed readiness read clears the page by passing nullopt.
        readinessPage->setReadiness(reading.readiness.ok() ? std::optional(reading.readiness.value)
                                                           : std::nullopt);
    }
    // The favourites stay as they were when they could not be read: a star pressed meanwhile counts.
    if ((parts & FavouritesPart) && reading.favourites.size() == 2 && reading.favourites[0].ok() &&
        reading.favourites[1].ok()) {
        std::vector<core::FavouriteEntry> both = reading.favourites[0].value;
        both.insert(both.end(), reading.favourites[1].value.begin(), reading.favourites[1].value.end());
        // Newest first; for equal times, the stable sort keeps subject 1's entries before subject
        // 4's.
        std::stable_sort(
            both.begin(), both.end(),
            [](const core::FavouriteEntry& a, const core::FavouriteEntry& b) { return a.time > b.time; });
        m_favourites.assign(both);
        // Only entries that carry question text are kept in m_favouriteTexts.
        m_favouriteTexts.clear();
        for (const core::FavouriteEntry& entry : both) {
            if (!entry.question.empty())
                m_favouriteTexts[entry.index] = entry.question;
        }
    }
    // Runs even when the favourites were not read, so the list and stars match the current
    // subject.
    if (parts & FavouritesPart) {
        fillFavourites();
        updateStars();
    }
    // When no part was noted, m_readStatus keeps its previous value.
    if (!statuses.empty()) {
        m_readStatus = core::StudyStatus::Ok;
        for (const core::StudyStatus status : statuses) {
            if (status != core::StudyStatus::Ok)
                m_readStatus = status;
        }
    }
}

void StudyWindow::rereadProgress()
{
    if (!m_lease)
        return;
    // Waits for the queue so the progress includes the last answers, then reads the progress; the
    // reply is dropped on failure, on a subject change, or when another change came in meanwhile.
    ui::runInBackground(
        this,
        [lease = m_lease, chosen = subject()] {
            return lease
                ->with([chosen](core::StudyClient& client) {
                    client.waitUntilSent(std::chrono::milliseconds(kSettleMs), {});
                    return client.progress(chosen);
                })
                .value_or(core::StudyRead<core::WalkProgress>{});
        },
        [this, chosen = subject(), changes = m_changes](core::StudyRead<core::WalkProgress> read) {
            // A reading asked for before the last answer knows less than the page.
            if (!read.ok() || chosen != subject() || read.value.subject != chosen || changes != m_changes)
                return;
            walkPage->setProgress(read.value);
        });
}

// ---- changes of the record ----

void StudyWindow::heard(const core::StudyChange& change)
{
    // Called on the thread of the change, under the record's listener lock: nothing here may
    // record or wait.
    if (QThread::currentThread() == thread()) {
        // On the window's thread the change is applied at once; from any other thread a copy is
        // queued to the window's thread.
        apply(change);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, change] { apply(change); }, Qt::QueuedConnection);
}

void StudyWindow::apply(const core::StudyChange& change)
{
    const int chosen = subject();
    if (change.kind == core::StudyChange::Kind::Stored) {
        // The stack has them now: the pages they touch are read again, and what a reading could
        // not take while they waited.
        unsigned parts = m_deferred;
        m_deferred = 0;
        for (const core::StudyRecord& record : change.records) {
            if (record.kind == core::StudyRecord::Kind::Favourite)
                parts |= FavouritesPart;
            else if (record.subject != chosen)
                continue;
            else if (record.kind == core::StudyRecord::Kind::Answer)
                parts |= AnswerParts;
            else if (record.kind == core::StudyRecord::Kind::Exam)
                parts |= ExamsPart;
            else
                parts |= BookPart;
        }
        if (parts != 0)
            readParts(parts, false);
        return;
    }
    // Just made: the pages follow at once, by the rules the stack applies to the record.
    ++m_changes;
    for (const core::StudyRecord& record : change.records) {
        if (record.kind == core::StudyRecord::Kind::Favourite) {
            // Toggles only when the state differs, so a star this window already toggled in
            // toggleFavourite is not flipped back.
            if (m_favourites.contains(record.index) != record.on)
                m_favourites.toggle(record.index);
            fillFavourites();
            updateStars();
            continue;
        }
        if (record.subject != chosen)
            continue;
        switch (record.kind) {
        case core::StudyRecord::Kind::Answer:
            chapterPage->answered(record.index, record.correct);
            bookPage->answered(record.index, record.correct, record.time, chapterPage->topicOf(record.index));
            todayPage->answered(record.index);
            if (record.mode == core::StudyMode::Walk) {
                walkPage->answered(record.index);
                rereadProgress(); // the stack knows which later questions were answered before
            }
            break;
        case core::StudyRecord::Kind::Exam: {
            core::ExamEntry exam;
            exam.key = record.key;
            exam.time = record.time;
            exam.subject = record.subject;
            exam.score = record.score;
            exam.passed = record.passed;
            exam.seconds = record.seconds;
            exam.mock = record.mock;
            exam.finished = record.finished;
            exam.answered = record.answered;
            examPage->addExam(exam);
            break;
        }
        case core::StudyRecord::Kind::Dismiss:
            // Index 0 stands for the whole book, as clearBook records it.
            if (record.index == 0)
                bookPage->cleared(record.time);
            else
                bookPage->removed(record.index);
            break;
        case core::StudyRecord::Kind::Favourite:
            break;
        }
    }
}

// ---- the frame ----

void StudyWindow::showSyncState()
{
    if (!m_lease) {
        syncLabel->setCaption(GBK("未登录：学习记录要登录后才能保存和查看。"));
        return;
    }
    // While a whole reading runs, its reading caption stays up instead of the sync state.
    if (m_reading && syncLabel->caption() == GBK("正在读取学习记录……"))
        return;
    const std::optional<std::size_t> pending =
        m_lease->with([](core::StudyClient& client) { return client.pendingCount(); });
    // with() gives nothing once the lease has no client, which is shown as logged out.
    if (!pending) {
        syncLabel->setCaption(GBK("已退出登录：请重新登录后查看学习记录。"));
        return;
    }
    // A failed read outranks the pending count; the count is shown only after Ok.
    switch (m_readStatus) {
    case core::StudyStatus::NotLoggedIn:
        syncLabel->setCaption(GBK("登录已失效：请重新登录后查看学习记录。"));
        return;
    case core::StudyStatus::Unreachable:
    case core::StudyStatus::BadAnswer:
        syncLabel->setCaption(GBK("暂时连不上服务器：答题记录先存在本机，连上后自动上传。"));
        return;
    case core::StudyStatus::Ok:
        break;
    }
    if (*pending > 0)
        syncLabel->setCaption(GBK("还有") + std::to_string(*pending) + GBK("条记录等待上传"));
    else
        syncLabel->setCaption(GBK("学习记录已同步"));
}

void StudyWindow::updateTabCaptions()
{
    // The Page values serve as tab indexes here.
    tabs->setTabText(BookPage, qt(core::bookTabCaption(bookPage->book().size())));
    tabs->setTabText(TodayPage, qt(core::reviewTabCaption(todayPage->schedule().dueToday)));
    tabs->setTabText(FavouritePage, qt(core::favouritesTabCaption(favouritePage->favourites().size())));
}

void StudyWindow::fillFavourites()
{
    // Only favourites inside the chosen subject's bank range are listed; without a range the list
    // is empty.
    const std::optional<core::IndexRange> range = core::bankRange(core::subjectOfNumber(subject()));
    std::vector<int> listed;
    for (const int index : m_favourites.ordered()) {
        if (range && index >= range->first && index <= range->last)
            listed.push_back(index);
    }
    favouritePage->setFavourites(std::move(listed), m_favouriteTexts);
}

bool StudyWindow::jumpInWalk(const Text& number)
{
    return walkPage->jump(number);
}

void StudyWindow::startDrill(core::DrillKind kind)
{
    chapterPage->startDrill(kind);
}

int StudyWindow::searchCount() const
{
    return searchPage->searchCount();
}

const std::vector<core::BookEntry>& StudyWindow::book() const
{
    return bookPage->book();
}

const std::vector<core::Chapter>& StudyWindow::chapters() const
{
    return chapterPage->chapters();
}

const std::vector<core::ExamEntry>& StudyWindow::exams() const
{
    return examPage->exams();
}

const core::WalkProgress& StudyWindow::walkProgress() const
{
    return walkPage->progress();
}

const std::vector<int>& StudyWindow::walk() const
{
    return walkPage->walk();
}

const core::ReviewSchedule& StudyWindow::todayReview() const
{
    return todayPage->schedule();
}

const std::vector<core::SearchHit>& StudyWindow::searchHits() const
{
    return searchPage->hits();
}

bool StudyWindow::toggleFavourite(int index)
{
    // m_changes goes up before the toggle, so a reading under way does not bring back the old star
    // state.
    ++m_changes;
    const bool on = m_favourites.toggle(index);
    // The question's own subject: a review may show the other subject's paper.
    if (m_lease)
        m_lease->with([&](core::StudyClient& client) {
            return client.recordFavourite(core::subjectOfIndex(index), index, on);
        });
    fillFavourites();
    updateStars();
    return on;
}

void StudyWindow::removeFromBook(int index)
{
    // The book follows as the record tells every listener of the dismissal.
    if (m_lease)
        m_lease->with([&](core::StudyClient& client) { return client.recordDismissal(subject(), index); });
}

void StudyWindow::clearBook()
{
    if (m_lease)
        m_lease->with([&](core::StudyClient& client) { return client.recordDismissal(subject(), 0); });
}

void StudyWindow::updateStars()
{
    for (QuestionPanel* panel : panels())
        panel->updateStar();
    // The sprint panel is not in panels(), so its star is updated on its own.
    sprintPage->panel->updateStar();
    mockPage->updateStar();
    reviewPage->updateStars();
}

void StudyWindow::showExamReview(const core::ExamReview& review)
{
    reviewPage->showReview(review);
    tabs->setCurrentIndex(ExamReviewPage);
    if (isCreated())
        activate();
}

void StudyWindow::answered(Page page, int index, const core::QuestionDrill::Judged& judged)
{
    // Walk is the mode for the walk page and for any page not listed below.
    core::StudyMode mode = core::StudyMode::Walk;
    switch (page) {
    case BookPage:
        mode = core::StudyMode::Book;
        break;
    case ChapterPage:
        mode = chapterPage->mode();
        break;
    case TodayPage:
        mode = core::StudyMode::Review;
        break;
    case FavouritePage:
        mode = core::StudyMode::Favourite;
        break;
    case SearchPage:
        mode = core::StudyMode::Search;
        break;
    default:
        break;
    }
    // Recorded; the pages follow as the record tells every listener of it.
    const QuestionPanel* panel = panelOf(page);
    if (m_lease)
        m_lease->with([&](core::StudyClient& client) {
            // The expected answer is taken from the question the panel shows now.
            return client.recordPractice(subject(), index, judged.chosen, panel->drill().question().answer,
                                         judged.correct, mode);
        });
}

void StudyWindow::keyPressed(int windowsKeyCode)
{
    // Enter in a choice box (the subject, a chapter, a group) confirms the item chosen there with the
    // arrows; it never judges the question shown.
    if (core::drillKey(windowsKeyCode).action == core::DrillKey::Action::Submit &&
        qobject_cast<const QComboBox*>(QApplication::focusWidget()))
        return;
    // Enter in a text box belongs to the box: the window's Enter would judge a question instead.
    if (core::drillKey(windowsKeyCode).action == core::DrillKey::Action::Submit) {
        const QWidget* focus = QApplication::focusWidget();
        if (focus == walkPage->jumpEdit) {
            walkPage->jump(walkPage->jumpEdit->caption());
            return;
        }
        if (focus == searchPage->edit) {
            searchPage->timer->stop();
            searchPage->search();
            return;
        }
    }
    // The current tab index is cast to a Page, which relies on the tabs being added in Page order.
    const auto page = static_cast<Page>(tabs->currentIndex());
    switch (page) {
    case MockPage:
        mockPage->handleKey(windowsKeyCode);
        return;
    case ReadingPage:
        readingPage->handleKey(windowsKeyCode);
        return;
    case SprintPage:
        sprintPage->handleKey(windowsKeyCode);
        return;
    default:
        break;
    }
    // Pages without a panel and without a case above ignore the key.
    if (QuestionPanel* panel = panelOf(page))
        panel->handleKey(windowsKeyCode);
}

// ---- speech ----

void StudyWindow::speak(const Text& text)
{
    // With speech off, nothing is played and onSpeak is not called either.
    if (!speechBox->isChecked())
        return;
    const std::string address = core::programSpeechAddress(text);
    speechView->setAddress(address);
    if (onSpeak)
        onSpeak(text, address);
}

void StudyWindow::showPhoneLink()
{
    // The first call makes the window with this window as its parent; later calls ask the existing
    // one for a new link and bring it to the front.
    if (!m_phoneLink) {
        auto* window = new PhoneLinkWindow(this, m_lease);
        window->resize(400, 520);
        m_phoneLink = window;
    } else {
        static_cast<PhoneLinkWindow*>(m_phoneLink.data())->requestLink();
    }
    m_phoneLink->show();
    m_phoneLink->raise();
    m_phoneLink->activateWindow();
}

} // namespace kestrova::study

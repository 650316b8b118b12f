#include "StudyWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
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
constexpr int kSizeSaveDelayMs = 500;
constexpr int kSyncShowMs = 2000;
constexpr int kBankRequestSeconds = 30;

QString qt(const Text& gbk)
{
    return ui::toQt(gbk);
}

QTableWidgetItem* cell(const Text& text, Qt::Alignment alignment = Qt::AlignCenter)
{
    auto* item = new QTableWidgetItem(qt(text));
    item->setTextAlignment(alignment | Qt::AlignVCenter);
    return item;
}

QTableWidget* makeTable(QWidget* parent, const char* name, const std::vector<Text>& headers)
{
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setObjectName(ui::designName(name));
    QStringList labels;
    for (const Text& header : headers)
        labels << qt(header);
    table->setHorizontalHeaderLabels(labels);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < table->columnCount(); ++column)
        table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    return table;
}

QChartView* makeChartView(QWidget* parent, const char* name, const Text& title)
{
    auto* chart = new QChart;
    chart->setTitle(qt(title));
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto* view = new QChartView(chart, parent);
    view->setObjectName(ui::designName(name));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(320, 240);
    return view;
}

// Empties a chart of its series and axes.
void clearChart(QChart* chart)
{
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
}

// "2025-12-12 16:45" in local time.
Text dateText(std::int64_t ms)
{
    return ui::fromQt(QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

} // namespace

// Everything one refresh reads, on a worker thread.
struct StudyWindow::Reading
{
    int subject = 0;
    core::StudyRead<std::vector<core::Chapter>> chapters;
    core::StudyRead<std::vector<core::BookEntry>> book;
    core::StudyRead<std::vector<core::ExamEntry>> exams;
    core::StudyRead<std::vector<core::TopicAccuracy>> accuracy;
    core::StudyRead<core::WalkProgress> progress;
    core::StudyRead<core::ReviewSchedule> today;
    core::StudyRead<core::Readiness> readiness;
    std::vector<core::StudyRead<std::vector<core::FavouriteEntry>>> favourites; // subjects 1 and 4
};

namespace {

QListWidget* makeList(QWidget* parent, const char* name, int minimumWidth = 300, int maximumWidth = 420)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setMinimumWidth(minimumWidth);
    list->setMaximumWidth(maximumWidth);
    return list;
}

} // namespace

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
    top->addWidget(subjectLabel);
    top->addWidget(subjectBox);
    top->addWidget(refreshButton);
    top->addSpacing(16);
    top->addWidget(speechBox);
    top->addWidget(fontSmallerButton);
    top->addWidget(fontLargerButton);
    top->addStretch(1);
    top->addWidget(syncLabel);
    layout->addLayout(top);

    tabs = new QTabWidget(area);
    tabs->setObjectName(QStringLiteral("studyTabs"));
    tabs->setUsesScrollButtons(true);
    layout->addWidget(tabs, 1);

    // 顺序练习
    auto* walkPage = new QWidget;
    walkPage->setObjectName(QStringLiteral("walkPage"));
    auto* walkLayout = new QVBoxLayout(walkPage);
    auto* walkTop = new QHBoxLayout;
    walkProgressLabel = new ui::Label(walkPage, "walkProgressLabel", 0, 0, 160, 24);
    walkProgressBar = new QProgressBar(walkPage);
    walkProgressBar->setObjectName(QStringLiteral("walkProgress"));
    walkProgressBar->setTextVisible(false);
    auto* jumpLabel = new ui::Label(walkPage, "walkJumpLabel", 0, 0, 60, 24, GBK("跳到第"));
    walkJumpEdit = new ui::EditBox(walkPage, "walkJumpEdit", 0, 0, 70, 24);
    walkJumpEdit->setMaximumWidth(80);
    walkJumpButton = new ui::Button(walkPage, "walkJumpButton", 0, 0, 60, 28, GBK("题"));
    walkTop->addWidget(walkProgressLabel);
    walkTop->addWidget(walkProgressBar, 1);
    walkTop->addSpacing(16);
    walkTop->addWidget(jumpLabel);
    walkTop->addWidget(walkJumpEdit);
    walkTop->addWidget(walkJumpButton);
    walkLayout->addLayout(walkTop);
    walkPanel = new QuestionPanel(walkPage, "walk");
    walkLayout->addWidget(walkPanel, 1);
    tabs->addTab(walkPage, qt(GBK("顺序练习")));

    // 错题本
    auto* bookPage = new QWidget;
    bookPage->setObjectName(QStringLiteral("bookPage"));
    auto* bookLayout = new QHBoxLayout(bookPage);
    bookList = makeList(bookPage, "bookList", 340);
    bookPanel = new QuestionPanel(bookPage, "book");
    bookLayout->addWidget(bookList);
    bookLayout->addWidget(bookPanel, 1);
    tabs->addTab(bookPage, qt(core::bookTabCaption(0)));

    // 章节练习 with the drills beside the chapters
    auto* chapterPage = new QWidget;
    chapterPage->setObjectName(QStringLiteral("chapterPage"));
    auto* chapterLayout = new QHBoxLayout(chapterPage);
    auto* chapterSide = new QVBoxLayout;
    chapterTable =
        makeTable(chapterPage, "chapterTable", {GBK("章节"), GBK("题数"), GBK("已答"), GBK("正确率")});
    chapterTable->setMinimumWidth(380);
    chapterTable->setMaximumWidth(460);
    startChapterButton = new ui::Button(chapterPage, "startChapterButton", 0, 0, 120, 32, GBK("练习本章"));
    startChapterButton->setMinimumHeight(32);
    auto* drillTitle = new ui::Label(chapterPage, "drillTitle", 0, 0, 200, 20, GBK("专项练习"));
    drillList = makeList(chapterPage, "drillList", 380, 460);
    drillList->setMaximumHeight(120);
    drillList->setFlow(QListView::LeftToRight);
    drillList->setWrapping(true);
    for (const core::DrillKind kind : core::kDrillKinds) {
        auto* item = new QListWidgetItem(qt(core::drillCaption(kind)), drillList);
        item->setData(Qt::UserRole, static_cast<int>(kind));
    }
    startDrillButton = new ui::Button(chapterPage, "startDrillButton", 0, 0, 120, 32, GBK("开始专项练习"));
    startDrillButton->setMinimumHeight(32);
    chapterSide->addWidget(chapterTable, 1);
    chapterSide->addWidget(startChapterButton);
    chapterSide->addWidget(drillTitle);
    chapterSide->addWidget(drillList);
    chapterSide->addWidget(startDrillButton);
    chapterPanel = new QuestionPanel(chapterPage, "chapter");
    chapterLayout->addLayout(chapterSide);
    chapterLayout->addWidget(chapterPanel, 1);
    tabs->addTab(chapterPage, qt(GBK("章节练习")));

    // 今日复习
    auto* todayPage = new QWidget;
    todayPage->setObjectName(QStringLiteral("todayPage"));
    auto* todayLayout = new QHBoxLayout(todayPage);
    todayList = makeList(todayPage, "todayList");
    todayPanel = new QuestionPanel(todayPage, "today");
    todayLayout->addWidget(todayList);
    todayLayout->addWidget(todayPanel, 1);
    tabs->addTab(todayPage, qt(core::reviewTabCaption(0)));

    // 收藏
    auto* favouritePage = new QWidget;
    favouritePage->setObjectName(QStringLiteral("favouritePage"));
    auto* favouriteLayout = new QHBoxLayout(favouritePage);
    favouriteList = makeList(favouritePage, "favouriteList");
    favouritePanel = new QuestionPanel(favouritePage, "favourite");
    favouriteLayout->addWidget(favouriteList);
    favouriteLayout->addWidget(favouritePanel, 1);
    tabs->addTab(favouritePage, qt(core::favouritesTabCaption(0)));

    // 搜索
    auto* searchPage = new QWidget;
    searchPage->setObjectName(QStringLiteral("searchPage"));
    auto* searchLayout = new QHBoxLayout(searchPage);
    auto* searchSide = new QVBoxLayout;
    searchEdit = new ui::EditBox(searchPage, "searchEdit", 0, 0, 300, 26);
    searchEdit->setPlaceholderText(qt(GBK("输入题目、选项或解释里的字词")));
    searchNote = new ui::Label(searchPage, "searchNote", 0, 0, 300, 20);
    searchList = makeList(searchPage, "searchList", 340, 460);
    searchSide->addWidget(searchEdit);
    searchSide->addWidget(searchNote);
    searchSide->addWidget(searchList, 1);
    searchPanel = new QuestionPanel(searchPage, "search");
    searchLayout->addLayout(searchSide);
    searchLayout->addWidget(searchPanel, 1);
    tabs->addTab(searchPage, qt(GBK("搜索")));

    // 模拟考试
    mockPage = new MockExamPage(nullptr);
    tabs->addTab(mockPage, qt(GBK("模拟考试")));

    // 考试记录
    auto* examPage = new QWidget;
    examPage->setObjectName(QStringLiteral("examPage"));
    auto* examLayout = new QGridLayout(examPage);
    scoreChart = makeChartView(examPage, "scoreChart", GBK("考试成绩"));
    accuracyChart = makeChartView(examPage, "accuracyChart", GBK("各章节正确率（弱项在上）"));
    examTable =
        makeTable(examPage, "examTable", {GBK("日期"), GBK("科目"), GBK("成绩"), GBK("结果"), GBK("用时")});
    examLayout->addWidget(scoreChart, 0, 0);
    examLayout->addWidget(accuracyChart, 0, 1);
    examLayout->addWidget(examTable, 1, 0, 1, 2);
    examLayout->setRowStretch(0, 3);
    examLayout->setRowStretch(1, 2);
    tabs->addTab(examPage, qt(GBK("考试记录")));

    // 准备度
    auto* readinessPage = new QWidget;
    readinessPage->setObjectName(QStringLiteral("readinessPage"));
    auto* readinessLayout = new QVBoxLayout(readinessPage);
    readinessHeadline = new ui::Label(readinessPage, "readinessHeadline", 0, 0, 600, 40);
    readinessHeadline->setStyleSheet(QStringLiteral("font-size: 18pt; font-weight: bold;"));
    readinessHeadline->setWordWrap(true);
    readinessBasis = new ui::Label(readinessPage, "readinessBasis", 0, 0, 600, 24);
    readinessExpected = new ui::Label(readinessPage, "readinessExpected", 0, 0, 600, 24);
    readinessRaise = new ui::Label(readinessPage, "readinessRaise", 0, 0, 600, 100);
    readinessRaise->setWordWrap(true);
    readinessRaise->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (ui::Label* line : {readinessBasis, readinessExpected, readinessRaise})
        line->setStyleSheet(QStringLiteral("font-size: 12pt;"));
    for (QWidget* line : {static_cast<QWidget*>(readinessHeadline), static_cast<QWidget*>(readinessBasis),
                          static_cast<QWidget*>(readinessExpected), static_cast<QWidget*>(readinessRaise)})
        readinessLayout->addWidget(line);
    readinessLayout->addStretch(1);
    tabs->addTab(readinessPage, qt(GBK("准备度")));

    // 试卷回顾
    reviewPage = new study::ExamReviewPage(nullptr);
    tabs->addTab(reviewPage, qt(GBK("试卷回顾")));

    // Speech plays in a view nobody sees, as in the exam window.
    speechView = new ui::BrowserView(area, "speechView", -80, 136, 24, 16);
    speechView->setSilent(true);
    speechView->setOffline(true);
    speechView->hide();
    speechView->setDisabled(true);
    speechView->setTop(kSpeechViewTop);

    fetch = [](const std::string& url) {
        net::HttpOptions options;
        options.limitSeconds = kBankRequestSeconds;
        return net::httpRequest(url, options);
    };
    clock = core::systemMilliseconds();
    random = core::systemRandom();
    for (const Page page : {WalkPage, BookPage, ChapterPage, TodayPage, FavouritePage, SearchPage})
        setUpPanel(panelOf(page), page);

    mockPage->hooks.questionAddress = [](int index) {
        const net::Deployment& values = net::deployment();
        return core::questionAddress(values.bankHostHead, core::session().remoteValue9, values.bankHostTail,
                                     index);
    };
    mockPage->hooks.clock = [this] { return clock ? clock() : std::int64_t(0); };
    mockPage->hooks.seed = [this] { return static_cast<std::uint32_t>(random ? random() : 0); };
    mockPage->hooks.subject = [this] { return subject(); };
    mockPage->hooks.lease = [this] { return m_lease; };
    mockPage->hooks.review = [this](const core::ExamReview& review) { showExamReview(review); };
    mockPage->hooks.isStarred = [this](int index) { return isFavourite(index); };
    mockPage->hooks.toggleStar = [this](int index) { return toggleFavourite(index); };
    reviewPage->isStarred = [this](int index) { return isFavourite(index); };
    reviewPage->toggleStar = [this](int index) { return toggleFavourite(index); };

    connect(subjectBox, &QComboBox::currentIndexChanged, this, [this] {
        m_walkStarted = false; // the other subject's walk resumes where it stopped
        refresh();
    });
    refreshButton->onClick = [this] { refresh(); };
    fontSmallerButton->onClick = [this] { changeFontSize(-1); };
    fontLargerButton->onClick = [this] { changeFontSize(1); };
    connect(tabs, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == ExamPage || page == ReadinessPage)
            refresh(); // an exam may have ended in the exam window meanwhile
    });
    connect(bookList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { practiseBookEntry(bookList->row(item)); });
    connect(chapterTable, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { practiseChapter(row); });
    startChapterButton->onClick = [this] { practiseChapter(std::max(chapterTable->currentRow(), 0)); };
    connect(drillList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        startDrill(static_cast<core::DrillKind>(item->data(Qt::UserRole).toInt()));
    });
    startDrillButton->onClick = [this] {
        const int row = std::max(drillList->currentRow(), 0);
        startDrill(static_cast<core::DrillKind>(drillList->item(row)->data(Qt::UserRole).toInt()));
    };
    connect(todayList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { practiseToday(todayList->row(item)); });
    connect(favouriteList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { practiseFavourite(favouriteList->row(item)); });
    connect(searchList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { practiseSearchHit(searchList->row(item)); });
    walkJumpButton->onClick = [this] { jumpInWalk(walkJumpEdit->caption()); };

    // Results as one types: a query goes out once the typing pauses.
    searchTimer = new QTimer(this);
    searchTimer->setObjectName(QStringLiteral("searchTimer"));
    searchTimer->setSingleShot(true);
    searchTimer->setInterval(kSearchDelayMs);
    connect(searchTimer, &QTimer::timeout, this, [this] { search(); });
    connect(searchEdit, &QLineEdit::textChanged, this, [this] { searchTimer->start(); });

    // The keys work wherever the focus is in the window; they act on the page shown.
    for (const int key : {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_A, Qt::Key_B, Qt::Key_C,
                          Qt::Key_D, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Right}) {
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

    onCreate = [this] { return create(); };
    onDestroy = [this] { rememberSize(); };
    // A mock exam under way is not thrown away by a stray close.
    onCloseRequest = [this] {
        return !mockPage->isRunning() ||
               ui::messageBox(GBK("模拟考试还没有交卷，关闭窗口就放弃这场考试。确定关闭吗？"), ui::kYesNo,
                              GBK("学习中心")) == ui::kAnswerYes;
    };
}

StudyWindow::~StudyWindow() = default;

QuestionPanel* StudyWindow::panelOf(Page page) const
{
    switch (page) {
    case WalkPage:
        return walkPanel;
    case BookPage:
        return bookPanel;
    case ChapterPage:
        return chapterPanel;
    case TodayPage:
        return todayPanel;
    case FavouritePage:
        return favouritePanel;
    case SearchPage:
        return searchPanel;
    default:
        return nullptr;
    }
}

void StudyWindow::setUpPanel(QuestionPanel* panel, Page page)
{
    panel->hooks.questionAddress = [](int index) {
        const net::Deployment& values = net::deployment();
        return core::questionAddress(values.bankHostHead, core::session().remoteValue9, values.bankHostTail,
                                     index);
    };
    panel->hooks.speak = [this](const Text& text) { speak(text); };
    panel->hooks.answered = [this, page](int index, const core::QuestionDrill::Judged& judged) {
        answered(page, index, judged);
    };
    panel->hooks.shown = [this, page](int index) { questionShown(page, index); };
    panel->hooks.isStarred = [this](int index) { return isFavourite(index); };
    panel->hooks.toggleStar = [this](int index) { return toggleFavourite(index); };
}

bool StudyWindow::create()
{
    if (const std::optional<core::WindowSize> size =
            core::rememberedStudyWindowSize(core::RegistryHelper(settings)))
        resize(size->width, size->height);
    m_fontSize = core::rememberedQuestionFontSize(core::RegistryHelper(settings));
    changeFontSize(0);
    // The fetching set by now is the one the question views use from their workers.
    for (const Page page : {WalkPage, BookPage, ChapterPage, TodayPage, FavouritePage, SearchPage})
        panelOf(page)->hooks.fetch = fetch;
    mockPage->hooks.fetch = fetch;
    {
        const QSignalBlocker quiet(subjectBox);
        subjectBox->setCurrentIndex(core::subjectNumber(core::session().subject) == 4 ? 1 : 0);
    }
    showSyncState();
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
    if (isCreated())
        m_sizeTimer->start(); // kept once the user stops resizing
}

void StudyWindow::changeFontSize(int steps)
{
    m_fontSize = core::steppedFontSize(m_fontSize, steps);
    for (const Page page : {WalkPage, BookPage, ChapterPage, TodayPage, FavouritePage, SearchPage})
        panelOf(page)->setFontSize(m_fontSize);
    mockPage->setFontSize(m_fontSize);
    reviewPage->setFontSize(m_fontSize);
    fontSmallerButton->setDisabled(m_fontSize <= core::kSmallestQuestionFont);
    fontLargerButton->setDisabled(m_fontSize >= core::kLargestQuestionFont);
    if (steps != 0)
        core::rememberQuestionFontSize(core::RegistryHelper(settings), m_fontSize);
}

// ---- reading the record ----

void StudyWindow::refresh()
{
    if (m_refreshing) {
        m_refreshAgain = true; // the subject changed while the pages were being read
        return;
    }
    if (!m_lease) {
        showSyncState();
        return;
    }
    m_refreshing = true;
    m_refreshAgain = false;
    syncLabel->setCaption(GBK("正在读取学习记录……"));
    ui::runInBackground(
        this,
        [lease = m_lease, chosen = subject()] {
            Reading reading;
            reading.subject = chosen;
            lease->with([&reading, chosen](core::StudyClient& client) {
                read(client, chosen, reading);
                return true;
            });
            return reading;
        },
        [this, changes = m_changes](Reading reading) {
            if (changes != m_changes) {
                // Answered or starred while it was read: the page knows more than the reading.
                m_refreshing = false;
                refresh();
                return;
            }
            take(std::move(reading));
        });
}

void StudyWindow::read(core::StudyClient& client, int chosen, Reading& reading)
{
    // What was just recorded should be in what is read.
    client.waitUntilSent(std::chrono::milliseconds(kSettleMs), {});
    reading.chapters = client.chapters(chosen);
    reading.book = client.book(chosen);
    reading.exams = client.exams(chosen);
    reading.accuracy = client.accuracy(chosen);
    reading.progress = client.progress(chosen);
    reading.today = client.review(chosen);
    reading.readiness = client.readiness(chosen);
    for (const int each : {1, 4})
        reading.favourites.push_back(client.favourites(each));
}

void StudyWindow::take(Reading reading)
{
    m_refreshing = false;
    if (m_refreshAgain || reading.subject != subject()) {
        refresh(); // read again for what is chosen now
        return;
    }
    m_readStatus = core::StudyStatus::Ok;
    for (core::StudyStatus status :
         {reading.chapters.status, reading.book.status, reading.exams.status, reading.accuracy.status,
          reading.progress.status, reading.today.status, reading.readiness.status}) {
        if (status != core::StudyStatus::Ok)
            m_readStatus = status;
    }
    m_chapters = reading.chapters.value;
    m_book = reading.book.value;
    m_exams = reading.exams.value;
    if (reading.progress.ok())
        m_progress = reading.progress.value;
    m_walk = core::walkIndexes(m_chapters, reading.subject);
    if (m_progress.total == 0 || m_progress.subject != reading.subject)
        m_progress = {reading.subject, static_cast<int>(m_walk.size()), 0,
                      m_walk.empty() ? 0 : m_walk.front()};
    m_today = reading.today.value;
    m_readiness.reset();
    if (reading.readiness.ok())
        m_readiness = reading.readiness.value;
    // The favourites stay as they were when they could not be read: a star pressed meanwhile counts.
    if (reading.favourites.size() == 2 && reading.favourites[0].ok() && reading.favourites[1].ok()) {
        std::vector<core::FavouriteEntry> both = reading.favourites[0].value;
        both.insert(both.end(), reading.favourites[1].value.begin(), reading.favourites[1].value.end());
        std::stable_sort(
            both.begin(), both.end(),
            [](const core::FavouriteEntry& a, const core::FavouriteEntry& b) { return a.time > b.time; });
        m_favourites.assign(both);
    }
    fillChapters();
    fillBook();
    fillExams(reading.accuracy.value);
    fillWalk();
    fillToday();
    fillFavourites();
    fillReadiness();
    updateStars();
    ++m_refreshes;
    showSyncState();
}

void StudyWindow::rereadProgress()
{
    if (!m_lease)
        return;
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
            m_progress = read.value;
            fillWalk();
        });
}

void StudyWindow::showSyncState()
{
    if (!m_lease) {
        syncLabel->setCaption(GBK("未登录：学习记录要登录后才能保存和查看。"));
        return;
    }
    if (m_refreshing)
        return;
    const std::optional<std::size_t> pending =
        m_lease->with([](core::StudyClient& client) { return client.pendingCount(); });
    if (!pending) {
        syncLabel->setCaption(GBK("已退出登录：请重新登录后查看学习记录。"));
        return;
    }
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

Text StudyWindow::chapterTitle(const std::string& topic) const
{
    for (const core::Chapter& chapter : m_chapters) {
        if (chapter.topic == topic)
            return chapter.title;
    }
    return {};
}

void StudyWindow::fillWalk()
{
    walkProgressLabel->setCaption(core::walkProgressText(m_progress));
    walkProgressBar->setRange(0, std::max(m_progress.total, 1));
    walkProgressBar->setValue(std::min(m_progress.done, m_progress.total));
    walkProgressBar->setFormat(qt(core::walkProgressText(m_progress)));
    if (!m_walkStarted && !m_walk.empty()) {
        startWalk();
        m_walkStarted = true;
    } else if (m_walk.empty()) {
        walkPanel->showNothing(GBK("题库还没有读到：连上服务器后按“刷新”。"));
    }
}

void StudyWindow::startWalk()
{
    walkPanel->start(m_walk, core::walkStartPosition(m_walk, m_progress.next));
}

bool StudyWindow::jumpInWalk(const Text& number)
{
    const std::optional<std::size_t> position = core::jumpPosition(number, m_walk.size());
    if (!position) {
        ui::messageBox(GBK("请输入 1 到 ") + std::to_string(m_walk.size()) + GBK(" 之间的题号。"),
                       ui::kIconExclamation, GBK("提示"));
        return false;
    }
    if (walkPanel->drill().indexes() != m_walk)
        walkPanel->start(m_walk, *position);
    else
        walkPanel->jumpTo(*position);
    return true;
}

void StudyWindow::fillBook()
{
    const QSignalBlocker quiet(bookList);
    bookList->clear();
    const int practised = bookPanel->drill().hasQuestion() ? bookPanel->drill().currentIndex() : 0;
    for (const core::BookEntry& entry : m_book) {
        auto* item = new QListWidgetItem(qt(core::bookEntryText(entry, chapterTitle(entry.topic))), bookList);
        item->setData(Qt::UserRole, entry.index);
        if (entry.index == practised)
            bookList->setCurrentItem(item);
    }
    tabs->setTabText(BookPage, qt(core::bookTabCaption(m_book.size())));
    if (!bookPanel->drill().hasQuestion() && !bookPanel->isLoading())
        bookPanel->showNothing(m_book.empty()
                                   ? GBK("错题本是空的：答错的题目会自动收进来，连续答对两次就会移出。")
                                   : GBK("在左边选一道错题，就在这里练习；连续答对两次，它就移出错题本。"));
}

void StudyWindow::fillChapters()
{
    const QSignalBlocker quiet(chapterTable);
    const int current = chapterTable->currentRow();
    chapterTable->setRowCount(static_cast<int>(m_chapters.size()));
    for (std::size_t i = 0; i < m_chapters.size(); ++i) {
        const core::Chapter& chapter = m_chapters[i];
        const int row = static_cast<int>(i);
        chapterTable->setItem(row, 0, cell(chapter.title, Qt::AlignLeft));
        chapterTable->setItem(row, 1, cell(std::to_string(chapter.questions.size())));
        chapterTable->setItem(row, 2, cell(std::to_string(chapter.answered)));
        chapterTable->setItem(row, 3, cell(core::accuracyText(chapter.correct, chapter.answered)));
    }
    if (current >= 0 && current < chapterTable->rowCount())
        chapterTable->selectRow(current);
    if (!chapterPanel->drill().hasQuestion() && !chapterPanel->isLoading())
        chapterPanel->showNothing(GBK("选一个章节按“练习本章”，或选一种专项练习，按顺序练习。"));
}

void StudyWindow::fillToday()
{
    const QSignalBlocker quiet(todayList);
    todayList->clear();
    for (const core::DueQuestion& due : m_today.due) {
        auto* item = new QListWidgetItem(qt(core::dueText(due, m_today.today)), todayList);
        item->setData(Qt::UserRole, due.index);
    }
    tabs->setTabText(TodayPage, qt(core::reviewTabCaption(m_today.dueToday)));
    if (!todayPanel->drill().hasQuestion() && !todayPanel->isLoading())
        todayPanel->showNothing(m_today.due.empty() ? core::nothingDueText(m_today.scheduled)
                                                    : GBK("在左边选一道题开始今天的复习。"));
}

void StudyWindow::fillFavourites()
{
    const QSignalBlocker quiet(favouriteList);
    favouriteList->clear();
    m_favouriteRows.clear();
    const Text& subjectName = core::subjectOfNumber(subject());
    const std::optional<core::IndexRange> range = core::bankRange(subjectName);
    for (const int index : m_favourites.ordered()) {
        if (!range || index < range->first || index > range->last)
            continue;
        auto* item = new QListWidgetItem(qt(GBK("★ 第") + std::to_string(index) + GBK("题")), favouriteList);
        item->setData(Qt::UserRole, index);
        m_favouriteRows.push_back(index);
    }
    tabs->setTabText(FavouritePage, qt(core::favouritesTabCaption(m_favouriteRows.size())));
    if (!favouritePanel->drill().hasQuestion() && !favouritePanel->isLoading())
        favouritePanel->showNothing(m_favouriteRows.empty()
                                        ? GBK("还没有收藏：在任何题目旁按“☆ 收藏”，题目就会收到这里。")
                                        : GBK("在左边选一道收藏的题目练习。"));
}

void StudyWindow::fillReadiness()
{
    if (!m_readiness) {
        readinessHeadline->setCaption(GBK("暂时读不到准备度。"));
        readinessBasis->setCaption({});
        readinessExpected->setCaption({});
        readinessRaise->setCaption({});
        return;
    }
    const core::ReadinessLines lines = core::readinessLines(*m_readiness);
    readinessHeadline->setCaption(lines.headline);
    readinessBasis->setCaption(lines.basis);
    readinessExpected->setCaption(lines.expected);
    Text raise;
    if (!lines.raise.empty())
        raise = GBK("最值得练的章节：");
    for (const Text& line : lines.raise)
        raise += "\n" + line;
    readinessRaise->setCaption(raise);
}

void StudyWindow::fillExams(const std::vector<core::TopicAccuracy>& accuracy)
{
    examTable->setRowCount(static_cast<int>(m_exams.size()));
    // The newest exam on top.
    for (std::size_t i = 0; i < m_exams.size(); ++i) {
        const core::ExamEntry& exam = m_exams[m_exams.size() - 1 - i];
        const int row = static_cast<int>(i);
        examTable->setItem(row, 0, cell(dateText(exam.time)));
        examTable->setItem(row, 1,
                           cell(core::subjectOfNumber(exam.subject) + (exam.mock ? GBK(" 模拟") : Text())));
        examTable->setItem(row, 2, cell(std::to_string(exam.score)));
        examTable->setItem(row, 3, cell(exam.passed ? GBK("合格") : GBK("不合格")));
        examTable->setItem(row, 4, cell(core::durationText(exam.seconds)));
    }
    drawScoreChart();
    drawAccuracyChart(accuracy);
}

void StudyWindow::drawScoreChart()
{
    QChart* chart = scoreChart->chart();
    clearChart(chart);
    chart->setTitle(qt(m_exams.empty() ? GBK("考试成绩（还没有考试记录）") : GBK("考试成绩")));
    scoreSeries = new QLineSeries;
    scoreSeries->setObjectName(QStringLiteral("scoreSeries"));
    scoreSeries->setName(qt(GBK("成绩")));
    scoreSeries->setPointsVisible(true);
    std::vector<std::int64_t> times;
    for (const core::ExamEntry& exam : m_exams) {
        scoreSeries->append(static_cast<qreal>(exam.time), exam.score);
        times.push_back(exam.time);
    }
    const core::TimeSpan span = core::scoreChartSpan(times, QDateTime::currentMSecsSinceEpoch());
    const qint64 first = span.first;
    const qint64 last = span.last;
    passSeries = new QLineSeries;
    passSeries->setObjectName(QStringLiteral("passSeries"));
    passSeries->setName(qt(GBK("合格线 ") + std::to_string(core::kPassLine)));
    QPen dashed(QColor(0xD0, 0x30, 0x30));
    dashed.setStyle(Qt::DashLine);
    dashed.setWidth(2);
    passSeries->setPen(dashed);
    passSeries->append(static_cast<qreal>(first), core::kPassLine);
    passSeries->append(static_cast<qreal>(last), core::kPassLine);
    chart->addSeries(passSeries);
    chart->addSeries(scoreSeries);

    auto* time = new QDateTimeAxis;
    time->setFormat(QStringLiteral("MM-dd HH:mm"));
    time->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(last));
    time->setTickCount(5);
    auto* score = new QValueAxis;
    score->setRange(0, 100);
    score->setTickCount(11);
    score->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(score, Qt::AlignLeft);
    for (QLineSeries* series : {scoreSeries, passSeries}) {
        series->attachAxis(time);
        series->attachAxis(score);
    }
}

void StudyWindow::drawAccuracyChart(const std::vector<core::TopicAccuracy>& accuracy)
{
    QChart* chart = accuracyChart->chart();
    clearChart(chart);
    const std::vector<core::TopicAccuracy> topics = core::weakestFirst(accuracy);
    accuracySet = new QBarSet(qt(GBK("正确率 %")));
    accuracySet->setObjectName(QStringLiteral("accuracySet"));
    QStringList titles;
    // Bars are laid out from the bottom: the weakest chapter goes in last to sit on top.
    for (auto topic = topics.rbegin(); topic != topics.rend(); ++topic) {
        *accuracySet << core::accuracyPercent(topic->correct, topic->answered);
        titles << qt(topic->title.empty() ? Text(topic->topic) : topic->title);
    }
    auto* bars = new QHorizontalBarSeries;
    bars->setObjectName(QStringLiteral("accuracyBars"));
    bars->append(accuracySet);
    bars->setLabelsVisible(true);
    bars->setLabelsFormat(QStringLiteral("@value"));
    bars->setLabelsPrecision(3);
    chart->addSeries(bars);
    auto* chapters = new QBarCategoryAxis;
    chapters->append(titles);
    auto* percent = new QValueAxis;
    percent->setRange(0, 100);
    percent->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(chapters, Qt::AlignLeft);
    chart->addAxis(percent, Qt::AlignBottom);
    bars->attachAxis(chapters);
    bars->attachAxis(percent);
}

// ---- practice ----

void StudyWindow::practiseBookEntry(int row)
{
    if (row < 0 || row >= static_cast<int>(m_book.size()))
        return;
    std::vector<int> indexes;
    for (const core::BookEntry& entry : m_book)
        indexes.push_back(entry.index);
    bookPanel->start(std::move(indexes), static_cast<std::size_t>(row));
}

void StudyWindow::practiseChapter(int row)
{
    if (row < 0 || row >= static_cast<int>(m_chapters.size()))
        return;
    chapterTable->selectRow(row);
    m_chapterMode = core::StudyMode::Chapter;
    m_drillRates.clear();
    chapterPanel->start(m_chapters[static_cast<std::size_t>(row)].questions, 0);
}

void StudyWindow::startDrill(core::DrillKind kind)
{
    if (!m_lease)
        return;
    for (int row = 0; row < drillList->count(); ++row) {
        if (drillList->item(row)->data(Qt::UserRole).toInt() == static_cast<int>(kind))
            drillList->setCurrentRow(row);
    }
    chapterPanel->showNothing(GBK("正在读取") + core::drillCaption(kind) + GBK("……"));
    ui::runInBackground(
        this,
        [lease = m_lease, chosen = subject(), kind] {
            return lease->with([&](core::StudyClient& client) { return client.drill(chosen, kind); })
                .value_or(core::StudyRead<std::vector<core::DrillQuestion>>{});
        },
        [this, kind, chosen = subject()](core::StudyRead<std::vector<core::DrillQuestion>> read) {
            if (chosen != subject())
                return;
            if (!read.ok()) {
                chapterPanel->showNothing(read.status == core::StudyStatus::NotLoggedIn
                                              ? GBK("登录已失效：请重新登录后再练习。")
                                              : GBK("暂时连不上服务器，请稍后再试。"));
                return;
            }
            m_chapterMode = core::StudyMode::Drill;
            m_drillRates.clear();
            std::vector<int> indexes;
            for (const core::DrillQuestion& question : read.value) {
                indexes.push_back(question.index);
                m_drillRates[question.index] = question;
            }
            if (indexes.empty()) {
                chapterPanel->showNothing(core::drillCaption(kind) + GBK("：这里还没有题目。"));
                return;
            }
            chapterPanel->start(std::move(indexes), 0);
        });
}

void StudyWindow::practiseToday(int row)
{
    if (row < 0 || row >= static_cast<int>(m_today.due.size()))
        return;
    std::vector<int> indexes;
    for (const core::DueQuestion& due : m_today.due)
        indexes.push_back(due.index);
    todayPanel->start(std::move(indexes), static_cast<std::size_t>(row));
}

void StudyWindow::practiseFavourite(int row)
{
    if (row < 0 || row >= static_cast<int>(m_favouriteRows.size()))
        return;
    favouritePanel->start(m_favouriteRows, static_cast<std::size_t>(row));
}

void StudyWindow::practiseSearchHit(int row)
{
    if (row < 0 || row >= static_cast<int>(m_hits.size()))
        return;
    std::vector<int> indexes;
    for (const core::SearchHit& hit : m_hits)
        indexes.push_back(hit.index);
    searchPanel->start(std::move(indexes), static_cast<std::size_t>(row));
}

void StudyWindow::search()
{
    const std::optional<Text> query = core::searchQuery(ui::fromQt(searchEdit->text()));
    const int generation = ++m_searchGeneration;
    if (!query) {
        m_hits.clear();
        searchList->clear();
        searchNote->setCaption({});
        return;
    }
    if (!m_lease) {
        searchNote->setCaption(GBK("登录后才能搜索。"));
        return;
    }
    if (core::characterCount(*query) > core::kMaxSearchCharacters) {
        searchNote->setCaption(GBK("搜索词最多 ") + std::to_string(core::kMaxSearchCharacters) +
                               GBK(" 个字。"));
        return;
    }
    ++m_searches;
    searchNote->setCaption(GBK("正在搜索……"));
    ui::runInBackground(
        this,
        [lease = m_lease, text = *query, chosen = subject()] {
            return lease->with([&](core::StudyClient& client) { return client.search(text, chosen); })
                .value_or(core::StudyRead<std::vector<core::SearchHit>>{});
        },
        [this, generation](core::StudyRead<std::vector<core::SearchHit>> read) {
            if (generation != m_searchGeneration)
                return; // the text changed meanwhile: a newer search answers it
            const QSignalBlocker quiet(searchList);
            searchList->clear();
            m_hits.clear();
            if (!read.ok()) {
                searchNote->setCaption(GBK("暂时连不上服务器，请稍后再试。"));
                return;
            }
            m_hits = read.value;
            for (const core::SearchHit& hit : m_hits) {
                auto* item = new QListWidgetItem(qt(core::searchHitText(hit)), searchList);
                item->setData(Qt::UserRole, hit.index);
            }
            searchNote->setCaption(m_hits.empty() ? GBK("没有找到题目。")
                                                  : GBK("找到 ") + std::to_string(m_hits.size()) +
                                                        GBK(" 道题，点一道就在右边练习。"));
        });
}

bool StudyWindow::toggleFavourite(int index)
{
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

void StudyWindow::updateStars()
{
    for (const Page page : {WalkPage, BookPage, ChapterPage, TodayPage, FavouritePage, SearchPage})
        panelOf(page)->updateStar();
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

void StudyWindow::questionShown(Page page, int index)
{
    if (page != ChapterPage || m_chapterMode != core::StudyMode::Drill)
        return;
    const auto rate = m_drillRates.find(index);
    if (rate != m_drillRates.end())
        chapterPanel->setNote(core::errorRateText(rate->second));
}

void StudyWindow::answered(Page page, int index, const core::QuestionDrill::Judged& judged)
{
    ++m_changes;
    const QuestionPanel* panel = panelOf(page);
    core::StudyMode mode = core::StudyMode::Walk;
    switch (page) {
    case BookPage:
        mode = core::StudyMode::Book;
        break;
    case ChapterPage:
        mode = m_chapterMode;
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
    if (m_lease)
        m_lease->with([&](core::StudyClient& client) {
            return client.recordPractice(subject(), index, judged.chosen, panel->drill().question().answer,
                                         judged.correct, mode);
        });
    // The pages follow at once, by the same rules the stack applies to the record.
    std::string topic;
    for (core::Chapter& chapter : m_chapters) {
        if (std::find(chapter.questions.begin(), chapter.questions.end(), index) != chapter.questions.end()) {
            ++chapter.answered;
            chapter.correct += judged.correct ? 1 : 0;
            topic = chapter.topic;
        }
    }
    core::applyBookAnswer(m_book, index, judged.correct, QDateTime::currentMSecsSinceEpoch());
    for (core::BookEntry& entry : m_book) {
        if (entry.index == index && entry.topic.empty())
            entry.topic = topic;
    }
    core::applyReviewAnswer(m_today, index);
    fillBook();
    fillChapters();
    fillToday();
    if (page == WalkPage) {
        core::applyWalkAnswer(m_progress, m_walk, index);
        fillWalk();
        rereadProgress(); // the stack knows which later questions were answered before
    }
}

void StudyWindow::keyPressed(int windowsKeyCode)
{
    // Enter in a text box belongs to the box: the window's Enter would judge a question instead.
    if (core::drillKey(windowsKeyCode).action == core::DrillKey::Action::Submit) {
        const QWidget* focus = QApplication::focusWidget();
        if (focus == walkJumpEdit) {
            jumpInWalk(walkJumpEdit->caption());
            return;
        }
        if (focus == searchEdit) {
            searchTimer->stop();
            search();
            return;
        }
    }
    const auto page = static_cast<Page>(tabs->currentIndex());
    if (page == MockPage) {
        mockPage->handleKey(windowsKeyCode);
        return;
    }
    if (QuestionPanel* panel = panelOf(page))
        panel->handleKey(windowsKeyCode);
}

// ---- speech ----

void StudyWindow::speak(const Text& text)
{
    if (!speechBox->isChecked())
        return;
    const std::string address = core::programSpeechAddress(text);
    speechView->setAddress(address);
    if (onSpeak)
        onSpeak(text, address);
}

} // namespace kestrova::study

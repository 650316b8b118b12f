#include "StudyWindow.h"

#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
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
#include <net/Deployment.h>
#include <net/HttpClient.h>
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

StudyWindow::StudyWindow(core::StudyClient* studyClient)
    : Window("StudyWindow", GBK("学习中心"), 60, 60, kDesignWidth, kDesignHeight), m_client(studyClient)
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
    syncLabel = new ui::Label(area, "syncLabel", 0, 0, 360, 24);
    top->addWidget(subjectLabel);
    top->addWidget(subjectBox);
    top->addWidget(refreshButton);
    top->addSpacing(16);
    top->addWidget(speechBox);
    top->addStretch(1);
    top->addWidget(syncLabel);
    layout->addLayout(top);

    tabs = new QTabWidget(area);
    tabs->setObjectName(QStringLiteral("studyTabs"));
    layout->addWidget(tabs, 1);

    auto* bookPage = new QWidget;
    bookPage->setObjectName(QStringLiteral("bookPage"));
    auto* bookLayout = new QHBoxLayout(bookPage);
    bookList = new QListWidget(bookPage);
    bookList->setObjectName(QStringLiteral("bookList"));
    bookList->setMinimumWidth(340);
    bookList->setMaximumWidth(420);
    bookPanel = new QuestionPanel(bookPage, "book");
    bookLayout->addWidget(bookList);
    bookLayout->addWidget(bookPanel, 1);
    tabs->addTab(bookPage, qt(core::bookTabCaption(0)));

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
    chapterSide->addWidget(chapterTable, 1);
    chapterSide->addWidget(startChapterButton);
    chapterPanel = new QuestionPanel(chapterPage, "chapter");
    chapterLayout->addLayout(chapterSide);
    chapterLayout->addWidget(chapterPanel, 1);
    tabs->addTab(chapterPage, qt(GBK("章节练习")));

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
    for (QuestionPanel* panel : {bookPanel, chapterPanel}) {
        const Page page = panel == bookPanel ? BookPage : ChapterPage;
        panel->hooks.fetch = [this](const std::string& url) { return fetch ? fetch(url) : std::string(); };
        panel->hooks.questionAddress = [](int index) {
            const net::Deployment& values = net::deployment();
            return core::questionAddress(values.bankHostHead, core::session().remoteValue9,
                                         values.bankHostTail, index);
        };
        panel->hooks.speak = [this](const Text& text) { speak(text); };
        panel->hooks.answered = [this, page](int index, const core::QuestionDrill::Judged& judged) {
            answered(page, index, judged);
        };
    }

    connect(subjectBox, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    refreshButton->onClick = [this] { refresh(); };
    connect(tabs, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == ExamPage)
            refresh(); // an exam may have ended in the exam window meanwhile
    });
    connect(bookList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { practiseBookEntry(bookList->row(item)); });
    connect(chapterTable, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { practiseChapter(row); });
    startChapterButton->onClick = [this] { practiseChapter(std::max(chapterTable->currentRow(), 0)); };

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
}

StudyWindow::~StudyWindow() = default;

bool StudyWindow::create()
{
    if (const std::optional<core::WindowSize> size =
            core::rememberedStudyWindowSize(core::RegistryHelper(settings)))
        resize(size->width, size->height);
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

// ---- reading the record ----

void StudyWindow::refresh()
{
    if (m_refreshing) {
        m_refreshAgain = true; // the subject changed while the pages were being read
        return;
    }
    if (!m_client) {
        showSyncState();
        return;
    }
    m_refreshing = true;
    syncLabel->setCaption(GBK("正在读取学习记录……"));
    do {
        m_refreshAgain = false;
        // What was just recorded should be in what is read.
        m_client->waitUntilSent(std::chrono::milliseconds(kSettleMs), [] { ui::processEvents(); });
        const int chosen = subject();
        const auto chapters = m_client->chapters(chosen);
        const auto book = m_client->book(chosen);
        const auto exams = m_client->exams(chosen);
        const auto accuracy = m_client->accuracy(chosen);
        if (m_refreshAgain)
            continue;
        m_readStatus = core::StudyStatus::Ok;
        for (core::StudyStatus status : {chapters.status, book.status, exams.status, accuracy.status}) {
            if (status != core::StudyStatus::Ok)
                m_readStatus = status;
        }
        m_chapters = chapters.value;
        m_book = book.value;
        m_exams = exams.value;
        fillChapters();
        fillBook();
        fillExams(accuracy.value);
    } while (m_refreshAgain);
    m_refreshing = false;
    ++m_refreshes;
    showSyncState();
}

void StudyWindow::showSyncState()
{
    if (!m_client) {
        syncLabel->setCaption(GBK("未登录：学习记录要登录后才能保存和查看。"));
        return;
    }
    if (m_refreshing)
        return;
    const std::size_t pending = m_client->pendingCount();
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
    if (pending > 0)
        syncLabel->setCaption(GBK("还有") + std::to_string(pending) + GBK("条记录等待上传"));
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
    if (!bookPanel->drill().hasQuestion())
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
    if (!chapterPanel->drill().hasQuestion())
        chapterPanel->showNothing(GBK("选一个章节，按“练习本章”按顺序练习。"));
}

void StudyWindow::fillExams(const std::vector<core::TopicAccuracy>& accuracy)
{
    examTable->setRowCount(static_cast<int>(m_exams.size()));
    // The newest exam on top.
    for (std::size_t i = 0; i < m_exams.size(); ++i) {
        const core::ExamEntry& exam = m_exams[m_exams.size() - 1 - i];
        const int row = static_cast<int>(i);
        examTable->setItem(row, 0, cell(dateText(exam.time)));
        examTable->setItem(row, 1, cell(core::subjectOfNumber(exam.subject)));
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
    chapterPanel->start(m_chapters[static_cast<std::size_t>(row)].questions, 0);
}

void StudyWindow::answered(Page page, int index, const core::QuestionDrill::Judged& judged)
{
    const QuestionPanel* panel = page == BookPage ? bookPanel : chapterPanel;
    if (m_client)
        m_client->recordPractice(subject(), index, judged.chosen, panel->drill().question().answer,
                                 judged.correct,
                                 page == BookPage ? core::StudyMode::Book : core::StudyMode::Chapter);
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
    fillBook();
    fillChapters();
}

void StudyWindow::keyPressed(int windowsKeyCode)
{
    switch (tabs->currentIndex()) {
    case BookPage:
        bookPanel->handleKey(windowsKeyCode);
        break;
    case ChapterPage:
        chapterPanel->handleKey(windowsKeyCode);
        break;
    default:
        break;
    }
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

/*
 * Draws a learner's exam history: a table with the newest exam first, a line chart of finished
 * scores against a dashed pass line, and a horizontal bar chart of chapter accuracy. setExams and
 * addExam refill the table and redraw the score chart from m_exams, while setAccuracy redraws only
 * the bar chart. Each redraw clears its chart and builds new series and axes, putting the new
 * series in scoreSeries, passSeries or accuracySet.
 */
#include "ExamHistoryPage.h"

#include "StudyWidgets.h"

#include <QDateTime>
#include <QGridLayout>
#include <QTableWidget>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <core/StudyPractice.h>

namespace kestrova::study {
namespace {

// Axis labels at a readable size and colour (the chart's own are smaller and paler).
void readableAxis(QAbstractAxis* axis)
{
    // Sets pixel size, not point size, so the labels stay 12 pixels whatever the screen's DPI.
    QFont font = axis->labelsFont();
    font.setPixelSize(12);
    axis->setLabelsFont(font);
    axis->setLabelsColor(QColor(0x1F, 0x2A, 0x37));
}

} // namespace

ExamHistoryPage::ExamHistoryPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("examPage"));
    auto* layout = new QGridLayout(this);
    scoreChart = makeChartView(this, "scoreChart", GBK("考试成绩"));
    accuracyChart = makeChartView(this, "accuracyChart", GBK("各章节正确率（弱项在上）"));
    table = makeTable(this, "examTable", {GBK("日期"), GBK("科目"), GBK("成绩"), GBK("结果"), GBK("用时")});
    layout->addWidget(scoreChart, 0, 0);
    layout->addWidget(accuracyChart, 0, 1);
    layout->addWidget(table, 1, 0, 1, 2);
    layout->setRowStretch(0, 3);
    layout->setRowStretch(1, 2);
}

void ExamHistoryPage::setExams(std::vector<core::ExamEntry> exams)
{
    m_exams = std::move(exams);
    fillTable();
    drawScoreChart();
}

void ExamHistoryPage::addExam(const core::ExamEntry& exam)
{
    // An added exam goes at the end, which fillTable shows as the top row.
    m_exams.push_back(exam);
    fillTable();
    drawScoreChart();
}

void ExamHistoryPage::fillTable()
{
    table->setRowCount(static_cast<int>(m_exams.size()));
    // The newest exam on top.
    for (std::size_t i = 0; i < m_exams.size(); ++i) {
        // Reads from the back: with three exams, row 0 shows m_exams[2] and row 2 shows
        // m_exams[0].
        const core::ExamEntry& exam = m_exams[m_exams.size() - 1 - i];
        const int row = static_cast<int>(i);
        table->setItem(row, 0, cell(dateText(exam.time)));
        table->setItem(row, 1,
                       cell(core::subjectOfNumber(exam.subject) + (exam.mock ? GBK(" 模拟") : Text())));
        // An exam left before its end has no score to speak of: what was answered instead.
        table->setItem(row, 2, cell(exam.finished ? std::to_string(exam.score) : GBK("—")));
        // Result and duration are still filled for an unfinished exam; only the score cell gets
        // the dash.
        table->setItem(row, 3, cell(core::examResultText(exam)));
        table->setItem(row, 4, cell(core::durationText(exam.seconds)));
    }
}

void ExamHistoryPage::drawScoreChart()
{
    QChart* chart = scoreChart->chart();
    clearChart(chart);
    // none is also true when there are no exams at all, so the title then says no exam has been
    // finished.
    const bool none = std::none_of(m_exams.begin(), m_exams.end(),
                                   [](const core::ExamEntry& exam) { return exam.finished; });
    chart->setTitle(qt(none ? GBK("考试成绩（还没有考完的考试）") : GBK("考试成绩")));
    scoreSeries = new QLineSeries;
    scoreSeries->setObjectName(QStringLiteral("scoreSeries"));
    scoreSeries->setName(qt(GBK("成绩")));
    scoreSeries->setPointsVisible(true);
    std::vector<std::int64_t> times;
    for (const core::ExamEntry& exam : m_exams) {
        // Unfinished exams add neither a point nor a time, so they do not widen the time axis.
        if (!exam.finished)
            continue; // no score to draw
        scoreSeries->append(static_cast<qreal>(exam.time), exam.score);
        times.push_back(exam.time);
    }
    // The span comes from the finished exams' times and the current time, so the pass line and
    // time axis still get a range when times is empty.
    const core::TimeSpan span = core::scoreChartSpan(times, QDateTime::currentMSecsSinceEpoch());
    const qint64 first = span.first;
    const qint64 last = span.last;
    passSeries = new QLineSeries;
    passSeries->setObjectName(QStringLiteral("passSeries"));
    passSeries->setName(qt(GBK("合格线 ") + std::to_string(core::kPassLine)));
    QPen dashed(QColor(0xC0, 0x00, 0x00));
    dashed.setStyle(Qt::DashLine);
    dashed.setWidth(2);
    passSeries->setPen(dashed);
    // Two points at the span's ends at kPassLine draw one horizontal line across the whole chart.
    passSeries->append(static_cast<qreal>(first), core::kPassLine);
    passSeries->append(static_cast<qreal>(last), core::kPassLine);
    chart->addSeries(passSeries);
    chart->addSeries(scoreSeries);

    auto* time = new QDateTimeAxis;
    time->setFormat(QStringLiteral("MM-dd HH:mm"));
    // The time axis uses the same span as the pass line, so the dashed line runs from edge to
    // edge.
    time->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(last));
    time->setTickCount(5);
    auto* score = new QValueAxis;
    score->setRange(0, 100);
    // Eleven ticks over 0 to 100 put a grid line at every 10 points.
    score->setTickCount(11);
    score->setLabelFormat(QStringLiteral("%d"));
    for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(time), static_cast<QAbstractAxis*>(score)})
        readableAxis(axis);
    // Both axes are added to the chart before the series attach to them, because a series can only
    // attach an axis the chart already holds.
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(score, Qt::AlignLeft);
    for (QLineSeries* series : {scoreSeries, passSeries}) {
        series->attachAxis(time);
        series->attachAxis(score);
    }
}

void ExamHistoryPage::setAccuracy(const std::vector<core::TopicAccuracy>& accuracy)
{
    QChart* chart = accuracyChart->chart();
    clearChart(chart);
    // weakestFirst puts the weakest chapter first, and the loop below walks this order backwards.
    const std::vector<core::TopicAccuracy> topics = core::weakestFirst(accuracy);
    accuracySet = new QBarSet(qt(GBK("正确率 %")));
    accuracySet->setObjectName(QStringLiteral("accuracySet"));
    // The values are written on the bars: dark text on a light bar.
    accuracySet->setColor(QColor(0x9C, 0xC3, 0xE6));
    accuracySet->setBorderColor(QColor(0x2F, 0x6F, 0xB2));
    accuracySet->setLabelColor(QColor(0x1F, 0x2A, 0x37));
    QFont valueFont = accuracySet->labelFont();
    valueFont.setPixelSize(12);
    accuracySet->setLabelFont(valueFont);
    QStringList titles;
    // Bars are laid out from the bottom: the weakest chapter goes in last to sit on top.
    for (auto topic = topics.rbegin(); topic != topics.rend(); ++topic) {
        *accuracySet << core::accuracyPercent(topic->correct, topic->answered);
        // For topics A (weakest), B, C the set receives C, B, A; bar 0 sits at the bottom, so A
        // ends up on top. A chapter with no title is labelled with its topic.
        titles << qt(topic->title.empty() ? Text(topic->topic) : topic->title);
    }
    auto* bars = new QHorizontalBarSeries;
    bars->setObjectName(QStringLiteral("accuracyBars"));
    bars->append(accuracySet);
    bars->setLabelsVisible(true);
    // Bar labels show the bare value. With a precision of 3 significant digits, 66.6667 is written
    // as 66.7.
    bars->setLabelsFormat(QStringLiteral("@value"));
    bars->setLabelsPrecision(3);
    // Labels start at the bar's base inside it, so they stay inside even on short bars.
    bars->setLabelsPosition(QAbstractBarSeries::LabelsInsideBase);
    chart->addSeries(bars);
    auto* chapters = new QBarCategoryAxis;
    chapters->append(titles);
    auto* percent = new QValueAxis;
    // The value axis is fixed at 0 to 100, so bars from different calls stay comparable.
    percent->setRange(0, 100);
    percent->setLabelFormat(QStringLiteral("%d"));
    for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(chapters), static_cast<QAbstractAxis*>(percent)})
        readableAxis(axis);
    chart->addAxis(chapters, Qt::AlignLeft);
    chart->addAxis(percent, Qt::AlignBottom);
    // The bars attach to the category axis for the chapter titles and to the percent axis for
    // their length.
    bars->attachAxis(chapters);
    bars->attachAxis(percent);
}

} // namespace kestrova::study

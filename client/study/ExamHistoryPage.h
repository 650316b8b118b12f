// 考试记录: the exam scores over time against the pass line, the exams in a table (newest on top,
// mock exams marked, an exam left before its end as 未完成 with what was answered; it has no point
// on the chart), and the accuracy per chapter, weakest first.
#pragma once

#include <QWidget>
#include <core/StudyApi.h>
#include <vector>

class QBarSet;
class QChartView;
class QLineSeries;
class QTableWidget;

namespace kestrova::study {

using Text = text::Text;

class ExamHistoryPage final : public QWidget
{
public:
    explicit ExamHistoryPage(QWidget* parent);

    void setExams(std::vector<core::ExamEntry> exams);
    void setAccuracy(const std::vector<core::TopicAccuracy>& accuracy);
    // An exam just recorded, until the stack is read again.
    void addExam(const core::ExamEntry& exam);
    const std::vector<core::ExamEntry>& exams() const { return m_exams; }

    QChartView* scoreChart;
    QChartView* accuracyChart;
    QTableWidget* table;
    // The series the charts show now (owned by their charts, made anew by every reading).
    QLineSeries* scoreSeries = nullptr;
    QLineSeries* passSeries = nullptr;
    QBarSet* accuracySet = nullptr;

private:
    void fillTable();
    void drawScoreChart();

    std::vector<core::ExamEntry> m_exams;
};

} // namespace kestrova::study

#include "TodayPage.h"

#include "StudyWidgets.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QSignalBlocker>
#include <core/StudyCentre.h>

namespace kestrova::study {

TodayPage::TodayPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("todayPage"));
    auto* layout = new QHBoxLayout(this);
    list = makeList(this, "todayList");
    panel = new QuestionPanel(this, "today");
    layout->addWidget(list);
    layout->addWidget(panel, 1);
    connect(list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { practise(list->row(item)); });
    fill();
}

void TodayPage::setSchedule(core::ReviewSchedule schedule)
{
    m_schedule = std::move(schedule);
    fill();
}

void TodayPage::answered(int index)
{
    core::applyReviewAnswer(m_schedule, index);
    fill();
}

void TodayPage::practise(int row)
{
    if (row < 0 || row >= static_cast<int>(m_schedule.due.size()))
        return;
    std::vector<int> indexes;
    for (const core::DueQuestion& due : m_schedule.due)
        indexes.push_back(due.index);
    panel->start(std::move(indexes), static_cast<std::size_t>(row));
}

void TodayPage::fill()
{
    const QSignalBlocker quiet(list);
    list->clear();
    for (const core::DueQuestion& due : m_schedule.due) {
        auto* item = new QListWidgetItem(qt(core::dueText(due, m_schedule.today)), list);
        item->setData(Qt::UserRole, due.index);
    }
    panel->showHint(m_schedule.due.empty() ? core::nothingDueText(m_schedule.scheduled)
                                           : GBK("在左边选一道题开始今天的复习。"));
    if (onCountChanged)
        onCountChanged();
}

} // namespace kestrova::study

// 今日复习: the questions the review schedule brings back today, oldest due first; the count is on
// the page's tab.
#pragma once

#include "QuestionPanel.h"

#include <QWidget>
#include <core/StudyApi.h>
#include <functional>

class QListWidget;

namespace kestrova::study {

class TodayPage final : public QWidget
{
public:
    explicit TodayPage(QWidget* parent);

    // The tab's caption changed (the count is on it).
    std::function<void()> onCountChanged;

    void setSchedule(core::ReviewSchedule schedule);
    const core::ReviewSchedule& schedule() const { return m_schedule; }
    // A due question answered leaves today's list.
    void answered(int index);

    QListWidget* list;
    QuestionPanel* panel;

private:
    void practise(int row);
    void fill();

    core::ReviewSchedule m_schedule;
};

} // namespace kestrova::study

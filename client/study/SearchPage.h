// 搜索: questions found by any words of their text, options or explanation as the learner types
// (a query goes out once the typing pauses), each practised in place.
#pragma once

#include "QuestionPanel.h"

#include <QWidget>
#include <core/StudyClient.h>
#include <functional>
#include <memory>
#include <ui/Controls.h>
#include <vector>

class QListWidget;
class QTimer;

namespace kestrova::study {

class SearchPage final : public QWidget
{
public:
    explicit SearchPage(QWidget* parent);

    // Typing in the box sends a query once the typing pauses this long.
    static constexpr int kDelayMs = 300;

    // The learner's record (none without a login) and the subject chosen.
    std::function<std::shared_ptr<core::StudyClientLease>()> lease;
    std::function<int()> subject;

    // Sends the box's text now.
    void search();
    // How many searches have been sent.
    int searchCount() const { return m_searches; }
    const std::vector<core::SearchHit>& hits() const { return m_hits; }

    ui::EditBox* edit;
    QTimer* timer;
    ui::Label* note;
    QListWidget* list;
    QuestionPanel* panel;

private:
    void practise(int row);

    std::vector<core::SearchHit> m_hits;
    int m_searches = 0;
    int m_generation = 0;
};

} // namespace kestrova::study

// 章节练习 with 专项练习 beside it: the bank's chapters with their size and the learner's accuracy,
// a chapter practised in order; and the drills by kind, never answered, and the questions this
// deployment's learners get wrong most often, each shown with its error rate.
#pragma once

#include "QuestionPanel.h"

#include <QWidget>
#include <core/StudyClient.h>
#include <core/StudyRecord.h>
#include <functional>
#include <map>
#include <memory>
#include <ui/Controls.h>
#include <vector>

class QListWidget;
class QTableWidget;

namespace kestrova::study {

class ChapterPage final : public QWidget
{
public:
    explicit ChapterPage(QWidget* parent);

    // The learner's record (none without a login) and the subject chosen, for the drills' reads.
    std::function<std::shared_ptr<core::StudyClientLease>()> lease;
    std::function<int()> subject;

    void setChapters(std::vector<core::Chapter> chapters);
    const std::vector<core::Chapter>& chapters() const { return m_chapters; }
    // The topic of the chapter holding index ("" for none).
    std::string topicOf(int index) const;
    Text titleOf(const std::string& topic) const;
    // An answer on index counted for its chapter, until the stack is read again.
    void answered(int index, bool correct);

    void practiseChapter(int row);
    // A drill of the chosen subject, fetched and started here.
    void startDrill(core::DrillKind kind);
    // What the answers here are recorded as: a chapter's, or a drill's.
    core::StudyMode mode() const { return m_mode; }

    QTableWidget* table;
    ui::Button* startButton;
    QListWidget* drillList;
    ui::Button* startDrillButton;
    QuestionPanel* panel;

private:
    void fill();
    void shown(int index);

    std::vector<core::Chapter> m_chapters;
    std::map<int, core::DrillQuestion> m_drillRates; // of the drill practised now
    core::StudyMode m_mode = core::StudyMode::Chapter;
};

} // namespace kestrova::study

/*
 * Shows the bank's chapters in a table with their size, answered count and accuracy, which
 * answered() updates locally, and starts a chapter in order on the QuestionPanel. Drills are read
 * through the lease on a worker thread. Their per-question rates go into m_drillRates, and the
 * panel's shown hook turns each rate into a note. m_mode records which of the two is running, so
 * answers can be filed as a chapter's or a drill's.
 */
#include "ChapterPage.h"

#include "StudyWidgets.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <core/StudyCentre.h>
#include <core/StudyPractice.h>
#include <ui/Async.h>

namespace kestrova::study {

ChapterPage::ChapterPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chapterPage"));
    auto* layout = new QHBoxLayout(this);
    auto* side = new QVBoxLayout;
    table = makeTable(this, "chapterTable", {GBK("章节"), GBK("题数"), GBK("已答"), GBK("正确率")});
    table->setMinimumWidth(380);
    table->setMaximumWidth(460);
    startButton = new ui::Button(this, "startChapterButton", 0, 0, 120, 32, GBK("练习本章"));
    startButton->setMinimumHeight(32);
    auto* drillTitle = new ui::Label(this, "drillTitle", 0, 0, 200, 20, GBK("专项练习"));
    drillList = makeList(this, "drillList", 380, 460);
    drillList->setMaximumHeight(120);
    drillList->setFlow(QListView::LeftToRight);
    drillList->setWrapping(true);
    // Each drill line stores its kind as an int. startDrill and the double-click use this to find
    // the kind back.
    for (const core::DrillKind kind : core::kDrillKinds) {
        auto* item = new QListWidgetItem(qt(core::drillCaption(kind)), drillList);
        item->setData(Qt::UserRole, static_cast<int>(kind));
    }
    startDrillButton = new ui::Button(this, "startDrillButton", 0, 0, 120, 32, GBK("开始专项练习"));
    startDrillButton->setMinimumHeight(32);
    side->addWidget(table, 1);
    side->addWidget(startButton);
    side->addWidget(drillTitle);
    side->addWidget(drillList);
    side->addWidget(startDrillButton);
    panel = new QuestionPanel(this, "chapter");
    layout->addLayout(side);
    layout->addWidget(panel, 1);

    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { practiseChapter(row); });
    // With no row selected the first chapter starts; practiseChapter ignores the call when there
    // are no chapters.
    startButton->onClick = [this] { practiseChapter(std::max(table->currentRow(), 0)); };
    connect(drillList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        startDrill(static_cast<core::DrillKind>(item->data(Qt::UserRole).toInt()));
    });
    startDrillButton->onClick = [this] {
        const int row = std::max(drillList->currentRow(), 0);
        startDrill(static_cast<core::DrillKind>(drillList->item(row)->data(Qt::UserRole).toInt()));
    };
    // The panel calls this each time it puts up a question, so a drill's error rate can go beside
    // it.
    panel->hooks.shown = [this](int index) { shown(index); };
    fill();
}

void ChapterPage::setChapters(std::vector<core::Chapter> chapters)
{
    m_chapters = std::move(chapters);
    fill();
}

std::string ChapterPage::topicOf(int index) const
{
    for (const core::Chapter& chapter : m_chapters) {
        // The first chapter holding index gives the topic.
        if (std::find(chapter.questions.begin(), chapter.questions.end(), index) != chapter.questions.end())
            return chapter.topic;
    }
    return {};
}

Text ChapterPage::titleOf(const std::string& topic) const
{
    for (const core::Chapter& chapter : m_chapters) {
        if (chapter.topic == topic)
            return chapter.title;
    }
    return {};
}

void ChapterPage::answered(int index, bool correct)
{
    for (core::Chapter& chapter : m_chapters) {
        // Every chapter holding index is counted: a question listed in two chapters adds to both.
        if (std::find(chapter.questions.begin(), chapter.questions.end(), index) != chapter.questions.end()) {
            ++chapter.answered;
            chapter.correct += correct ? 1 : 0;
        }
    }
    fill();
}

void ChapterPage::fill()
{
    const QSignalBlocker quiet(table);
    // The selected row is read before refilling and selected again if it still exists.
    const int current = table->currentRow();
    table->setRowCount(static_cast<int>(m_chapters.size()));
    for (std::size_t i = 0; i < m_chapters.size(); ++i) {
        const core::Chapter& chapter = m_chapters[i];
        const int row = static_cast<int>(i);
        table->setItem(row, 0, cell(chapter.title, Qt::AlignLeft));
        table->setItem(row, 1, cell(std::to_string(chapter.questions.size())));
        table->setItem(row, 2, cell(std::to_string(chapter.answered)));
        table->setItem(row, 3, cell(core::accuracyText(chapter.correct, chapter.answered)));
    }
    if (current >= 0 && current < table->rowCount())
        table->selectRow(current);
    panel->showHint(GBK("选一个章节按“练习本章”，或选一种专项练习，按顺序练习。"));
}

void ChapterPage::practiseChapter(int row)
{
    if (row < 0 || row >= static_cast<int>(m_chapters.size()))
        return;
    table->selectRow(row);
    // Leaving drill mode and dropping the rates stops shown() from putting drill notes on chapter
    // questions.
    m_mode = core::StudyMode::Chapter;
    m_drillRates.clear();
    panel->start(m_chapters[static_cast<std::size_t>(row)].questions, 0);
}

void ChapterPage::startDrill(core::DrillKind kind)
{
    // With no lease callback or no record, nothing is read and nothing is shown.
    const std::shared_ptr<core::StudyClientLease> record = lease ? lease() : nullptr;
    if (!record)
        return;
    // Selects the line of kind, so a drill started from code is highlighted like a clicked one.
    for (int row = 0; row < drillList->count(); ++row) {
        if (drillList->item(row)->data(Qt::UserRole).toInt() == static_cast<int>(kind))
            drillList->setCurrentRow(row);
    }
    panel->showNothing(GBK("正在读取") + core::drillCaption(kind) + GBK("……"));
    // The subject is 1 when no callback is set; it is captured so the reply can be checked against
    // it.
    const int chosen = subject ? subject() : 1;
    ui::runInBackground(
        this,
        [record, chosen, kind] {
            // When with() yields no value, a default-constructed read stands in for the result.
            return record->with([&](core::StudyClient& client) { return client.drill(chosen, kind); })
                .value_or(core::StudyRead<std::vector<core::DrillQuestion>>{});
        },
        [this, kind, chosen](core::StudyRead<std::vector<core::DrillQuestion>> read) {
            // The subject changed while the read was out, so this reply no longer fits the page
            // and is dropped.
            if (subject && chosen != subject())
                return;
            if (!read.ok()) {
                // A lost login gets its own message; every other failure gets the server message.
                panel->showNothing(read.status == core::StudyStatus::NotLoggedIn
                                       ? GBK("登录已失效：请重新登录后再练习。")
                                       : GBK("暂时连不上服务器，请稍后再试。"));
                return;
            }
            // Mode and rates change only after a good read, so a failed read leaves the earlier
            // mode in place.
            m_mode = core::StudyMode::Drill;
            m_drillRates.clear();
            std::vector<int> indexes;
            for (const core::DrillQuestion& question : read.value) {
                indexes.push_back(question.index);
                // A repeated index keeps its last rate in the map but appears twice in the
                // sequence.
                m_drillRates[question.index] = question;
            }
            if (indexes.empty()) {
                panel->showNothing(core::drillCaption(kind) + GBK("：这里还没有题目。"));
                return;
            }
            panel->start(std::move(indexes), 0);
        });
}

void ChapterPage::shown(int index)
{
    // Chapter practice shows no rate note.
    if (m_mode != core::StudyMode::Drill)
        return;
    const auto rate = m_drillRates.find(index);
    // Only questions of the current drill have a rate; others keep whatever note the panel has.
    if (rate != m_drillRates.end())
        panel->setNote(core::errorRateText(rate->second));
}

} // namespace kestrova::study

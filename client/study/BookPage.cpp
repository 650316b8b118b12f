/*
 * Holds a local copy of the subject's book entries and rebuilds the list from it after every
 * change: a new book, an answer, a removal or a clearing. Clicking a line starts the QuestionPanel
 * on the whole book from that line. The two buttons only ask, through onRemove and onClear; the
 * entries change when the caller then calls removed or cleared. Each rebuild keeps the question on
 * screen selected and calls onCountChanged.
 */
#include "BookPage.h"

#include "StudyWidgets.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <core/StudyPractice.h>
#include <ui/Platform.h>

namespace kestrova::study {

BookPage::BookPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("bookPage"));
    auto* layout = new QHBoxLayout(this);
    auto* side = new QVBoxLayout;
    list = makeList(this, "bookList", 340);
    removeButton = new ui::Button(this, "bookRemoveButton", 0, 0, 110, 30, GBK("移出错题本"));
    clearButton = new ui::Button(this, "bookClearButton", 0, 0, 80, 30, GBK("清空"));
    removeButton->setToolTip(qt(GBK("已经掌握的题目移出错题本；再答错会重新收进来。")));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(removeButton);
    buttons->addWidget(clearButton);
    buttons->addStretch(1);
    side->addWidget(list, 1);
    side->addLayout(buttons);
    panel = new QuestionPanel(this, "book");
    layout->addLayout(side);
    layout->addWidget(panel, 1);

    connect(list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { practise(list->row(item)); });
    removeButton->onClick = [this] { removeChosen(); };
    clearButton->onClick = [this] { clearAll(); };
    fill();
}

void BookPage::setBook(std::vector<core::BookEntry> book)
{
    m_book = std::move(book);
    fill();
}

void BookPage::answered(int index, bool correct, std::int64_t time, const std::string& topic)
{
    // Any entry for index that still has no topic takes the one passed in, so its list line can
    // show a chapter title.
    core::applyBookAnswer(m_book, index, correct, time);
    for (core::BookEntry& entry : m_book) {
        if (entry.index == index && entry.topic.empty())
            entry.topic = topic;
    }
    fill();
}

void BookPage::removed(int index)
{
    std::erase_if(m_book, [index](const core::BookEntry& entry) { return entry.index == index; });
    fill();
}

void BookPage::cleared(std::int64_t time)
{
    // Only entries whose last mistake is at or before time go. A question answered wrong after
    // time stays, so a clearing reported late cannot remove a newer mistake.
    std::erase_if(m_book, [time](const core::BookEntry& entry) { return entry.lastWrong <= time; });
    fill();
}

void BookPage::removeChosen()
{
    // The line chosen in the list wins; without one, the question on the panel is taken.
    int index = 0;
    if (const QListWidgetItem* item = list->currentItem())
        index = item->data(Qt::UserRole).toInt();
    else if (panel->drill().hasQuestion())
        index = panel->drill().currentIndex();
    // Only an index the book holds goes on to onRemove; anything else gets a hint instead.
    const bool listed = std::any_of(m_book.begin(), m_book.end(),
                                    [index](const core::BookEntry& entry) { return entry.index == index; });
    if (!listed) {
        ui::messageBox(GBK("请先在左边选一道错题。"), ui::kIconInformation, GBK("提示"));
        return;
    }
    // Nothing is erased here: the entry leaves when the caller reports back through removed().
    if (onRemove)
        onRemove(index);
}

void BookPage::clearAll()
{
    if (m_book.empty())
        return;
    const Text question = GBK("把错题本里的 ") + std::to_string(m_book.size()) +
                          GBK(" 道题全部移出吗？以后再答错的题目会重新收进来。");
    // Only a Yes answer goes on; closing the box or answering No leaves the book as it is.
    if (ui::messageBox(question, ui::kIconInformation | ui::kYesNo, GBK("提示")) != ui::kAnswerYes)
        return;
    if (onClear)
        onClear();
}

void BookPage::practise(int row)
{
    if (row < 0 || row >= static_cast<int>(m_book.size()))
        return;
    std::vector<int> indexes;
    for (const core::BookEntry& entry : m_book)
        indexes.push_back(entry.index);
    // The panel gets every index in book order and starts at row. This works because fill() adds
    // the lines in m_book order, so row 2 is m_book[2].
    panel->start(std::move(indexes), static_cast<std::size_t>(row));
}

void BookPage::fill()
{
    // Stops the list from emitting signals while it is cleared and refilled.
    const QSignalBlocker quiet(list);
    list->clear();
    const int practised = panel->drill().hasQuestion() ? panel->drill().currentIndex() : 0;
    for (const core::BookEntry& entry : m_book) {
        const Text title = chapterTitle ? chapterTitle(entry.topic) : Text();
        auto* item = new QListWidgetItem(qt(core::bookEntryText(entry, title)), list);
        item->setData(Qt::UserRole, entry.index);
        // Keeps the line of the question being practised selected across refills.
        if (entry.index == practised)
            list->setCurrentItem(item);
    }
    removeButton->setDisabled(m_book.empty());
    clearButton->setDisabled(m_book.empty());
    panel->showHint(m_book.empty() ? GBK("错题本是空的：答错的题目会自动收进来，连续答对两次就会移出。")
                                   : GBK("在左边选一道错题，就在这里练习；连续答对两次，它就移出错题本。"));
    if (onCountChanged)
        onCountChanged();
}

} // namespace kestrova::study

// 错题本: the subject's wrongly answered questions, newest mistake first, each practised in place;
// a question leaves after two right answers in a row, or when the learner takes it out (移出错题本,
// or 清空 for the whole book, after a confirmation), and comes back with the next wrong answer.
#pragma once

#include "QuestionPanel.h"

#include <QWidget>
#include <core/StudyApi.h>
#include <functional>
#include <string>
#include <ui/Controls.h>
#include <vector>

class QListWidget;

namespace kestrova::study {

class BookPage final : public QWidget
{
public:
    explicit BookPage(QWidget* parent);

    // The chapter title of a topic, for the list's lines.
    std::function<Text(const std::string& topic)> chapterTitle;
    // The learner takes one question out of the book, or empties it (already confirmed).
    std::function<void(int index)> onRemove;
    std::function<void()> onClear;
    // The tab's caption changed (the count is on it).
    std::function<void()> onCountChanged;

    void setBook(std::vector<core::BookEntry> book);
    const std::vector<core::BookEntry>& book() const { return m_book; }
    // An answer on index, by the book's rule, until the stack is read again.
    void answered(int index, bool correct, std::int64_t time, const std::string& topic);
    // Questions taken out: one, or every one whose last mistake is not after time.
    void removed(int index);
    void cleared(std::int64_t time);

    // 移出错题本 for the question chosen in the list (or on screen); 清空 asks first.
    void removeChosen();
    void clearAll();

    QListWidget* list;
    ui::Button* removeButton;
    ui::Button* clearButton;
    QuestionPanel* panel;

private:
    void practise(int row);
    void fill();

    std::vector<core::BookEntry> m_book;
};

} // namespace kestrova::study

// The review of a sat exam (from the exam window or the mock exam): every question in the order it
// was asked with its picture or clip, the learner's answer, the right answer and the explanation,
// the wrong ones marked, "只看错题" to leave only those, and a star on each question.
#pragma once

#include "QuestionMedia.h"

#include <QWidget>
#include <core/ExamReview.h>
#include <functional>
#include <map>
#include <string>
#include <ui/Controls.h>
#include <vector>

class QFrame;
class QScrollArea;
class QVBoxLayout;

namespace kestrova::study {

using Text = text::Text;

class ExamReviewPage final : public QWidget
{
public:
    explicit ExamReviewPage(QWidget* parent);

    // Where the pictures are fetched; called on a worker thread, so it must not touch widgets.
    std::function<std::string(const std::string& url)> fetch;
    // Whether a question is starred, and a press on its star (returns the new state).
    std::function<bool(int index)> isStarred;
    std::function<bool(int index)> toggleStar;

    void showReview(const core::ExamReview& review);
    const core::ExamReview& review() const { return m_review; }
    void setWrongOnly(bool wrongOnly);
    void setFontSize(int points);
    // Every star shown as isStarred tells it now.
    void updateStars();

    // The items on the page in paper order (hidden ones included); one per question reviewed.
    const std::vector<QFrame*>& items() const { return m_items; }
    // The items shown now, in order.
    std::vector<QFrame*> shownItems() const;
    // The picture or clip of the item at a position (nullptr for a question without either).
    QuestionMedia* mediaOf(std::size_t position) const;

    ui::Label* headline;
    ui::CheckBox* wrongOnlyBox;
    QScrollArea* scroll;

private:
    QFrame* makeItem(std::size_t position, const core::ReviewItem& item);
    void showPicture(QuestionMedia* media, const core::Question& question);

    core::ExamReview m_review;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    std::vector<QFrame*> m_items;
    std::vector<ui::Button*> m_stars;
    std::vector<QuestionMedia*> m_media;           // by position; nullptr without a picture
    std::map<std::string, std::string> m_pictures; // address → bytes, fetched once per review
    int m_fontSize = 12;
};

} // namespace kestrova::study

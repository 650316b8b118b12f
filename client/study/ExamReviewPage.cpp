#include "ExamReviewPage.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <core/QuestionSource.h>
#include <core/StudyCentre.h>
#include <ui/Async.h>
#include <ui/Boundary.h>

namespace kestrova::study {
namespace {

ui::Label* textLine(QWidget* parent, const std::string& name, const Text& text, const QString& style = {})
{
    auto* label = new ui::Label(parent, name.c_str(), 0, 0, 600, 20, text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

} // namespace

ExamReviewPage::ExamReviewPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("examReviewPage"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    headline = new ui::Label(this, "reviewHeadline", 0, 0, 600, 24,
                             GBK("还没有可以回顾的试卷：考完一场考试或模拟考试后，这里逐题列出。"));
    headline->setWordWrap(true);
    wrongOnlyBox = new ui::CheckBox(this, "wrongOnlyBox", 0, 0, 100, 24, GBK("只看错题"));
    top->addWidget(headline, 1);
    top->addWidget(wrongOnlyBox);
    layout->addLayout(top);

    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("reviewScroll"));
    scroll->setWidgetResizable(true);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("reviewList"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->addStretch(1);
    scroll->setWidget(m_list);
    layout->addWidget(scroll, 1);

    wrongOnlyBox->onClick = [this] { setWrongOnly(wrongOnlyBox->isChecked()); };
}

QFrame* ExamReviewPage::makeItem(std::size_t position, const core::ReviewItem& item)
{
    const std::string number = std::to_string(position + 1);
    auto* frame = new QFrame(m_list);
    frame->setObjectName(QString::fromStdString("reviewItem" + number));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setProperty("wrong", !item.right);
    auto* layout = new QVBoxLayout(frame);

    auto* head = new QHBoxLayout;
    const Text verdict = item.right ? GBK("√ 答对") : (item.chosen.empty() ? GBK("× 未作答") : GBK("× 答错"));
    auto* title =
        textLine(frame, "reviewNumber" + number,
                 GBK("第") + number + GBK("题  (题号") + std::to_string(item.index) + ")  " + verdict,
                 item.right ? QStringLiteral("color: #008000; font-weight: bold;")
                            : QStringLiteral("color: #D00000; font-weight: bold;"));
    auto* star = new ui::Button(frame, ("reviewStar" + number).c_str(), 0, 0, 90, 28,
                                core::starCaption(isStarred && isStarred(item.index)));
    const int index = item.index;
    star->onClick = [this, star, index] {
        if (toggleStar)
            star->setCaption(core::starCaption(toggleStar(index)));
    };
    star->setTag(std::to_string(index));
    m_stars.push_back(star);
    head->addWidget(title, 1);
    head->addWidget(star);
    layout->addLayout(head);

    const QString size = QStringLiteral("font-size: %1pt;").arg(m_fontSize);
    layout->addWidget(textLine(frame, "reviewQuestion" + number, item.question.question,
                               QStringLiteral("color: #0000FF; ") + size));
    QuestionMedia* media = nullptr;
    if (item.question.pictureKind != core::PictureKind::None) {
        media = new QuestionMedia(frame, "reviewItem" + number);
        layout->addWidget(media);
        showPicture(media, item.question);
    }
    m_media.push_back(media);
    if (!item.question.isTrueFalse()) {
        const std::array<Text, 4> captions = core::choiceCaptions(item.question);
        for (std::size_t i = 0; i < captions.size(); ++i) {
            if (item.question.options[i].empty())
                continue;
            const char digit = static_cast<char>('1' + i);
            QString style = size;
            if (item.question.answer.find(digit) != Text::npos)
                style += QStringLiteral(" color: #008000; font-weight: bold;");
            else if (item.chosen.find(digit) != Text::npos)
                style += QStringLiteral(" color: #D00000;");
            layout->addWidget(
                textLine(frame, "reviewOption" + number + "_" + std::to_string(i + 1), captions[i], style));
        }
    }
    layout->addWidget(textLine(frame, "reviewAnswer" + number, core::reviewAnswerLine(item), size));
    layout->addWidget(
        textLine(frame, "reviewExplanation" + number, GBK("解释：") + item.question.explanation, size));
    return frame;
}

void ExamReviewPage::showPicture(QuestionMedia* media, const core::Question& question)
{
    if (question.pictureKind != core::PictureKind::Still) {
        media->showFor(question, {}); // the clip plays in the view
        return;
    }
    const auto known = m_pictures.find(question.picture);
    if (known != m_pictures.end()) {
        media->showFor(question, known->second);
        return;
    }
    if (!fetch)
        return;
    // Fetched off the UI thread; an item made again meanwhile (a new size) drops the answer.
    ui::runInBackground(
        media, [fetch = fetch, address = question.picture] { return fetch(address); },
        [this, media, question](std::string bytes) {
            m_pictures[question.picture] = bytes;
            media->showFor(question, bytes);
        });
}

QuestionMedia* ExamReviewPage::mediaOf(std::size_t position) const
{
    return position < m_media.size() ? m_media[position] : nullptr;
}

void ExamReviewPage::showReview(const core::ExamReview& review)
{
    for (QFrame* item : m_items)
        delete item;
    m_items.clear();
    m_stars.clear();
    m_media.clear();
    if (&review != &m_review)
        m_pictures.clear();
    m_review = review;
    headline->setCaption(core::reviewHeadline(review));
    for (std::size_t i = 0; i < review.items.size(); ++i) {
        QFrame* item = makeItem(i, review.items[i]);
        m_listLayout->insertWidget(m_listLayout->count() - 1, item); // above the closing stretch
        m_items.push_back(item);
    }
    setWrongOnly(wrongOnlyBox->isChecked());
}

void ExamReviewPage::setWrongOnly(bool wrongOnly)
{
    if (wrongOnlyBox->isChecked() != wrongOnly)
        wrongOnlyBox->setChecked(wrongOnly);
    const std::vector<std::size_t> shown = core::reviewPositions(m_review, wrongOnly);
    for (QFrame* item : m_items)
        item->hide();
    for (std::size_t position : shown)
        m_items[position]->show();
}

std::vector<QFrame*> ExamReviewPage::shownItems() const
{
    std::vector<QFrame*> shown;
    for (QFrame* item : m_items) {
        if (!item->isHidden())
            shown.push_back(item);
    }
    return shown;
}

void ExamReviewPage::setFontSize(int points)
{
    m_fontSize = points;
    if (!m_review.items.empty())
        showReview(m_review); // the texts are made again at the new size
}

void ExamReviewPage::updateStars()
{
    for (ui::Button* star : m_stars)
        star->setCaption(core::starCaption(isStarred && isStarred(std::stoi(star->tag()))));
}

} // namespace kestrova::study

#include "QuestionPanel.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPixmap>
#include <QVBoxLayout>
#include <core/PracticeFlow.h>
#include <core/Speech.h>
#include <ui/Platform.h>

namespace kestrova::study {
namespace {

constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 200;

std::string named(const std::string& panel, const char* role)
{
    return panel + role;
}

} // namespace

QuestionPanel::QuestionPanel(QWidget* parent, const std::string& name) : QWidget(parent)
{
    setObjectName(QString::fromStdString(name));
    auto* layout = new QVBoxLayout(this);

    positionLabel = new ui::Label(this, named(name, "Position").c_str(), 0, 0, 300, 20);
    layout->addWidget(positionLabel);
    questionLabel = new ui::Label(this, named(name, "Question").c_str(), 0, 0, 400, 120);
    questionLabel->setWordWrap(true);
    questionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Colours by style sheet: the program's skin styles every label, and a widget's own sheet wins.
    questionLabel->setStyleSheet(QStringLiteral("color: #0000FF;"));
    questionLabel->setMinimumHeight(110);
    questionLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(questionLabel);

    picture = new ui::PictureBox(this, named(name, "Picture").c_str(), 0, 0, kPictureWidth, kPictureHeight);
    picture->setFixedSize(kPictureWidth, kPictureHeight);
    picture->setAlignment(Qt::AlignCenter);
    picture->hide();
    mediaView =
        new ui::BrowserView(this, named(name, "MediaView").c_str(), 0, 0, kPictureWidth, kPictureHeight);
    mediaView->setFixedSize(kPictureWidth, kPictureHeight);
    mediaView->hide();
    auto* media = new QHBoxLayout;
    media->addWidget(picture);
    media->addWidget(mediaView);
    media->addStretch(1);
    layout->addLayout(media);

    // The radio buttons exclude each other inside their own box, as in the exam window's panel.
    auto* choices = new QWidget(this);
    choices->setObjectName(QString::fromStdString(named(name, "Choices")));
    auto* choiceLayout = new QVBoxLayout(choices);
    choiceLayout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        const std::string digit = std::to_string(i + 1);
        radios[i] =
            new ui::RadioButton(choices, named(name, ("Radio" + digit).c_str()).c_str(), 0, 0, 400, 24);
        radios[i]->setTag(digit);
        radios[i]->hide();
        choiceLayout->addWidget(radios[i]);
        checks[i] = new ui::CheckBox(choices, named(name, ("Check" + digit).c_str()).c_str(), 0, 0, 400, 24);
        checks[i]->setTag(digit);
        checks[i]->hide();
        choiceLayout->addWidget(checks[i]);
    }
    layout->addWidget(choices);

    auto* buttons = new QHBoxLayout;
    submitButton = new ui::Button(this, named(name, "SubmitButton").c_str(), 0, 0, 90, 32, GBK("提交答案"));
    nextButton = new ui::Button(this, named(name, "NextButton").c_str(), 0, 0, 90, 32, GBK("下一题"));
    explainButton = new ui::Button(this, named(name, "ExplainButton").c_str(), 0, 0, 90, 32, GBK("听解释"));
    for (ui::Button* button : {submitButton, nextButton, explainButton}) {
        button->setMinimumHeight(32);
        button->setDisabled(true);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);

    verdictLabel = new ui::Label(this, named(name, "Verdict").c_str(), 0, 0, 400, 24);
    layout->addWidget(verdictLabel);
    explanationLabel = new ui::Label(this, named(name, "Explanation").c_str(), 0, 0, 400, 60);
    explanationLabel->setWordWrap(true);
    explanationLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    explanationLabel->setMinimumHeight(48);
    layout->addWidget(explanationLabel);
    layout->addStretch(1);

    submitButton->onClick = [this] { submit(); };
    nextButton->onClick = [this] { next(); };
    explainButton->onClick = [this] { explain(); };
    showNothing({});
}

void QuestionPanel::start(std::vector<int> indexes, std::size_t position)
{
    if (m_loading)
        return;
    m_drill.start(std::move(indexes), position);
    if (m_drill.isEmpty()) {
        showNothing(GBK("这里还没有题目。"));
        return;
    }
    m_loading = true;
    const core::QuestionDrill::Load load = m_drill.load([this](int index) {
        return hooks.fetch && hooks.questionAddress ? hooks.fetch(hooks.questionAddress(index))
                                                    : std::string();
    });
    m_loading = false;
    show(load);
}

void QuestionPanel::next()
{
    if (m_loading || !m_drill.hasQuestion())
        return;
    m_loading = true;
    const core::QuestionDrill::Load load = m_drill.next([this](int index) {
        return hooks.fetch && hooks.questionAddress ? hooks.fetch(hooks.questionAddress(index))
                                                    : std::string();
    });
    m_loading = false;
    show(load);
}

void QuestionPanel::show(core::QuestionDrill::Load load)
{
    switch (load) {
    case core::QuestionDrill::Load::Loaded:
        showQuestion();
        return;
    case core::QuestionDrill::Load::Finished:
        ui::messageBox(core::drillFinishedMessage(), ui::kIconInformation, GBK("提示"));
        return;
    case core::QuestionDrill::Load::Failed:
        // What was on screen stays and can still be answered.
        ui::messageBox(core::questionLoadFailedMessage(), ui::kIconExclamation, GBK("提示"));
        if (!m_drill.hasQuestion())
            showNothing(core::questionLoadFailedMessage());
        return;
    }
}

void QuestionPanel::showNothing(const Text& note)
{
    positionLabel->setCaption({});
    questionLabel->setCaption(note);
    picture->hide();
    mediaView->hide();
    for (int i = 0; i < 4; ++i) {
        radios[i]->hide();
        checks[i]->hide();
    }
    uncheckChoices();
    verdictLabel->setCaption({});
    explanationLabel->setCaption({});
    for (ui::Button* button : {submitButton, nextButton, explainButton})
        button->setDisabled(true);
}

void QuestionPanel::showQuestion()
{
    const core::Question& question = m_drill.question();
    positionLabel->setCaption(core::positionText(m_drill.position() + 1, m_drill.indexes().size()) + "  (" +
                              GBK("题号") + std::to_string(m_drill.currentIndex()) + ")");
    // The option texts are on the choices below; the label carries the question alone.
    questionLabel->setCaption(question.question);
    uncheckChoices();
    const std::array<Text, 4> captions = core::choiceCaptions(question);
    const bool trueFalse = question.isTrueFalse();
    const bool several = !trueFalse && question.multiAnswer() == 1;
    for (int i = 0; i < 4; ++i) {
        radios[i]->setVisible(trueFalse ? i < 2 : !several);
        checks[i]->setVisible(several);
        radios[i]->setCaption(captions[i]);
        checks[i]->setCaption(captions[i]);
    }
    if (hooks.speak)
        hooks.speak(core::questionSpeech(question));

    switch (question.pictureKind) {
    case core::PictureKind::Still:
        mediaView->hide();
        showPicture(hooks.fetch ? hooks.fetch(question.picture) : std::string());
        break;
    case core::PictureKind::Flash:
        picture->hide();
        mediaView->show();
        mediaView->setAddress(question.picture);
        break;
    case core::PictureKind::None:
        picture->hide();
        mediaView->hide();
        break;
    }
    verdictLabel->setCaption({});
    explanationLabel->setCaption({});
    submitButton->setDisabled(false);
    nextButton->setDisabled(m_drill.position() + 1 >= m_drill.indexes().size());
    explainButton->setDisabled(true);
}

void QuestionPanel::showPicture(const std::string& bytes)
{
    QPixmap pixmap;
    if (bytes.empty() ||
        !pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()))) {
        picture->clear();
        picture->hide();
        return;
    }
    if (pixmap.width() > kPictureWidth || pixmap.height() > kPictureHeight)
        pixmap = pixmap.scaled(kPictureWidth, kPictureHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    picture->setPixmap(pixmap);
    picture->show();
}

void QuestionPanel::uncheckChoices()
{
    for (ui::CheckBox* box : checks)
        box->setChecked(false);
    for (ui::RadioButton* radio : radios) {
        radio->setAutoExclusive(false); // an exclusive radio cannot be unchecked by itself
        radio->setChecked(false);
        radio->setAutoExclusive(true);
    }
}

Text QuestionPanel::chosenDigits() const
{
    if (!m_drill.hasQuestion())
        return {};
    const core::Question& question = m_drill.question();
    if (!question.isTrueFalse() && question.multiAnswer() == 1) {
        std::array<bool, 4> ticked{};
        for (std::size_t i = 0; i < ticked.size(); ++i)
            ticked[i] = checks[i]->isChecked();
        return core::tickedDigits(ticked);
    }
    for (ui::RadioButton* radio : radios) {
        if (radio->isChecked())
            return radio->tag();
    }
    return {};
}

void QuestionPanel::choose(int choice)
{
    if (choice < 0 || choice > 3 || !m_drill.hasQuestion() || m_drill.isAnswered())
        return;
    if (checks[choice]->isVisibleTo(this))
        checks[choice]->setChecked(!checks[choice]->isChecked());
    else if (radios[choice]->isVisibleTo(this))
        radios[choice]->setChecked(true);
}

void QuestionPanel::submit()
{
    if (m_loading || !m_drill.hasQuestion() || m_drill.isAnswered())
        return;
    const core::QuestionDrill::Judged judged = m_drill.submit(chosenDigits());
    if (judged.outcome == core::Submission::Outcome::NothingChosen) {
        ui::messageBox(core::chooseAnswerMessage(), ui::kIconExclamation, GBK("提示"));
        return;
    }
    if (judged.outcome != core::Submission::Outcome::Judged)
        return;
    const core::Question& question = m_drill.question();
    verdictLabel->setStyleSheet(judged.correct ? QStringLiteral("color: #008000; font-weight: bold;")
                                               : QStringLiteral("color: #D00000; font-weight: bold;"));
    verdictLabel->setCaption(judged.verdict.line);
    explanationLabel->setCaption(GBK("解释：") + question.explanation);
    if (hooks.speak && !judged.verdict.spoken.empty())
        hooks.speak(judged.verdict.spoken);
    submitButton->setDisabled(true);
    explainButton->setDisabled(false);
    if (hooks.answered)
        hooks.answered(m_drill.currentIndex(), judged);
}

void QuestionPanel::explain()
{
    if (!m_drill.hasQuestion())
        return;
    if (hooks.speak)
        hooks.speak(core::explanationSpeech(m_drill.question().explanation));
    explainButton->setDisabled(true); // heard once for each answered question, as in the exam window
}

bool QuestionPanel::handleKey(int windowsKeyCode)
{
    const core::DrillKey key = core::drillKey(windowsKeyCode);
    switch (key.action) {
    case core::DrillKey::Action::Choose:
        choose(key.choice);
        return true;
    case core::DrillKey::Action::Submit:
        submit();
        return true;
    case core::DrillKey::Action::Next:
        next();
        return true;
    case core::DrillKey::Action::None:
        break;
    }
    return false;
}

} // namespace kestrova::study

/*
 * Shows one question at a time from a core::QuestionDrill, a list of question indexes with a
 * current position, and lets the learner answer it with radio buttons or check boxes. load asks
 * the hooks for the question's address and fetches its text and, for a still picture, the
 * picture's bytes in the background; a generation counter throws away results that a later load or
 * a reset has made stale. The result goes through the drill's goTo and then show, which puts up
 * the question, a finished message or a failure message. submit hands the chosen digits to the
 * drill and marks the options right or wrong; hooks report what was shown, answered and starred,
 * and speak the text.
 */
#include "QuestionPanel.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <core/PracticeFlow.h>
#include <core/Speech.h>
#include <core/StudyCentre.h>
#include <ui/Async.h>
#include <ui/Platform.h>

namespace kestrova::study {
namespace {

std::string named(const std::string& panel, const char* role)
{
    // Object names are the panel's name with a role appended: "drill" and "Radio1" give
    // "drillRadio1".
    return panel + role;
}

// What a load brings back from the worker: the bank's answer and the picture's bytes.
struct Fetched
{
    // Stays empty when there is no fetch hook or no address.
    std::string body;
    // Fetched only for a still picture; empty otherwise.
    std::string picture;
};

QString fontRule(int points)
{
    // For example 14 gives "font-size: 14pt;".
    return QStringLiteral("font-size: %1pt;").arg(points);
}

} // namespace

QuestionPanel::QuestionPanel(QWidget* parent, const std::string& name) : QWidget(parent)
{
    setObjectName(QString::fromStdString(name));
    // The question, its picture, choices, buttons and explanation may need more height than the
    // page has (a long explanation, a small window): they scroll rather than overlap.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QString::fromStdString(named(name, "Scroll")));
    // The content widget follows the scroll area's width, so only the height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setObjectName(QString::fromStdString(named(name, "Content")));
    scroll->setWidget(content);
    outer->addWidget(scroll);
    auto* layout = new QVBoxLayout(content);

    auto* head = new QHBoxLayout;
    positionLabel = new ui::Label(content, named(name, "Position").c_str(), 0, 0, 300, 20);
    kindLabel = new ui::Label(content, named(name, "Kind").c_str(), 0, 0, 80, 20);
    kindLabel->setStyleSheet(QStringLiteral("color: #FFFFFF; background-color: #2F5F8F; padding: 0 6px; "
                                            "font-weight: bold;"));
    kindLabel->hide();
    head->addWidget(positionLabel);
    head->addWidget(kindLabel);
    head->addStretch(1);
    layout->addLayout(head);
    questionLabel = new ui::Label(content, named(name, "Question").c_str(), 0, 0, 400, 120);
    questionLabel->setWordWrap(true);
    questionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Colours by style sheet: the program's skin styles every label, and a widget's own sheet wins.
    questionLabel->setStyleSheet(QStringLiteral("color: #0000FF;"));
    questionLabel->setMinimumHeight(110);
    questionLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(questionLabel);
    noteLabel = new ui::Label(content, named(name, "Note").c_str(), 0, 0, 400, 20);
    noteLabel->setStyleSheet(QStringLiteral("color: #806000;"));
    layout->addWidget(noteLabel);

    media = new QuestionMedia(content, name);
    picture = media->picture;
    mediaView = media->mediaView;
    layout->addWidget(media);

    // The radio buttons exclude each other inside their own box, as in the exam window's panel.
    auto* choices = new QWidget(content);
    choices->setObjectName(QString::fromStdString(named(name, "Choices")));
    auto* choiceLayout = new QVBoxLayout(choices);
    choiceLayout->setContentsMargins(0, 0, 0, 0);
    // Each choice gets both a radio button and a check box, both hidden; showQuestion decides
    // which set is visible for the question's kind.
    for (int i = 0; i < 4; ++i) {
        const std::string digit = std::to_string(i + 1);
        radios[i] =
            new ui::RadioButton(choices, named(name, ("Radio" + digit).c_str()).c_str(), 0, 0, 400, 24);
        // The tags "1" to "4" are the digits chosenDigits returns and markOptions looks for.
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
    submitButton =
        new ui::Button(content, named(name, "SubmitButton").c_str(), 0, 0, 90, 32, GBK("提交答案"));
    nextButton = new ui::Button(content, named(name, "NextButton").c_str(), 0, 0, 90, 32, GBK("下一题"));
    explainButton =
        new ui::Button(content, named(name, "ExplainButton").c_str(), 0, 0, 90, 32, GBK("听解释"));
    starButton = new ui::Button(content, named(name, "Star").c_str(), 0, 0, 90, 32, core::starCaption(false));
    for (ui::Button* button : {submitButton, nextButton, explainButton, starButton}) {
        button->setMinimumHeight(32);
        // Every button starts disabled; enableButtons and submit turn them on once there is a
        // question.
        button->setDisabled(true);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);

    verdictLabel = new ui::Label(content, named(name, "Verdict").c_str(), 0, 0, 400, 24);
    layout->addWidget(verdictLabel);
    explanationLabel = new ui::Label(content, named(name, "Explanation").c_str(), 0, 0, 400, 60);
    explanationLabel->setWordWrap(true);
    explanationLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    explanationLabel->setMinimumHeight(48);
    layout->addWidget(explanationLabel);
    layout->addStretch(1);

    submitButton->onClick = [this] { submit(); };
    nextButton->onClick = [this] { next(); };
    explainButton->onClick = [this] { explain(); };
    starButton->onClick = [this] {
        // The caption follows the state the toggle hook returns.
        if (m_drill.hasQuestion() && hooks.toggleStar)
            starButton->setCaption(core::starCaption(hooks.toggleStar(m_drill.currentIndex())));
    };
    // Starts from the empty state, then sets the font rules for the default size.
    showNothing({});
    applyStyles();
}

void QuestionPanel::start(std::vector<int> indexes, std::size_t position)
{
    m_drill.start(std::move(indexes), position);
    if (m_drill.isEmpty()) {
        // Bumping the generation makes a pending load's result be ignored when it arrives.
        ++m_generation; // a load still out is no longer wanted
        m_loading = false;
        showNothing(GBK("这里还没有题目。"));
        return;
    }
    // Loads whatever position the drill settled on after start.
    load(m_drill.position());
}

void QuestionPanel::jumpTo(std::size_t position)
{
    // Positions past the end of the list are ignored.
    if (position < m_drill.indexes().size())
        load(position);
}

void QuestionPanel::next()
{
    // Ignored while a load is out or when nothing is shown.
    if (m_loading || !m_drill.hasQuestion())
        return;
    // On the last question the finished message is shown and nothing is loaded.
    if (m_drill.position() + 1 >= m_drill.indexes().size()) {
        show(core::QuestionDrill::Load::Finished, {});
        return;
    }
    load(m_drill.position() + 1);
}

void QuestionPanel::load(std::size_t position)
{
    const int index = m_drill.indexes()[position];
    const std::string address = hooks.questionAddress ? hooks.questionAddress(index) : std::string();
    // The load is stamped: if load(3) takes generation 5 and load(4) then takes 6, the result
    // stamped 5 is dropped when it arrives.
    const int generation = ++m_generation;
    m_loading = true;
    // Submit and next stay off while the fetch runs; enableButtons or showNothing set them again
    // afterwards.
    for (ui::Button* button : {submitButton, nextButton})
        button->setDisabled(true);
    ui::runInBackground(
        this,
        [fetch = hooks.fetch, address] {
            Fetched fetched;
            if (!fetch || address.empty())
                return fetched;
            fetched.body = fetch(address);
            const std::optional<core::Question> question = core::parseQuestion(fetched.body);
            // The picture's own address is the question's picture field, fetched with the same
            // hook.
            if (question && question->pictureKind == core::PictureKind::Still)
                fetched.picture = fetch(question->picture);
            return fetched;
        },
        [this, generation, position](Fetched fetched) {
            if (generation != m_generation)
                return; // another question was asked for meanwhile
            m_loading = false;
            // goTo is given a loader that returns the body already fetched, whatever index it is
            // asked for.
            show(m_drill.goTo(position, [&fetched](int) { return fetched.body; }), fetched.picture);
        });
}

void QuestionPanel::show(core::QuestionDrill::Load load, const std::string& pictureBytes)
{
    switch (load) {
    case core::QuestionDrill::Load::Loaded:
        showQuestion(pictureBytes);
        return;
    case core::QuestionDrill::Load::Finished:
        ui::messageBox(core::drillFinishedMessage(), ui::kIconInformation, GBK("提示"));
        return;
    // The case below keeps the previous question on screen; with none there, the panel shows the
    // failure instead.
    case core::QuestionDrill::Load::Failed:
        // What was on screen stays and can still be answered.
        ui::messageBox(core::questionLoadFailedMessage(), ui::kIconExclamation, GBK("提示"));
        if (!m_drill.hasQuestion())
            showNothing(core::questionLoadFailedMessage());
        else
            enableButtons();
        return;
    }
}

void QuestionPanel::showNothing(const Text& note)
{
    // Nothing shown is nothing to answer: the list is dropped, and a load still out is not wanted.
    if (!m_drill.isEmpty())
        m_drill.start({});
    // Bumped even when the list was already empty, so a pending load never overwrites this state.
    ++m_generation;
    m_loading = false;
    m_hinting = false;
    positionLabel->setCaption({});
    kindLabel->setCaption({});
    kindLabel->hide();
    questionLabel->setCaption(note);
    media->clear();
    for (int i = 0; i < 4; ++i) {
        radios[i]->hide();
        checks[i]->hide();
    }
    uncheckChoices();
    verdictLabel->setCaption({});
    explanationLabel->setCaption({});
    noteLabel->setCaption({});
    markOptions({}, {});
    for (ui::Button* button : {submitButton, nextButton, explainButton, starButton})
        button->setDisabled(true);
    starButton->setCaption(core::starCaption(false));
}

void QuestionPanel::showHint(const Text& hint)
{
    // A hint only goes into an empty panel or replaces an earlier hint, never a question, a load
    // in progress or a note such as the empty-list one.
    if (m_drill.hasQuestion() || m_loading || (!m_hinting && !questionLabel->caption().empty()))
        return;
    showNothing(hint);
    // Set after showNothing, which clears it.
    m_hinting = true;
}

void QuestionPanel::setNote(const Text& note)
{
    noteLabel->setCaption(note);
}

void QuestionPanel::updateStar()
{
    if (m_drill.hasQuestion())
        starButton->setCaption(core::starCaption(hooks.isStarred && hooks.isStarred(m_drill.currentIndex())));
}

void QuestionPanel::setFontSize(int points)
{
    m_fontSize = points;
    applyStyles();
}

void QuestionPanel::applyStyles()
{
    // Colours and sizes by style sheet: the program's skin styles every control, and a widget's own
    // sheet wins over it.
    questionLabel->setStyleSheet(QStringLiteral("color: #0000FF; ") + fontRule(m_fontSize));
    explanationLabel->setStyleSheet(fontRule(m_fontSize));
    for (std::size_t i = 0; i < 4; ++i) {
        QString rule = fontRule(m_fontSize);
        // "right" wins over "wrong" in markOptions, so an option is only ever one colour.
        if (m_marks[i] == "right")
            rule += QStringLiteral(" color: #008000; font-weight: bold;");
        else if (m_marks[i] == "wrong")
            rule += QStringLiteral(" color: #D00000; font-weight: bold;");
        for (QWidget* option : {static_cast<QWidget*>(radios[i]), static_cast<QWidget*>(checks[i])}) {
            option->setStyleSheet(rule);
            // The mark is also stored as a property on both controls, whichever is visible.
            option->setProperty(kMarkProperty, QString::fromStdString(m_marks[i]));
        }
    }
}

// For example chosen "13" and right "1" mark the first option right, the third wrong and the
// others plain; two empty texts clear all marks.
void QuestionPanel::markOptions(const Text& chosen, const Text& right)
{
    for (std::size_t i = 0; i < 4; ++i) {
        const char digit = static_cast<char>('1' + i);
        const bool isRight = right.find(digit) != Text::npos;
        const bool isChosen = chosen.find(digit) != Text::npos;
        m_marks[i] = isRight ? "right" : isChosen ? "wrong" : "";
    }
    applyStyles();
}

void QuestionPanel::enableButtons()
{
    // Submit stays off once answered, and next is off on the last question.
    submitButton->setDisabled(m_drill.isAnswered());
    nextButton->setDisabled(m_drill.position() + 1 >= m_drill.indexes().size());
    starButton->setDisabled(false);
}

void QuestionPanel::showQuestion(const std::string& pictureBytes)
{
    const core::Question& question = m_drill.question();
    // Position is one-based: drill position 0 of 20 is passed as 1 of 20, followed by the
    // question's index.
    positionLabel->setCaption(core::positionText(m_drill.position() + 1, m_drill.indexes().size()) + "  (" +
                              GBK("题号") + std::to_string(m_drill.currentIndex()) + ")");
    // The option texts are on the choices below; the label carries the question alone.
    questionLabel->setCaption(question.question);
    uncheckChoices();
    const std::array<Text, 4> captions = core::choiceCaptions(question);
    const bool trueFalse = question.isTrueFalse();
    // multiAnswer() == 1 means check boxes; a true/false question never uses them.
    const bool several = !trueFalse && question.multiAnswer() == 1;
    for (int i = 0; i < 4; ++i) {
        // True/false shows only the first two radios; a multi-answer question shows four check
        // boxes; any other shows four radios.
        radios[i]->setVisible(trueFalse ? i < 2 : !several);
        checks[i]->setVisible(several);
        radios[i]->setCaption(captions[i]);
        checks[i]->setCaption(captions[i]);
    }
    if (hooks.speak)
        hooks.speak(core::questionSpeech(question));

    kindLabel->setCaption(several ? GBK("多选题") : Text());
    kindLabel->setVisible(several);
    media->showFor(question, pictureBytes);
    verdictLabel->setCaption({});
    explanationLabel->setCaption({});
    noteLabel->setCaption({});
    markOptions({}, {});
    enableButtons();
    // Explaining waits for an answer; submit turns this button on.
    explainButton->setDisabled(true);
    updateStar();
    // Called last, once everything for the question is on screen.
    if (hooks.shown)
        hooks.shown(m_drill.currentIndex());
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
    // Same test as in showQuestion, so the digits come from whichever set is visible.
    if (!question.isTrueFalse() && question.multiAnswer() == 1) {
        std::array<bool, 4> ticked{};
        for (std::size_t i = 0; i < ticked.size(); ++i)
            ticked[i] = checks[i]->isChecked();
        return core::tickedDigits(ticked);
    }
    for (ui::RadioButton* radio : radios) {
        // A single answer is the checked radio's tag, such as "2"; nothing checked gives an empty
        // text.
        if (radio->isChecked())
            return radio->tag();
    }
    return {};
}

void QuestionPanel::choose(int choice)
{
    // Choices 0 to 3 only, and only on a question not yet answered.
    if (choice < 0 || choice > 3 || !m_drill.hasQuestion() || m_drill.isAnswered())
        return;
    // isVisibleTo checks visibility within this panel, so the key works even while the panel
    // itself is hidden; a check box toggles, a radio is only set.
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
    // With nothing chosen the learner is told and the question stays open.
    if (judged.outcome == core::Submission::Outcome::NothingChosen) {
        ui::messageBox(core::chooseAnswerMessage(), ui::kIconExclamation, GBK("提示"));
        return;
    }
    // Any other outcome that is not a judgement changes nothing on screen.
    if (judged.outcome != core::Submission::Outcome::Judged)
        return;
    const core::Question& question = m_drill.question();
    verdictLabel->setStyleSheet(judged.correct ? QStringLiteral("color: #008000; font-weight: bold;")
                                               : QStringLiteral("color: #D00000; font-weight: bold;"));
    verdictLabel->setCaption(judged.verdict.line);
    explanationLabel->setCaption(GBK("解释：") + question.explanation);
    // The learner's choice is marked against the question's answer digits.
    markOptions(judged.chosen, question.answer);
    if (hooks.speak && !judged.verdict.spoken.empty())
        hooks.speak(judged.verdict.spoken);
    submitButton->setDisabled(true);
    explainButton->setDisabled(false);
    if (hooks.answered)
        hooks.answered(m_drill.currentIndex(), judged);
}

void QuestionPanel::submitOrNext()
{
    if (m_drill.hasQuestion() && m_drill.isAnswered())
        next();
    else
        submit();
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
        submitOrNext();
        return true;
    case core::DrillKey::Action::Next:
        next();
        return true;
    case core::DrillKey::Action::None:
        break;
    }
    // False for keys with no drill action, so the caller can handle them itself.
    return false;
}

} // namespace kestrova::study

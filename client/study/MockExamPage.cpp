#include "MockExamPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <core/AnswerCheck.h>
#include <core/StudyCentre.h>
#include <core/StudyPractice.h>
#include <ui/Async.h>
#include <ui/Drawing.h>
#include <ui/Platform.h>

namespace kestrova::study {
namespace {

constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 200;
constexpr int kCellsPerRow = 10;

} // namespace

MockExamPage::MockExamPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mockPage"));
    auto* layout = new QHBoxLayout(this);

    auto* side = new QVBoxLayout;
    startButton = new ui::Button(this, "mockStartButton", 0, 0, 140, 32, GBK("开始模拟考试"));
    startButton->setMinimumHeight(32);
    clockLabel = new ui::Label(this, "mockClock", 0, 0, 200, 24);
    clockLabel->setStyleSheet(QStringLiteral("color: #D00000; font-size: 14pt; font-weight: bold;"));
    statusLabel = new ui::Label(this, "mockStatus", 0, 0, 300, 24,
                                GBK("科目一 100 题 45 分钟，科目四 50 题 30 分钟，90 分及格。"));
    statusLabel->setWordWrap(true);
    grid = new QWidget(this);
    grid->setObjectName(QStringLiteral("mockGrid"));
    grid->setMinimumWidth(330);
    auto* legend =
        new ui::Label(this, "mockLegend", 0, 0, 300, 20, GBK("蓝：已答  白：未答  橙：已标记  粗框：当前题"));
    side->addWidget(startButton);
    side->addWidget(clockLabel);
    side->addWidget(statusLabel);
    side->addWidget(grid);
    side->addWidget(legend);
    side->addStretch(1);
    layout->addLayout(side);

    auto* main = new QVBoxLayout;
    positionLabel = new ui::Label(this, "mockPosition", 0, 0, 400, 20);
    questionLabel = new ui::Label(this, "mockQuestion", 0, 0, 400, 120);
    questionLabel->setWordWrap(true);
    questionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    questionLabel->setMinimumHeight(100);
    picture = new ui::PictureBox(this, "mockPicture", 0, 0, kPictureWidth, kPictureHeight);
    picture->setFixedSize(kPictureWidth, kPictureHeight);
    picture->setAlignment(Qt::AlignCenter);
    picture->hide();
    mediaView = new ui::BrowserView(this, "mockMediaView", 0, 0, kPictureWidth, kPictureHeight);
    mediaView->setFixedSize(kPictureWidth, kPictureHeight);
    mediaView->hide();
    auto* media = new QHBoxLayout;
    media->addWidget(picture);
    media->addWidget(mediaView);
    media->addStretch(1);
    main->addWidget(positionLabel);
    main->addWidget(questionLabel);
    main->addLayout(media);
    auto* choices = new QWidget(this);
    choices->setObjectName(QStringLiteral("mockChoices"));
    auto* choiceLayout = new QVBoxLayout(choices);
    choiceLayout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        const std::string digit = std::to_string(i + 1);
        radios[i] = new ui::RadioButton(choices, ("mockRadio" + digit).c_str(), 0, 0, 400, 24);
        radios[i]->setTag(digit);
        radios[i]->hide();
        radios[i]->onClick = [this] { chosenChanged(); };
        choiceLayout->addWidget(radios[i]);
        checks[i] = new ui::CheckBox(choices, ("mockCheck" + digit).c_str(), 0, 0, 400, 24);
        checks[i]->setTag(digit);
        checks[i]->hide();
        checks[i]->onClick = [this] { chosenChanged(); };
        choiceLayout->addWidget(checks[i]);
    }
    main->addWidget(choices);
    auto* buttons = new QHBoxLayout;
    previousButton = new ui::Button(this, "mockPreviousButton", 0, 0, 80, 32, GBK("上一题"));
    nextButton = new ui::Button(this, "mockNextButton", 0, 0, 80, 32, GBK("下一题"));
    flagButton = new ui::Button(this, "mockFlagButton", 0, 0, 80, 32, GBK("标记"));
    handInButton = new ui::Button(this, "mockHandInButton", 0, 0, 80, 32, GBK("交卷"));
    starButton = new ui::Button(this, "mockStar", 0, 0, 90, 32, core::starCaption(false));
    for (ui::Button* button : {previousButton, nextButton, flagButton, handInButton, starButton}) {
        button->setMinimumHeight(32);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    main->addLayout(buttons);
    main->addStretch(1);
    layout->addLayout(main, 1);

    clockTimer = new ui::Timer(this, "mockClockTimer");
    clockTimer->onTick = [this] { tick(); };
    startButton->onClick = [this] { start(); };
    previousButton->onClick = [this] { previous(); };
    nextButton->onClick = [this] { next(); };
    flagButton->onClick = [this] { toggleFlag(); };
    handInButton->onClick = [this] { handIn(); };
    starButton->onClick = [this] {
        if (m_exam && hooks.toggleStar)
            starButton->setCaption(core::starCaption(hooks.toggleStar(m_exam->currentIndex())));
    };
    setRunning(false);
    setFontSize(m_fontSize);
}

void MockExamPage::setRunning(bool running)
{
    for (ui::Button* button : {previousButton, nextButton, flagButton, handInButton, starButton})
        button->setDisabled(!running);
    startButton->setDisabled(running || m_preparing);
}

void MockExamPage::start()
{
    const std::shared_ptr<core::StudyClientLease> lease = hooks.lease ? hooks.lease() : nullptr;
    if (m_preparing || isRunning())
        return;
    if (!lease) {
        ui::messageBox(GBK("请先登录：模拟考试的成绩要记进学习记录。"), ui::kIconExclamation, GBK("提示"));
        return;
    }
    m_preparing = true;
    m_subject = hooks.subject ? hooks.subject() : 1;
    const std::uint32_t seed = hooks.seed ? hooks.seed() : 0;
    setRunning(false);
    statusLabel->setCaption(GBK("正在准备试卷……"));
    // The addresses are made here: the session is read on the UI thread only.
    auto addressOf = [address = hooks.questionAddress](int index) {
        return address ? address(index) : std::string();
    };
    ui::runInBackground(
        this,
        [lease, subject = m_subject, seed, fetch = hooks.fetch, addressOf] {
            Prepared prepared;
            prepared.paper = lease->with([&](core::StudyClient& c) { return c.mock(subject, seed); })
                                 .value_or(core::StudyRead<core::MockPaper>{});
            if (!prepared.paper.ok())
                return prepared;
            for (const core::MockQuestion& question : prepared.paper.value.questions) {
                const std::string body = fetch ? fetch(addressOf(question.index)) : std::string();
                std::optional<core::Question> parsed = core::parseQuestion(body);
                std::string pictureBytes;
                if (parsed && parsed->pictureKind == core::PictureKind::Still && fetch)
                    pictureBytes = fetch(parsed->picture);
                prepared.questions.push_back(std::move(parsed));
                prepared.pictures.push_back(std::move(pictureBytes));
            }
            return prepared;
        },
        [this](Prepared prepared) { begin(std::move(prepared)); });
}

void MockExamPage::begin(Prepared prepared)
{
    m_preparing = false;
    const bool complete = prepared.paper.ok() &&
                          std::all_of(prepared.questions.begin(), prepared.questions.end(),
                                      [](const std::optional<core::Question>& q) { return q.has_value(); });
    if (!complete) {
        statusLabel->setCaption(prepared.paper.status == core::StudyStatus::NotLoggedIn
                                    ? GBK("登录已失效：请重新登录后再考。")
                                    : GBK("试卷没有准备好：暂时连不上服务器，请稍后再试。"));
        setRunning(false);
        return;
    }
    m_questions = std::move(prepared.questions);
    m_pictures = std::move(prepared.pictures);
    m_exam =
        std::make_unique<core::MockExam>(std::move(prepared.paper.value), hooks.clock ? hooks.clock() : 0);
    for (std::size_t i = 0; i < m_questions.size(); ++i)
        m_exam->setRightAnswer(i, m_questions[i]->answer);
    buildGrid();
    setRunning(true);
    showCurrent();
    showClock();
    clockTimer->setPeriod(kTickMs);
}

void MockExamPage::buildGrid()
{
    delete grid->layout();
    for (QPushButton* cell : cells)
        delete cell;
    cells.clear();
    auto* layout = new QGridLayout(grid);
    layout->setSpacing(2);
    for (std::size_t i = 0; i < m_exam->size(); ++i) {
        auto* cell = new QPushButton(QString::number(i + 1), grid);
        cell->setObjectName(QStringLiteral("mockCell%1").arg(i + 1));
        cell->setFixedSize(30, 24);
        cell->setFocusPolicy(Qt::NoFocus);
        connect(cell, &QPushButton::clicked, this, [this, i] { jump(i); });
        layout->addWidget(cell, static_cast<int>(i) / kCellsPerRow, static_cast<int>(i) % kCellsPerRow);
        cells.push_back(cell);
    }
}

void MockExamPage::showCells()
{
    if (!m_exam)
        return;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const core::MockExam::Cell cell = m_exam->cell(i);
        QString style = cell.flagged    ? QStringLiteral("background: #FFB040;")
                        : cell.answered ? QStringLiteral("background: #80B0FF;")
                                        : QStringLiteral("background: #FFFFFF;");
        // No padding: a cell is narrow, and the skin's button padding clipped "100" and a bold
        // current number.
        style += cell.current ? QStringLiteral(" border: 2px solid #000000; font-weight: bold; padding: 0px;")
                              : QStringLiteral(" border: 1px solid #A0A0A0; padding: 0px;");
        cells[i]->setStyleSheet(style);
        // The state in words, for a reader of the screen and for tests.
        QStringList state;
        state << (cell.answered ? QStringLiteral("answered") : QStringLiteral("unanswered"));
        if (cell.flagged)
            state << QStringLiteral("flagged");
        if (cell.current)
            state << QStringLiteral("current");
        cells[i]->setProperty("state", state.join(' '));
    }
    statusLabel->setCaption(GBK("已答 ") + std::to_string(m_exam->size() - m_exam->unansweredCount()) +
                            " / " + std::to_string(m_exam->size()) + GBK("  标记 ") +
                            std::to_string(m_exam->flaggedCount()));
}

void MockExamPage::showCurrent()
{
    if (!m_exam)
        return;
    const std::size_t at = m_exam->current();
    const core::Question& question = *m_questions[at];
    positionLabel->setCaption(core::positionText(at + 1, m_exam->size()) + "  (" + GBK("题号") +
                              std::to_string(m_exam->currentIndex()) + ")");
    questionLabel->setCaption(question.question);
    const std::array<Text, 4> captions = core::choiceCaptions(question);
    const bool trueFalse = question.isTrueFalse();
    const bool several = !trueFalse && question.multiAnswer() == 1;
    const Text& chosen = m_exam->answerAt(at);
    m_showing = true;
    for (int i = 0; i < 4; ++i) {
        const bool on = chosen.find(static_cast<char>('1' + i)) != Text::npos;
        radios[i]->setVisible(trueFalse ? i < 2 : !several);
        checks[i]->setVisible(several);
        radios[i]->setCaption(captions[i]);
        checks[i]->setCaption(captions[i]);
        checks[i]->setChecked(on);
        radios[i]->setAutoExclusive(false);
        radios[i]->setChecked(on);
        radios[i]->setAutoExclusive(true);
    }
    m_showing = false;
    switch (question.pictureKind) {
    case core::PictureKind::Still: {
        mediaView->hide();
        QPixmap pixmap = QPixmap::fromImage(ui::decodePicture(m_pictures[at]));
        if (!pixmap.isNull()) {
            if (pixmap.width() > kPictureWidth || pixmap.height() > kPictureHeight)
                pixmap = pixmap.scaled(kPictureWidth, kPictureHeight, Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation);
            picture->setPixmap(pixmap);
            picture->show();
        } else {
            picture->hide();
        }
        break;
    }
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
    flagButton->setCaption(m_exam->isFlagged(at) ? GBK("取消标记") : GBK("标记"));
    previousButton->setDisabled(!isRunning() || at == 0);
    nextButton->setDisabled(!isRunning() || at + 1 >= m_exam->size());
    updateStar();
    showCells();
}

void MockExamPage::showClock()
{
    if (m_exam)
        clockLabel->setCaption(
            core::mockClockText(m_exam->remainingSeconds(hooks.clock ? hooks.clock() : 0)));
}

void MockExamPage::updateStar()
{
    if (m_exam)
        starButton->setCaption(core::starCaption(hooks.isStarred && hooks.isStarred(m_exam->currentIndex())));
}

void MockExamPage::chosenChanged()
{
    if (m_showing || !isRunning())
        return;
    const core::Question& question = *m_questions[m_exam->current()];
    Text digits;
    if (!question.isTrueFalse() && question.multiAnswer() == 1) {
        std::array<bool, 4> ticked{};
        for (std::size_t i = 0; i < ticked.size(); ++i)
            ticked[i] = checks[i]->isChecked();
        digits = core::tickedDigits(ticked);
    } else {
        for (ui::RadioButton* radio : radios) {
            if (radio->isChecked())
                digits = radio->tag();
        }
    }
    m_exam->answer(digits);
    showCells();
    // A one-answer question's answer is given with the choice; the boxes of a several-answer one
    // are still being ticked, so its answer counts as given when the learner moves on.
    if (question.isTrueFalse() || question.multiAnswer() != 1)
        checkAnswersGiven();
}

void MockExamPage::checkAnswersGiven()
{
    if (!isRunning() || !m_exam->takeCannotPassNotice())
        return;
    // Told once: hand in now (Yes), or go on answering (No).
    if (ui::messageBox(core::cannotPassNotice(m_exam->wrongCount(), m_exam->wrongLimit()), ui::kYesNo,
                       GBK("模拟考试")) != ui::kAnswerYes)
        return;
    m_exam->handIn(hooks.clock ? hooks.clock() : 0);
    finish();
}

void MockExamPage::choose(int choice)
{
    if (!isRunning() || choice < 0 || choice > 3)
        return;
    if (checks[choice]->isVisibleTo(this))
        checks[choice]->setChecked(!checks[choice]->isChecked());
    else if (radios[choice]->isVisibleTo(this))
        radios[choice]->setChecked(true);
    else
        return;
    chosenChanged();
}

void MockExamPage::jump(std::size_t position)
{
    if (!m_exam || position == m_exam->current() || !m_exam->jump(position))
        return;
    showCurrent();
    checkAnswersGiven();
}

void MockExamPage::next()
{
    if (!m_exam || !m_exam->next())
        return;
    showCurrent();
    checkAnswersGiven();
}

void MockExamPage::previous()
{
    if (!m_exam || !m_exam->previous())
        return;
    showCurrent();
    checkAnswersGiven();
}

void MockExamPage::toggleFlag()
{
    if (m_exam && m_exam->toggleFlag())
        showCurrent();
}

void MockExamPage::handIn()
{
    if (!isRunning())
        return;
    if (ui::messageBox(core::handInQuestion(m_exam->unansweredCount()), ui::kYesNo, GBK("交卷")) !=
        ui::kAnswerYes)
        return;
    m_exam->handIn(hooks.clock ? hooks.clock() : 0);
    finish();
}

void MockExamPage::tick()
{
    if (!isRunning())
        return;
    const core::MockExam::Tick tick = m_exam->tick(hooks.clock ? hooks.clock() : 0);
    showClock();
    if (tick == core::MockExam::Tick::Warning)
        ui::messageBox(core::fiveMinutesWarning(), ui::kIconExclamation, GBK("提示"));
    else if (tick == core::MockExam::Tick::TimeUp)
        finish();
}

void MockExamPage::finish()
{
    clockTimer->setPeriod(0);
    const core::MockResult& result = m_exam->result();
    const Text& subject = core::subjectOfNumber(m_subject);
    if (const std::shared_ptr<core::StudyClientLease> lease = hooks.lease ? hooks.lease() : nullptr) {
        lease->with([&](core::StudyClient& client) {
            // Every question of the paper: an unanswered one as a wrong answer with nothing chosen,
            // so it reaches the wrong-question book like any other wrong answer.
            for (std::size_t i = 0; i < m_exam->size(); ++i)
                client.recordPractice(m_subject, m_exam->paper().questions[i].index, m_exam->answerAt(i),
                                      core::normalDigits(m_questions[i]->answer), m_exam->isRight(i),
                                      core::StudyMode::Mock);
            return client.recordExam({subject,
                                      {static_cast<double>(result.score), result.passed},
                                      result.secondsUsed,
                                      true,
                                      true,
                                      result.answered});
        });
    }
    showClock();
    setRunning(false);
    showCurrent();
    ui::messageBox(core::mockResultText(result), ui::kIconInformation, GBK("模拟考试成绩"));
    if (hooks.review)
        hooks.review(m_exam->review(subject, m_questions));
}

bool MockExamPage::handleKey(int windowsKeyCode)
{
    const core::DrillKey key = core::drillKey(windowsKeyCode);
    switch (key.action) {
    case core::DrillKey::Action::Choose:
        choose(key.choice);
        return true;
    case core::DrillKey::Action::Submit:
    case core::DrillKey::Action::Next:
        next();
        return true;
    case core::DrillKey::Action::None:
        break;
    }
    return false;
}

void MockExamPage::setFontSize(int points)
{
    m_fontSize = points;
    const QString size = QStringLiteral("font-size: %1pt;").arg(points);
    questionLabel->setStyleSheet(QStringLiteral("color: #0000FF; ") + size);
    for (std::size_t i = 0; i < 4; ++i) {
        radios[i]->setStyleSheet(size);
        checks[i]->setStyleSheet(size);
    }
}

} // namespace kestrova::study

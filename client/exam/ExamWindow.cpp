#include "ExamWindow.h"

#include "ExamAssets.h"
#include "ExamModule.h"
#include "ResultWindow.h"

#include <QPixmap>
#include <QResizeEvent>
#include <core/AnswerCheck.h>
#include <core/ExamClock.h>
#include <core/ExamSetUp.h>
#include <core/PracticeFlow.h>
#include <core/QuestionSource.h>
#include <core/Registry.h>
#include <core/SessionState.h>
#include <core/Speech.h>
#include <net/Deployment.h>
#include <net/HttpClient.h>
#include <ui/BrowserDocument.h>
#include <ui/Platform.h>
#include <ui/PngControl.h>

namespace kestrova::exam {
namespace {

using core::session;

constexpr std::uint32_t kChatEntryBlue = 15919313;
constexpr std::uint32_t kRed = 255;
constexpr std::uint32_t kBlue = 16711680;
constexpr int kSpeechViewTop = 1000000;
constexpr int kExamTickMs = 1000;
constexpr int kStatusBarHeight = 20;

const ui::Text& hintCaption()
{
    return GBK("提示");
}

// The canvas font's size in points; a font given in pixels counts 96 pixels to the inch.
double fontPoints(const QFont& font)
{
    if (font.pointSizeF() > 0)
        return font.pointSizeF();
    return font.pixelSize() > 0 ? font.pixelSize() * 72.0 / 96.0 : 9.0;
}

void setUnchecked(ui::RadioButton* radio)
{
    // An exclusive radio cannot be unchecked by itself.
    radio->setAutoExclusive(false);
    radio->setChecked(false);
    radio->setAutoExclusive(true);
}

} // namespace

ExamWindow::ExamWindow() : Window("ExamWindow", GBK("KestrovaV1.0"), 50, 50, 981, 722)
{
    QWidget* area = client();
    titleLabel = new ui::Label(area, "透明标签3", 384, 32, 592, 80,
                               GBK("Kestrova 理论考题 真人语音\r\n网络版仿真考试题目3种学习模式"),
                               ui::Label::Kind::Transparent);
    QFont titleFont(QString::fromUtf8("楷体"));
    titleFont.setPixelSize(32);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    bannerPicture = new ui::PictureBox(area, "图片框3", 64, 20, 319, 116);

    questionCanvas = new ui::Canvas(area, "画板1", 6, 145, 430, 253);
    questionPicture = new ui::PictureBox(area, "图片框1", 6, 397, 216, 198);
    examClockTimer = new ui::Timer(questionPicture, "时钟2", 0);
    mediaPanel = new ui::PictureBox(area, "图片框5", 6, 398, 215, 96);
    mediaLabel = new ui::Label(mediaPanel, "透明标签1", -7, -7, 224, 104, {}, ui::Label::Kind::Transparent);
    mediaView = new ui::BrowserView(mediaPanel, "超文本浏览框4", -2, -93, 233, 281, "about:blank");
    mediaLabel->raise(); // over the clip, so that a click on the panel reaches it

    answerPanel = new ui::PictureBox(area, "图片框4", 220, 397, 216, 198);
    const int radioTops[4] = {71, 104, 135, 166};
    const int checkTops[4] = {79, 109, 138, 168};
    const char* radioNames[4] = {"单选框1", "单选框2", "单选框3", "单选框4"};
    const char* checkNames[4] = {"选择框1", "选择框2", "选择框3", "选择框4"};
    for (int i = 0; i < 4; ++i) {
        answerRadios[i] = new ui::RadioButton(answerPanel, radioNames[i], 7, radioTops[i], 196, 32);
        answerRadios[i]->setTag(std::to_string(i + 1));
        answerRadios[i]->hide();
        answerChecks[i] = new ui::CheckBox(answerPanel, checkNames[i], 6, checkTops[i], 203, 24);
        answerChecks[i]->setTag(std::to_string(i + 1));
        answerChecks[i]->hide();
    }
    clockCanvas = new ui::Canvas(answerPanel, "画板4", -1, -1, 163, 67);
    clockCanvas->setCanvasFont(GBK("楷体"), 56, true);
    clockCanvas->hide();
    statusCanvas = new ui::Canvas(answerPanel, "画板5", 132, -5, 83, 71);
    statusCanvas->setCanvasFont(GBK("楷体"), 14, true);
    statusCanvas->hide();
    mediaPanel->hide();

    chatCanvas = new ui::Canvas(area, "画板2", 435, 145, 533, 450);
    chatView = new ui::BrowserView(chatCanvas, "聊天超文本浏览框", -35, -20, 586, 488);
    chatEntry = new ui::MultiLineEditBox(area, "编辑框3", 435, 538, 447, 57);
    sendButton = new ui::Button(area, "按钮6", 882, 540, 86, 55, GBK("发送信息"));

    bottomGroup = new ui::GroupBox(area, "分组框2", 6, 591, 963, 73);
    randomModeRadio = new ui::RadioButton(bottomGroup, "单选框5", 11, 13, 72, 16, GBK("随机模式"));
    sequentialModeRadio = new ui::RadioButton(bottomGroup, "单选框6", 11, 30, 72, 14, GBK("顺序模式"));
    examModeRadio = new ui::RadioButton(bottomGroup, "单选框7", 11, 44, 72, 16, GBK("考试模式"));
    modeButton = new ui::Button(bottomGroup, "按钮2", 84, 15, 62, 48, GBK("选择模式"));
    submitButton = new ui::Button(bottomGroup, "按钮7", 223, 15, 62, 48, GBK("提交答案"));
    explainButton = new ui::Button(bottomGroup, "按钮10", 285, 15, 62, 48, GBK("听解释"));
    nextButton = new ui::Button(bottomGroup, "按钮11", 347, 15, 62, 48, GBK("下一题"));
    promptSoundBox =
        new ui::CheckBox(bottomGroup, "选择框7", 418, 27, 264, 24, GBK("关闭/打开提示声音(下一题生效)"));
    for (ui::Button* waiting : {submitButton, explainButton, nextButton})
        waiting->setDisabled(true);

    statusBar = new ui::StatusBar(area, "状态条1", 0, 666, 975, kStatusBarHeight, 4);
    statusBar->setPaneText(0, GBK("QQ账号："));
    statusBar->setPaneText(2, GBK("北京时间："));

    onlineCountView = new ui::BrowserView(area, "超文本浏览框2", -80, 401, 16, 16, "about:blank");
    speechView = new ui::BrowserView(area, "超文本浏览框5", -80, 136, 24, 16);
    musicView = new ui::BrowserView(area, "超文本浏览框1", -136, 88, 32, 32);
    chosenAnswerBox = new ui::EditBox(area, "编辑框2", -232, 448, 16, 16);
    clearQuestionButton = new ui::Button(area, "按钮3", -147, 436, 80, 48, GBK("清除"));
    musicBox = new ui::CheckBox(area, "选择框5", 471, 726, 118, 18, GBK("开启320K高音质DJ"));
    messagesCanvas = new ui::Canvas(area, "画板3", 459, 849, 208, 450);
    messagesView =
        new ui::BrowserView(messagesCanvas, "聊天超文本浏览框1", -30, -108, 238, 487, "about:blank");
    clearChatButton = new ui::Button(area, "按钮8", 540, 876, 56, 19, GBK("清屏"));
    clearMessagesButton = new ui::Button(area, "按钮9", 596, 876, 80, 19, GBK("上线消息清屏"));

    // The chat pages are for reading only: their views take no mouse or keyboard input. They are
    // disabled from the start, and a modest timer asserts it again in case anything enabled them.
    messagesView->setDisabled(true);
    chatView->setDisabled(true);
    chatLockTimer = new ui::Timer(this, "时钟1", kChatLockMs);
    chatLockTimer->onTick = [this] {
        messagesView->setDisabled(true);
        chatView->setDisabled(true);
    };
    captionTimer = new ui::Timer(this, "captionTimer", 0);
    captionTimer->onTick = [this] { refreshOnlineCaption(); };

    fetch = [](const std::string& url) { return net::httpFetch(url); };
    wireControls();
    onCreate = [this] { return create(); };
    onDestroy = [this] { restoreSpeech(); };
}

ExamWindow::~ExamWindow()
{
    restoreSpeech();
}

// Speech switched off lives only in this window's check box: when the window goes, the session
// gets its speech back so the next window (whose box opens checked) is heard.
void ExamWindow::restoreSpeech()
{
    if (m_speechRestored)
        return;
    m_speechRestored = true;
    if (!promptSoundBox->isChecked()) {
        ui::Text tag = promptSoundBox->tag();
        core::switchSpeech(true, session().remoteValue8, tag);
    }
}

bool ExamWindow::create()
{
    core::SessionState& state = session();
    promptSoundBox->setChecked(true); // speech on
    chatEntry->setBackgroundColour(kChatEntryBlue);
    statusBar->setPaneText(1, state.userName);
    const ui::LocalTime today = ui::platform().now();
    statusBar->setPaneText(3, core::dateText(today.year, today.month, today.day));
    ui::randomize();
    state.randomBase = ui::platform().randomInt(core::kRandomBaseLow, core::kRandomBaseHigh);
    ensureResultWindow();
    clockCanvas->setTextColour(kBlue);
    statusCanvas->setTextColour(kBlue);

    // No click while the pages below load; each spoken text brings it back.
    const core::RegistryHelper registry;
    core::setNavigationClick(registry, true);
    applyNavigationClick(registry);

    const std::optional<core::SubjectSetUp> setUp = core::subjectSetUp(state.subject);
    if (!setUp)
        return true;
    state.questionTotal = setUp->questionTotal;
    state.indexBase = setUp->indexBase;

    for (ui::Canvas* canvas : {questionCanvas, chatCanvas, messagesCanvas, clockCanvas, statusCanvas}) {
        canvas->setAutoRedraw(true);
        canvas->clear();
    }
    const std::string_view banner = exam::bannerPicture();
    ui::showPngPicture(bannerPicture, QByteArray(banner.data(), static_cast<qsizetype>(banner.size())));

    ui::BrowserDocument& document = browserDoc();
    document.attachToWindow(nullptr, onlineCountView);
    setCaption(core::creationCaption(
        ui::BrowserDocument::elementInnerText(document.getElement("OnlineUser_count_span", true))));

    state.explanation.clear();
    state.rightCount = 0;
    state.wrongCount = 0;

    onlineCountView->setAddress(core::onlineCountAddress(state.remoteValue1));
    messagesView->setAddress(core::messagesAddress(state.remoteValue1, *setUp));
    chatView->setAddress(net::deployment().wallpaperUrl);
    captionTimer->setPeriod(kCaptionRefreshMs);
    return true;
}

void ExamWindow::wireControls()
{
    randomModeRadio->onClick = [] { session().mode = core::randomMode(); };
    sequentialModeRadio->onClick = [] { session().mode = core::sequentialMode(); };
    examModeRadio->onClick = [] { session().mode = core::examMode(); };
    for (ui::RadioButton* radio : answerRadios)
        radio->onClick = [this, radio] { chosenAnswerBox->setCaption(radio->tag()); };
    modeButton->onClick = [this] { modeButtonClicked(); };
    nextButton->onClick = [this] { nextButtonClicked(); };
    submitButton->onClick = [this] { submitClicked(); };
    explainButton->onClick = [this] { explainClicked(); };
    promptSoundBox->onClick = [this] { promptSoundClicked(); };
    clearQuestionButton->onClick = [this] { clearQuestionCanvas(); };
    examClockTimer->onTick = [this] { examClockTicked(); };
    questionPicture->onLeftPress = [this] {
        questionPicture->setWidth(core::toggledPictureWidth(questionPicture->width()));
        // Enlarged, the picture lies over the answer panel; back at its size, under it again.
        if (questionPicture->width() > core::kPictureWidth)
            questionPicture->raise();
        else
            answerPanel->raise();
        fitQuestionPicture();
    };
    mediaLabel->onLeftPress = [this] {
        const core::MediaPanelSizes now{mediaPanel->width(), mediaPanel->height(), mediaView->width(),
                                        mediaView->height(), mediaLabel->width(),  mediaLabel->height()};
        const core::MediaPanelSizes next = core::toggledMediaSizes(now);
        mediaPanel->resize(next.panelWidth, next.panelHeight);
        mediaView->resize(next.viewWidth, next.viewHeight);
        mediaLabel->resize(next.labelWidth, next.labelHeight);
        if (next.panelWidth > core::MediaPanelSizes{}.panelWidth)
            mediaPanel->raise();
    };
}

// ---- the online count ----

void ExamWindow::refreshOnlineCaption()
{
    core::SessionState& state = session();
    if (m_readingCount || !core::subjectSetUp(state.subject))
        return;
    // Reading the page waits for the engine; a refresh that comes due meanwhile is skipped.
    m_readingCount = true;
    ui::BrowserDocument& document = browserDoc();
    document.attachToWindow(nullptr, onlineCountView);
    const ui::Text count =
        ui::BrowserDocument::elementInnerText(document.getElement("OnlineUser_count_span", true));
    m_readingCount = false;
    if (const std::optional<ui::Text> caption = core::onlineCaption(state.subject, count, state.randomBase))
        setCaption(*caption);
}

void ExamWindow::resizeEvent(QResizeEvent* event)
{
    Window::resizeEvent(event);
    layOutStatusBar();
}

// The status bar keeps to the bottom of the window across its width, its panes sharing it equally.
void ExamWindow::layOutStatusBar()
{
    if (!statusBar)
        return;
    statusBar->setGeometry(0, client()->height() - kStatusBarHeight, client()->width(), kStatusBarHeight);
    const int share = core::paneWidth(statusBar->width(), statusBar->paneCount());
    for (int i = 0; i < statusBar->paneCount(); ++i)
        statusBar->setPaneWidth(i, share);
}

// ---- questions ----

void ExamWindow::clearQuestionCanvas()
{
    questionCanvas->clear(2, 10, questionCanvas->width(), questionCanvas->height());
    session().questionDisplayText.clear();
}

void ExamWindow::writeWrapped(ui::Canvas& canvas, const ui::Text& text)
{
    const int perLine = core::bytesPerLine(canvas.clientWidth(), fontPoints(canvas.font()));
    for (const ui::Text& line : core::wrapLine(text, perLine))
        canvas.scrollWriteLine(line);
}

ExamWindow::LoadOutcome ExamWindow::loadQuestion()
{
    if (m_loading)
        return LoadOutcome::Failed; // one question at a time; the buttons wait for it too
    m_loading = true;
    core::SessionState& state = session();
    speechView->setAddress("about:blank"); // stops what is still being read
    ui::waitProcessing(10);

    const net::Deployment& values = net::deployment();
    core::QuestionSource::Hooks hooks;
    hooks.fetch = fetch;
    hooks.seedRandom = [] { ui::randomize(); };
    hooks.draw = [](int low, int high) { return ui::platform().randomInt(low, high); };
    const core::QuestionSource source(std::move(hooks), values.bankHostHead, values.bankHostTail);
    const core::QuestionLoad load = source.next(state);
    m_loading = false;

    if (load.status == core::QuestionLoad::Status::Failed) {
        // The previous question stays on screen and can still be answered.
        ui::messageBox(core::questionLoadFailedMessage(), ui::kIconExclamation, hintCaption());
        return LoadOutcome::Failed;
    }
    state.explanation.clear();
    state.correctAnswer.clear();
    clearQuestionCanvas();
    if (load.status == core::QuestionLoad::Status::Finished) {
        ui::messageBox(core::allQuestionsDoneMessage(), ui::kIconInformation, hintCaption());
        return LoadOutcome::Finished;
    }

    const core::Question& question = load.question;
    questionCanvas->setTextColour(kBlue);
    if (question.pictureKind == core::PictureKind::Flash) {
        mediaPanel->show();
    } else if (question.pictureKind == core::PictureKind::Still) {
        mediaPanel->hide();
        questionPicture->show();
    }

    const std::array<ui::Text, 4> captions = core::choiceCaptions(question);
    if (question.isTrueFalse()) {
        for (int i = 0; i < 4; ++i) {
            answerRadios[i]->setVisible(i < 2);
            answerRadios[i]->setCaption(captions[i]);
            answerChecks[i]->hide();
        }
    } else {
        const bool several = question.multiAnswer() == 1;
        for (int i = 0; i < 4; ++i) {
            answerRadios[i]->setVisible(!several);
            answerChecks[i]->setVisible(several);
            if (several)
                answerChecks[i]->setCaption(captions[i]);
            else
                answerRadios[i]->setCaption(captions[i]);
        }
    }
    speakText(core::questionSpeech(question));

    switch (question.pictureKind) {
    case core::PictureKind::Still:
        mediaPanel->hide();
        questionPicture->show();
        setQuestionPicture(fetch(question.picture));
        break;
    case core::PictureKind::Flash:
        mediaPanel->show();
        mediaView->setAddress(question.picture);
        setQuestionPicture({});
        break;
    case core::PictureKind::None:
        mediaPanel->hide();
        setQuestionPicture(std::string(blankPicture()));
        break;
    }

    core::storeQuestion(state, question);
    m_questionIndex = load.index;
    for (const ui::Text& line : text::splitText(state.questionDisplayText, "\r\n"))
        writeWrapped(*questionCanvas, line);
    submitButton->setDisabled(false);
    return LoadOutcome::Loaded;
}

void ExamWindow::setQuestionPicture(const std::string& bytes)
{
    m_pictureBytes = bytes;
    fitQuestionPicture();
}

// The picture at its own size when it fits the box, else scaled down to fit (enlarged with the box).
void ExamWindow::fitQuestionPicture()
{
    QPixmap picture;
    if (m_pictureBytes.empty() || !picture.loadFromData(reinterpret_cast<const uchar*>(m_pictureBytes.data()),
                                                        static_cast<uint>(m_pictureBytes.size()))) {
        questionPicture->setPictureBytes({}); // nothing shown
        return;
    }
    questionPicture->setPictureBytes(m_pictureBytes);
    const QSize box = questionPicture->size();
    const bool enlarged = questionPicture->width() > core::kPictureWidth;
    if (enlarged || picture.width() > box.width() || picture.height() > box.height())
        questionPicture->setPixmap(picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void ExamWindow::uncheckChoices()
{
    for (ui::CheckBox* box : answerChecks)
        box->setChecked(false);
    for (ui::RadioButton* radio : answerRadios)
        setUnchecked(radio);
}

void ExamWindow::restoreNormalPictureSizes()
{
    if (questionPicture->width() > core::kPictureWidth) {
        questionPicture->setWidth(core::kPictureWidth);
        answerPanel->raise();
        fitQuestionPicture();
    }
    const core::MediaPanelSizes design;
    if (mediaPanel->width() > design.panelWidth) {
        mediaPanel->resize(design.panelWidth, design.panelHeight);
        mediaView->resize(design.viewWidth, design.viewHeight);
        mediaLabel->resize(design.labelWidth, design.labelHeight);
    }
}

// ---- the practice flow ----

void ExamWindow::modeButtonClicked()
{
    if (m_loading)
        return; // a press while the question is on its way
    core::SessionState& state = session();
    restoreNormalPictureSizes();
    chosenAnswerBox->setCaption({});
    if (!randomModeRadio->isChecked() && !sequentialModeRadio->isChecked() && !examModeRadio->isChecked()) {
        ui::messageBox(core::chooseModeMessage(), ui::kIconExclamation, hintCaption());
        return;
    }
    if (randomModeRadio->isChecked() || sequentialModeRadio->isChecked()) {
        uncheckChoices();
        if (loadQuestion() == LoadOutcome::Failed)
            return;
        modeButton->setCaption(GBK("下一题"));
        nextButton->setDisabled(true);
        // The explanation belongs to an answered question: heard once each, as in an exam.
        explainButton->setDisabled(true);
        // Practice can be answered after an ended exam too (the end disables the answer panel).
        answerPanel->setDisabled(false);
        state.answeredMark.clear();
        return;
    }

    // The exam start. Its first question comes first: when it cannot be loaded nothing starts.
    if (loadQuestion() == LoadOutcome::Failed)
        return;
    modeButton->setCaption(GBK("考试中"));
    nextButton->setDisabled(false);
    answerPanel->setDisabled(false);
    for (QWidget* idle : {static_cast<QWidget*>(modeButton), static_cast<QWidget*>(randomModeRadio),
                          static_cast<QWidget*>(examModeRadio), static_cast<QWidget*>(sequentialModeRadio)})
        idle->setDisabled(true);
    clockCanvas->show();
    statusCanvas->show();
    core::beginExamRun(state);
    examClockTimer->setPeriod(kExamTickMs);
    drawClockFace(state.examMinutes, state.examSeconds);
    drawStatusBlock();
}

void ExamWindow::nextButtonClicked()
{
    if (m_loading)
        return; // a press while the question is on its way
    core::SessionState& state = session();
    restoreNormalPictureSizes();
    chosenAnswerBox->setCaption({});
    uncheckChoices();
    explainButton->setDisabled(true);
    if (!core::subjectSetUp(state.subject))
        return;
    core::ExamStepActions actions;
    actions.loadQuestion = [this] { return loadQuestion() != LoadOutcome::Failed; };
    actions.confirmSkip = [] {
        return ui::messageBox(core::unansweredQuestion(), ui::kIconExclamation | ui::kYesNo, hintCaption()) ==
               ui::kAnswerYes;
    };
    actions.endRun = [this] { showExamResult(core::allDoneOpening()); };
    actions.drawStatus = [this] { drawStatusBlock(); };
    core::nextExamQuestion(state, examModeRadio->isChecked(), actions);
}

void ExamWindow::drawStatusBlock()
{
    const core::SessionState& state = session();
    statusCanvas->setTextColour(kRed);
    statusCanvas->clear();
    const auto lines =
        core::statusBlockLines(state.questionTotal, state.questionNumber, state.wrongCount, state.rightCount);
    for (std::size_t i = 0; i < lines.size(); ++i)
        statusCanvas->writeAt(core::kStatusBlockPlaces[i].x, core::kStatusBlockPlaces[i].y, lines[i]);
}

// ---- answers ----

void ExamWindow::submitClicked()
{
    if (m_loading)
        return; // a press while the question is on its way
    core::SessionState& state = session();
    std::array<bool, 4> ticked{};
    for (std::size_t i = 0; i < ticked.size(); ++i)
        ticked[i] = answerChecks[i]->isChecked();
    // What is judged, for the learner's record.
    const ui::Text chosen =
        chosenAnswerBox->caption() + (state.multiAnswer == 1 ? core::tickedDigits(ticked) : ui::Text());
    const core::Submission submission = core::submitAnswer(state, chosenAnswerBox->caption(), ticked);
    chosenAnswerBox->setCaption(submission.answerField);
    switch (submission.outcome) {
    case core::Submission::Outcome::AlreadyAnswered:
        speakText(submission.spoken);
        return;
    case core::Submission::Outcome::NothingChosen:
        ui::messageBox(core::chooseAnswerMessage(), ui::kIconExclamation, hintCaption());
        return;
    case core::Submission::Outcome::Judged:
        break;
    }
    const core::Verdict& verdict = submission.verdict;
    if (!verdict.spoken.empty())
        speakText(verdict.spoken);
    if (!verdict.line.empty()) {
        const int x = verdict.lineAtHalfWidth ? questionCanvas->width() / 2 : core::kVerdictX;
        questionCanvas->writeAt(x, questionCanvas->height() - core::kVerdictAboveBottom, verdict.line);
    }
    if (verdict.count != core::Verdict::Count::None)
        drawStatusBlock();
    explainButton->setDisabled(false);
    submitButton->setDisabled(true);
    if (onAnswerChecked && verdict.count != core::Verdict::Count::None)
        onAnswerChecked({state.subject, state.mode, m_questionIndex, chosen, state.correctAnswer,
                         verdict.count == core::Verdict::Count::Right});
}

// ---- the exam clock and the result ----

void ExamWindow::drawClockFace(int minutes, int seconds)
{
    const core::FaceLayout layout = core::faceLayout(clockCanvas->width());
    clockCanvas->setTextColour(kRed);
    clockCanvas->clear();
    clockCanvas->writeAt(layout.minutesX, core::FaceLayout::kNumberY, minutes);
    clockCanvas->writeAt(layout.colonX, core::FaceLayout::kColonY, ":");
    clockCanvas->writeAt(layout.secondsX, core::FaceLayout::kNumberY, seconds);
}

void ExamWindow::examClockTicked()
{
    statusCanvas->setTextColour(kBlue);
    clockCanvas->setTextColour(kRed);
    const core::ClockTick tick = core::tickExamClock(session());
    drawClockFace(tick.shown.minutes, tick.shown.seconds);
    if (tick.warning)
        ui::platform().playWav(std::string(clockWarningSound()));
    if (tick.timeUp) {
        showExamResult(core::timeUpOpening());
        return;
    }
    if (tick.redrawn)
        drawClockFace(tick.redrawn->minutes, tick.redrawn->seconds);
    statusCanvas->setTextColour(kBlue);
    clockCanvas->setTextColour(kRed);
}

void ExamWindow::showExamResult(const ui::Text& opening)
{
    core::SessionState& state = session();
    examClockTimer->setPeriod(0);
    const core::ExamScore result = core::finishExamRun(state);
    ResultWindow& window = ensureResultWindow();
    window.show();
    window.activate();
    nextButton->setDisabled(true);
    submitButton->setDisabled(true);
    for (QWidget* mode : {static_cast<QWidget*>(modeButton), static_cast<QWidget*>(randomModeRadio),
                          static_cast<QWidget*>(examModeRadio), static_cast<QWidget*>(sequentialModeRadio)})
        mode->setDisabled(false);
    drawStatusBlock();
    speakText(core::resultSpeech(opening, result));
    window.showResult(result.passed, core::resultLines(state.questionTotal, state.subject, result));
    modeButton->setCaption(GBK("选择模式"));
    answerPanel->setDisabled(true);
    if (onExamEnded)
        onExamEnded({state.subject, result,
                     core::examSecondsUsed(state.examStartMinutes, state.examMinutes, state.examSeconds,
                                           opening == core::timeUpOpening())});
}

// ---- speech ----

void ExamWindow::speakText(const ui::Text& text)
{
    const core::RegistryHelper registry;
    core::setNavigationClick(registry, false);
    applyNavigationClick(registry);
    speechView->setSilent(true);
    speechView->setOffline(true);
    speechView->hide();
    speechView->setDisabled(true);
    speechView->setTop(kSpeechViewTop);
    const std::string address = core::programSpeechAddress(text);
    speechView->setAddress(address);
    if (onSpeak)
        onSpeak(text, address);
}

void ExamWindow::explainClicked()
{
    speakText(core::explanationSpeech(session().explanation));
    explainButton->setDisabled(true);
}

void ExamWindow::promptSoundClicked()
{
    ui::Text tag = promptSoundBox->tag();
    core::switchSpeech(promptSoundBox->isChecked(), session().remoteValue8, tag);
    promptSoundBox->setTag(tag);
}

} // namespace kestrova::exam

#include "ExamWindow.h"

#include "ExamAssets.h"
#include "ExamModule.h"
#include "ResultWindow.h"

#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QResizeEvent>
#include <QShortcut>
#include <QWebEnginePage>
#include <chrono>
#include <core/AnswerCheck.h>
#include <core/ExamClock.h>
#include <core/ExamSetUp.h>
#include <core/PracticeFlow.h>
#include <core/QuestionSource.h>
#include <core/Registry.h>
#include <core/SessionState.h>
#include <core/Speech.h>
#include <core/StudyPractice.h>
#include <mutex>
#include <net/Deployment.h>
#include <net/HttpClient.h>
#include <ui/Async.h>
#include <ui/Drawing.h>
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

// The program's clock for timed runs.
class SteadyClock final : public core::MonotonicClock
{
public:
    std::int64_t milliseconds() const override
    {
        using namespace std::chrono;
        return duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

// The random generator is the platform's; a worker draws from it, one at a time.
std::mutex& randomMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The count page's element, read by the page itself; its answer comes back later.
const char* const kCountScript =
    "(function(){var e=document.getElementById('OnlineUser_count_span');return e?e.innerText:'';})()";
// A count read that never answered (a page gone) does not hold the caption up longer than this.
constexpr int kCountAnswerMs = 5000;

// Where the choices may lie in the answer panel: below the clock face and the status block.
constexpr int kChoicesTop = 66;
constexpr int kChoicesLeft = 6;
constexpr int kChoicesRight = 2; // kept free at the panel's right edge
// The choices' font in pixels (the program's own size), which is also the least that reads
// comfortably: a long option is never drawn smaller.
constexpr int kChoiceFontPx = 12;
constexpr int kSmallestChoiceFontPx = 12;
// Room between the question canvas's lines, in pixels, so that they never touch.
constexpr int kQuestionLineSpacing = 4;

const char* const kRightMark = "color: #007a1f;";
const char* const kWrongMark = "color: #d01010;";

// Shortens a choice's caption, ending it in "…", until it fits height at width.
void cutCaption(QAbstractButton* choice, const std::function<int(int)>& heightFor, int width, int height)
{
    const QString whole = choice->text();
    const QString ellipsis = QString::fromUtf8("…");
    qsizetype low = 0;
    qsizetype high = whole.size();
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        choice->setText(whole.left(middle) + ellipsis);
        if (heightFor(width) <= height)
            low = middle;
        else
            high = middle - 1;
    }
    choice->setText(whole.left(low) + ellipsis);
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
    // The question and its explanation both stay reachable: what does not fit scrolls.
    questionCanvas->setScrollable(true);
    questionCanvas->setLineSpacing(kQuestionLineSpacing);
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
    // A value written by the choices only: it never takes the focus, so typed keys never reach it.
    chosenAnswerBox->setFocusPolicy(Qt::NoFocus);
    chosenAnswerBox->setReadOnly(true);
    chosenAnswerBox->setEnabled(false);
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
    m_clock = std::make_shared<SteadyClock>();
    for (ui::RadioButton* radio : answerRadios)
        radio->setCaptionWraps(true);
    for (ui::CheckBox* box : answerChecks)
        box->setCaptionWraps(true);
    wireControls();
    wireKeys();
    onCreate = [this] { return create(); };
    onDestroy = [this] {
        leaveRunningExam();
        restoreSpeech();
    };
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

    // The count view is still blank here (its page is opened below): the count text is empty.
    setCaption(core::creationCaption({}));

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
    if (!core::subjectSetUp(session().subject))
        return;
    if (!onlineCountView->hasEngineView()) {
        showCountCaption({}); // nothing loaded: no element
        return;
    }
    // One read at a time; the page answers on its own time and the caption follows then.
    if (m_countAsked && m_countAskedAt.elapsed() < kCountAnswerMs)
        return;
    m_countAsked = true;
    m_countAskedAt.start();
    QPointer<ExamWindow> self(this);
    onlineCountView->page()->runJavaScript(QString::fromLatin1(kCountScript), [self](const QVariant& count) {
        if (!self || self->isDestroyed())
            return;
        self->m_countAsked = false;
        self->showCountCaption(ui::fromQt(count.toString()));
    });
}

void ExamWindow::showCountCaption(const ui::Text& countText)
{
    const core::SessionState& state = session();
    if (const std::optional<ui::Text> caption =
            core::onlineCaption(state.subject, countText, state.randomBase))
        setCaption(*caption);
}

// A focused control that becomes disabled (a button waiting for the next question, the answer
// panel at an exam's end) hands the keyboard to the window itself rather than to the next control
// in line, the chat entry, where the learner's choice keys would become typing.
bool ExamWindow::focusNextPrevChild(bool next)
{
    QWidget* focused = QApplication::focusWidget();
    if (focused && !focused->isEnabled() && isAncestorOf(focused)) {
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    return Window::focusNextPrevChild(next);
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
    if (m_explanationScrolled || questionCanvas->contentHeight() > questionCanvas->height()) {
        // The written explanation (or a long question) made the canvas scroll: all of it goes.
        questionCanvas->clear();
        m_explanationScrolled = false;
    }
    questionCanvas->clear(2, 10, questionCanvas->width(), questionCanvas->height());
    session().questionDisplayText.clear();
}

void ExamWindow::writeWrapped(ui::Canvas& canvas, const ui::Text& text)
{
    const int perLine = core::bytesPerLine(canvas.clientWidth(), fontPoints(canvas.font()));
    for (const ui::Text& line : core::wrapLine(text, perLine))
        canvas.scrollWriteLine(line);
}

void ExamWindow::loadQuestion(std::function<void(LoadOutcome)> then)
{
    if (m_questionOut)
        return; // the buttons wait for it; nothing else asks
    core::SessionState& state = session();
    speechView->setAddress("about:blank"); // stops what is still being read
    const core::QuestionRequest request = core::questionRequest(state, m_sitting.drawn());

    const net::Deployment& values = net::deployment();
    core::QuestionSource::Hooks hooks;
    hooks.fetch = fetch;
    hooks.seedRandom = [] {
        const std::scoped_lock lock(randomMutex());
        ui::randomize();
    };
    hooks.draw = [](int low, int high) {
        const std::scoped_lock lock(randomMutex());
        return ui::platform().randomInt(low, high);
    };
    const core::QuestionSource source(std::move(hooks), values.bankHostHead, values.bankHostTail);
    holdQuestionButtons(true);
    const int run = m_runSerial;
    ui::runInBackground(
        this, [source, request] { return source.fetchNext(request); },
        [this, request, run, then = std::move(then)](core::QuestionLoad load) {
            if (run != m_runSerial) { // the exam it was meant for is over
                holdQuestionButtons(false);
                return;
            }
            showLoadedQuestion(request, std::move(load), then);
        });
}

void ExamWindow::showLoadedQuestion(const core::QuestionRequest& request, core::QuestionLoad load,
                                    const std::function<void(LoadOutcome)>& then)
{
    core::SessionState& state = session();
    core::applyQuestionLoad(state, request, load);
    auto tell = [&then](LoadOutcome outcome) {
        if (then)
            then(outcome);
    };
    if (load.status == core::QuestionLoad::Status::Failed) {
        // The previous question stays on screen and can still be answered.
        holdQuestionButtons(false);
        ui::messageBox(core::questionLoadFailedMessage(), ui::kIconExclamation, hintCaption());
        tell(LoadOutcome::Failed);
        return;
    }
    state.explanation.clear();
    state.correctAnswer.clear();
    clearQuestionCanvas();
    clearChoiceMarks();
    if (load.status == core::QuestionLoad::Status::Finished) {
        holdQuestionButtons(false);
        ui::messageBox(core::allQuestionsDoneMessage(), ui::kIconInformation, hintCaption());
        tell(LoadOutcome::Finished);
        return;
    }

    const core::Question& question = load.question;
    questionCanvas->setTextColour(kBlue);
    if (question.pictureKind == core::PictureKind::Flash) {
        mediaPanel->show();
    } else if (question.pictureKind == core::PictureKind::Still) {
        mediaPanel->hide();
        questionPicture->show();
    }

    m_answerKind = core::answerKindOf(question);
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
    layOutChoices();
    speakText(core::questionSpeech(question));

    if (question.pictureKind != core::PictureKind::Still) {
        finishQuestion(request, question, load.index, {}, then);
        return;
    }
    // The picture comes after the question and its speech, as a second request.
    mediaPanel->hide();
    questionPicture->show();
    const int run = m_runSerial;
    ui::runInBackground(
        this, [fetchPicture = fetch, address = question.picture] { return fetchPicture(address); },
        [this, request, question, index = load.index, run, then](std::string bytes) {
            if (run != m_runSerial) {
                holdQuestionButtons(false);
                return;
            }
            finishQuestion(request, question, index, bytes, then);
        });
}

void ExamWindow::finishQuestion(const core::QuestionRequest& request, const core::Question& question,
                                int index, const std::string& pictureBytes,
                                const std::function<void(LoadOutcome)>& then)
{
    switch (question.pictureKind) {
    case core::PictureKind::Still:
        setQuestionPicture(pictureBytes);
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

    core::SessionState& state = session();
    core::storeQuestion(state, question);
    m_questionIndex = index;
    if (request.mode == core::examMode())
        m_sitting.shown(index, question);
    applyQuestionFont();
    for (const ui::Text& line : text::splitText(state.questionDisplayText, "\r\n"))
        writeWrapped(*questionCanvas, line);
    // The question is read from its start, however long it is.
    questionCanvas->setViewTop(0);
    m_questionBottom = questionCanvas->writeY();
    // The verdict's place: near the bottom, or below a question that reaches further down.
    m_verdictY = std::max(questionCanvas->height() - core::kVerdictAboveBottom, m_questionBottom);
    setButtonWanted(submitButton, true);
    holdQuestionButtons(false);
    if (then)
        then(LoadOutcome::Loaded);
}

void ExamWindow::setButtonWanted(ui::Button* button, bool enabled)
{
    const std::array<ui::Button*, 3> held{modeButton, nextButton, submitButton};
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i] == button)
            m_wanted[i] = enabled;
    }
    button->setEnabled(enabled && !m_questionOut);
}

void ExamWindow::holdQuestionButtons(bool out)
{
    m_questionOut = out;
    const std::array<ui::Button*, 3> held{modeButton, nextButton, submitButton};
    for (std::size_t i = 0; i < held.size(); ++i)
        held[i]->setEnabled(m_wanted[i] && !out);
}

void ExamWindow::layOutChoices()
{
    std::vector<QAbstractButton*> shown;
    std::vector<std::function<int(int)>> heightFor;
    std::vector<QRect> design;
    const int radioTops[4] = {71, 104, 135, 166};
    const int checkTops[4] = {79, 109, 138, 168};
    for (int i = 0; i < 4; ++i) {
        ui::RadioButton* radio = answerRadios[i];
        ui::CheckBox* box = answerChecks[i];
        if (!radio->isHidden()) {
            shown.push_back(radio);
            heightFor.emplace_back([radio](int w) { return radio->captionHeightFor(w); });
            design.emplace_back(7, radioTops[i], 196, 32);
        } else if (!box->isHidden()) {
            shown.push_back(box);
            heightFor.emplace_back([box](int w) { return box->captionHeightFor(w); });
            design.emplace_back(6, checkTops[i], 203, 24);
        }
    }
    QFont font = shown.empty() ? QFont() : shown.front()->font();
    auto setFontPx = [&](int px) {
        font.setPixelSize(px);
        for (QAbstractButton* choice : shown)
            choice->setFont(font);
    };
    for (std::size_t i = 0; i < shown.size(); ++i)
        shown[i]->setToolTip(shown[i]->text());

    // Options short enough keep the design's places.
    setFontPx(kChoiceFontPx);
    bool fitDesign = true;
    for (std::size_t i = 0; i < shown.size(); ++i)
        fitDesign = fitDesign && heightFor[i](design[i].width()) <= design[i].height();
    if (fitDesign) {
        for (std::size_t i = 0; i < shown.size(); ++i)
            shown[i]->setGeometry(design[i]);
        return;
    }
    // Longer ones wrap over the free height, the choices spread apart.
    const int width = answerPanel->width() - kChoicesLeft - kChoicesRight;
    for (int px = kChoiceFontPx; px >= kSmallestChoiceFontPx; --px) {
        setFontPx(px);
        std::vector<int> heights;
        for (std::size_t i = 0; i < shown.size(); ++i)
            heights.push_back(heightFor[i](width));
        std::optional<std::vector<int>> tops =
            core::spreadChoices(heights, kChoicesTop, answerPanel->height());
        if (!tops && px > kSmallestChoiceFontPx)
            continue;
        if (!tops) {
            // Not even the smallest readable font holds them all: the longest share what is left
            // and are cut short (the question above and the tooltip have them whole).
            heights = core::shareHeights(heights, answerPanel->height() - kChoicesTop);
            for (std::size_t i = 0; i < shown.size(); ++i) {
                if (heightFor[i](width) > heights[i])
                    cutCaption(shown[i], heightFor[i], width, heights[i]);
            }
            tops = core::spreadChoices(heights, kChoicesTop, answerPanel->height());
        }
        for (std::size_t i = 0; i < shown.size(); ++i)
            shown[i]->setGeometry(kChoicesLeft, tops ? (*tops)[i] : kChoicesTop, width, heights[i]);
        return;
    }
}

void ExamWindow::clearChoiceMarks()
{
    for (ui::RadioButton* radio : answerRadios)
        radio->setStyleSheet({});
    for (ui::CheckBox* box : answerChecks)
        box->setStyleSheet({});
}

void ExamWindow::markChoices(const ui::Text& chosen, const ui::Text& right)
{
    for (int i = 0; i < 4; ++i) {
        const char digit = static_cast<char>('1' + i);
        // The kind of choice on screen: check boxes for several right options, else radio buttons.
        QWidget* choice = answerChecks[i]->isHidden() ? static_cast<QWidget*>(answerRadios[i])
                                                      : static_cast<QWidget*>(answerChecks[i]);
        if (right.find(digit) != ui::Text::npos)
            choice->setStyleSheet(QString::fromLatin1(kRightMark));
        else if (chosen.find(digit) != ui::Text::npos)
            choice->setStyleSheet(QString::fromLatin1(kWrongMark));
    }
}

// The explanation in writing just below the question, both in sight as far as the canvas allows:
// a line that would cover the verdict goes below it, and what passes the bottom makes the canvas
// scrollable while the view stays on the question.
void ExamWindow::writeExplanation()
{
    const core::SessionState& state = session();
    if (state.explanation.empty())
        return;
    const int line = questionCanvas->lineHeight();
    const int perLine = core::bytesPerLine(questionCanvas->clientWidth(), fontPoints(questionCanvas->font()));
    int y = m_questionBottom + line / 2;
    for (const ui::Text& text : core::wrapLine(GBK("解释：") + state.explanation, perLine)) {
        if (y < m_verdictY + line && y + line > m_verdictY)
            y = m_verdictY + line;
        questionCanvas->writeAt(2, y, text);
        y += line;
    }
    m_explanationScrolled = true;
}

// The question canvas is written in the question font size the learner chose in the study centre
// (A−/A+), read afresh for every question.
void ExamWindow::applyQuestionFont()
{
    QFont font = questionCanvas->font();
    font.setPointSize(core::rememberedQuestionFontSize(core::RegistryHelper()));
    questionCanvas->setCanvasFont(font);
}

void ExamWindow::setQuestionPicture(const std::string& bytes)
{
    m_pictureBytes = bytes;
    fitQuestionPicture();
}

// The picture at its own size when it fits the box, else scaled down to fit (enlarged with the box).
void ExamWindow::fitQuestionPicture()
{
    const QPixmap picture = QPixmap::fromImage(ui::decodePicture(m_pictureBytes));
    if (picture.isNull()) {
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
    if (m_questionOut)
        return; // the button waits for the question; a press queued before that is dropped
    core::SessionState& state = session();
    restoreNormalPictureSizes();
    chosenAnswerBox->setCaption({});
    if (!randomModeRadio->isChecked() && !sequentialModeRadio->isChecked() && !examModeRadio->isChecked()) {
        ui::messageBox(core::chooseModeMessage(), ui::kIconExclamation, hintCaption());
        return;
    }
    if (randomModeRadio->isChecked() || sequentialModeRadio->isChecked()) {
        uncheckChoices();
        loadQuestion([this](LoadOutcome outcome) {
            if (outcome == LoadOutcome::Failed)
                return;
            modeButton->setCaption(GBK("下一题"));
            setButtonWanted(nextButton, false);
            // The explanation belongs to an answered question: heard once each, as in an exam.
            explainButton->setDisabled(true);
            // Practice can be answered after an ended exam too (the end disables the answer panel).
            answerPanel->setDisabled(false);
            session().answeredMark.clear();
        });
        return;
    }

    // The exam start. Nothing of the practice question may show through: its explanation cannot
    // be heard, and no choice stays ticked that the answer field does not hold.
    explainButton->setDisabled(true);
    uncheckChoices();
    m_sitting.begin(state.subject, static_cast<int>(core::leadingNumber(state.questionTotal)));
    // Its first question comes first: when it cannot be loaded nothing starts.
    loadQuestion([this](LoadOutcome outcome) {
        if (outcome == LoadOutcome::Failed)
            return;
        core::SessionState& current = session();
        modeButton->setCaption(GBK("考试中"));
        setButtonWanted(nextButton, true);
        answerPanel->setDisabled(false);
        setButtonWanted(modeButton, false);
        for (QWidget* idle : {static_cast<QWidget*>(randomModeRadio), static_cast<QWidget*>(examModeRadio),
                              static_cast<QWidget*>(sequentialModeRadio)})
            idle->setDisabled(true);
        clockCanvas->show();
        statusCanvas->show();
        core::beginExamRun(current);
        m_examRunning = true;
        ++m_runSerial;
        m_ticks.start(m_clock->milliseconds());
        examClockTimer->setPeriod(kExamTickMs);
        drawClockFace(current.examMinutes, current.examSeconds);
        drawStatusBlock();
    });
}

void ExamWindow::nextButtonClicked()
{
    if (m_questionOut)
        return;
    core::SessionState& state = session();
    restoreNormalPictureSizes();
    chosenAnswerBox->setCaption({});
    uncheckChoices();
    explainButton->setDisabled(true);
    if (!core::subjectSetUp(state.subject))
        return;
    core::ExamStepActions actions;
    actions.confirmSkip = [] {
        return ui::messageBox(core::unansweredQuestion(), ui::kIconExclamation | ui::kYesNo, hintCaption()) ==
               ui::kAnswerYes;
    };
    actions.endRun = [this] { showExamResult(core::allDoneOpening()); };
    actions.drawStatus = [this] { drawStatusBlock(); };
    const core::ExamStepStart started = core::startNextExamQuestion(state, actions);
    if (started != core::ExamStepStart::LoadSkipping && started != core::ExamStepStart::LoadAnswered)
        return;
    // A skipped question counts wrong: the learner's record gets it as a wrong answer with nothing
    // chosen, once the next question is there (as the count is).
    const core::CheckedAnswer skipped{state.subject,       state.mode, m_questionIndex, {},
                                      state.correctAnswer, false};
    loadQuestion([this, started, actions, skipped](LoadOutcome outcome) {
        const bool loaded = outcome != LoadOutcome::Failed;
        if (loaded && started == core::ExamStepStart::LoadSkipping && onAnswerChecked)
            onAnswerChecked(skipped);
        core::finishNextExamQuestion(session(), started, examModeRadio->isChecked(), loaded, actions);
    });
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
    if (m_questionOut)
        return;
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
        questionCanvas->writeAt(x, m_verdictY, verdict.line);
    }
    if (verdict.count != core::Verdict::Count::None)
        drawStatusBlock();
    explainButton->setDisabled(false);
    setButtonWanted(submitButton, false);
    const bool right = verdict.count == core::Verdict::Count::Right;
    markChoices(chosen, state.correctAnswer);
    if (m_examRunning)
        m_sitting.answered(chosen, right); // the explanation waits for the review
    else
        writeExplanation();
    if (onAnswerChecked && verdict.count != core::Verdict::Count::None)
        onAnswerChecked({state.subject, state.mode, m_questionIndex, chosen, state.correctAnswer, right});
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

void ExamWindow::setClock(std::shared_ptr<const core::MonotonicClock> clock)
{
    if (clock)
        m_clock = std::move(clock);
}

// A tick of 时钟2 runs the clock's ticks owed by the time passed: one as a rule, several when the
// event came late, none when it came early.
void ExamWindow::examClockTicked()
{
    if (!m_examRunning)
        return;
    const int due = m_ticks.ticksDue(m_clock->milliseconds());
    if (due <= 0)
        return;
    statusCanvas->setTextColour(kBlue);
    clockCanvas->setTextColour(kRed);
    const core::ClockTick tick = core::tickExamClock(session(), due);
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
    m_examRunning = false;
    ++m_runSerial; // a question still on its way belongs to the ended run
    const core::ExamScore result = core::finishExamRun(state);
    m_lastScore = result;
    ResultWindow& window = ensureResultWindow();
    window.show();
    window.activate();
    setButtonWanted(nextButton, false);
    setButtonWanted(submitButton, false);
    setButtonWanted(modeButton, true);
    for (QWidget* mode : {static_cast<QWidget*>(randomModeRadio), static_cast<QWidget*>(examModeRadio),
                          static_cast<QWidget*>(sequentialModeRadio)})
        mode->setDisabled(false);
    drawStatusBlock();
    speakText(core::resultSpeech(opening, result));
    window.onReviewExam = onReviewExam;
    window.showResult(result.passed, core::resultLines(state.questionTotal, state.subject, result),
                      m_sitting.review(result));
    modeButton->setCaption(GBK("选择模式"));
    answerPanel->setDisabled(true);
    if (onExamEnded)
        onExamEnded({state.subject, result,
                     core::examSecondsUsed(state.examStartMinutes, state.examMinutes, state.examSeconds,
                                           opening == core::timeUpOpening()),
                     false, true, m_sitting.answeredCount()});
}

// The window closes in the middle of an exam: the sitting goes into the learner's record as one left
// before its end, scored by the answers given so far (the rest count as unanswered), with how many
// were answered. The answers themselves went in as they were given.
void ExamWindow::leaveRunningExam()
{
    if (!m_examRunning)
        return;
    core::SessionState& state = session();
    examClockTimer->setPeriod(0);
    m_examRunning = false;
    ++m_runSerial;
    if (onExamEnded)
        onExamEnded(
            {state.subject, core::scoreExam(state.subject, state.rightCount),
             core::examSecondsUsed(state.examStartMinutes, state.examMinutes, state.examSeconds, false),
             false, false, m_sitting.answeredCount()});
}

core::ExamReview ExamWindow::examReview() const
{
    return m_sitting.review(m_lastScore);
}

// ---- the keyboard ----

void ExamWindow::wireKeys()
{
    // Window-wide keys; a focused text entry (the chat) keeps its own keys, digits and Enter included.
    auto bind = [this](QKeySequence keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    for (int i = 0; i < 4; ++i) {
        bind(QKeySequence(Qt::Key_1 + i), [this, i] { chooseByKey(i); });
        bind(QKeySequence(Qt::Key_A + i), [this, i] { chooseByKey(i); });
    }
    bind(QKeySequence(Qt::Key_Return), [this] { enterPressed(); });
    bind(QKeySequence(Qt::Key_Enter), [this] { enterPressed(); });
    bind(QKeySequence(Qt::Key_Right), [this] { moveOnPressed(); });
}

void ExamWindow::chooseByKey(int choice)
{
    // Open for an answer: a question on screen, none on its way, this one not judged yet.
    const bool open = !m_questionOut && submitButton->isEnabled() && !answerPanel->isHidden() &&
                      answerPanel->isEnabled() && session().answeredMark.empty();
    std::array<bool, 4> ticked{};
    for (std::size_t i = 0; i < ticked.size(); ++i)
        ticked[i] = answerChecks[i]->isChecked();
    const ui::Text before =
        m_answerKind == core::AnswerKind::Several ? core::tickedDigits(ticked) : chosenAnswerBox->caption();
    const ui::Text after = core::answerAfterKey(before, choice, m_answerKind, open);
    if (after == before)
        return;
    const auto at = static_cast<std::size_t>(choice);
    if (m_answerKind == core::AnswerKind::Several)
        answerChecks[at]->click(); // ticks or unticks
    else
        answerRadios[at]->click();
}

void ExamWindow::enterPressed()
{
    if (submitButton->isEnabled())
        submitButton->click();
    else
        moveOnPressed();
}

void ExamWindow::moveOnPressed()
{
    if (nextButton->isEnabled())
        nextButton->click();
    else if (modeButton->isEnabled() && modeButton->caption() == GBK("下一题"))
        modeButton->click();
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

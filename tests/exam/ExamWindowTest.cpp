// ExamWindow and ResultWindow driven through their controls against the real stack with the
// shipped bank: the creation, practice in both modes, answer checking, a whole subject 4 exam,
// a subject 1 exam that times out, speech, the navigation click, the toggles and failures.
#include "ExamStack.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <atomic>
#include <core/AnswerCheck.h>
#include <core/ExamSetUp.h>
#include <core/QuestionSource.h>
#include <core/Registry.h>
#include <core/SessionState.h>
#include <core/Speech.h>
#include <core/StudyClient.h>
#include <core/StudyPractice.h>
#include <exam/ExamAssets.h>
#include <exam/ExamModule.h>
#include <exam/ExamWindow.h>
#include <exam/ResultWindow.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <net/Deployment.h>
#include <net/HttpClient.h>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <ui/Boundary.h>
#include <ui/BrowserView.h>
#include <ui/Drawing.h>
#include <ui/PngControl.h>
#include <ui/RecordingPlatform.h>

namespace kestrova::exam {
namespace {

namespace fs = std::filesystem;
using core::session;
using test::ExamStack;
using Text = ui::Text;

// Indexes of one kind of subject 4 question in the shipped bank.
std::vector<int> subjectFourIndexes(bool trueFalse, bool several, bool picture)
{
    std::ifstream in(fs::path(KESTROVA_SHIPPED_BANK_DIR) / "subject4.json");
    const nlohmann::json bank = nlohmann::json::parse(in);
    std::vector<int> found;
    for (const auto& q : bank["questions"]) {
        bool emptyOptions = true;
        for (const auto& option : q["options"])
            emptyOptions = emptyOptions && option.get<std::string>().empty();
        if (emptyOptions == trueFalse && (q["answer"].get<std::string>().size() > 1) == several &&
            !q["picture"].get<std::string>().empty() == picture)
            found.push_back(q["index"].get<int>());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The question the bank gives for an index, read from the stack itself (not through the front, so
// the test's own reading is not among the window's requests).
core::Question bankQuestion(int index)
{
    const auto question = core::parseQuestion(ExamStack::instance().bankAnswer(index));
    EXPECT_TRUE(question) << index;
    return question.value_or(core::Question{});
}

std::string percentDecoded(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Which face a result picture shows: the cheerful one is yellow above its eyes, the angry one red.
enum class Face
{
    Cheerful,
    Angry,
    Other,
};
Face faceOf(const QWidget* box)
{
    const ui::ImageHandle image = ui::imageForState(box, ui::kStateNormal);
    if (!image || image->pixels.width() < 128 || image->pixels.height() < 128)
        return Face::Other;
    const QImage& picture = image->pixels;
    const QColor forehead = picture.pixelColor(64, 30);
    if (forehead.red() > 200 && forehead.green() > 200 && forehead.blue() < 160)
        return Face::Cheerful;
    if (forehead.red() > 200 && forehead.green() < 170 && forehead.blue() < 170)
        return Face::Angry;
    return Face::Other;
}

// The canvas lines a question is written as.
Text canvasTextOf(const core::Question& question, int bytesPerLine)
{
    Text all;
    for (const Text& line : text::splitText(core::questionDisplayText(question), "\r\n")) {
        for (const Text& piece : core::wrapLine(line, bytesPerLine)) {
            if (!all.empty())
                all += '\n';
            all += piece;
        }
    }
    return all;
}

// A clock the test moves by hand (read from the window's thread, moved from a fetch's worker too).
class FakeClock final : public core::MonotonicClock
{
public:
    std::int64_t milliseconds() const override { return m_ms.load(); }
    void advance(std::int64_t ms) { m_ms += ms; }

private:
    std::atomic<std::int64_t> m_ms{1'000'000};
};

class ExamWindowTest : public ::testing::Test
{
protected:
    ui::RecordingPlatform platform;
    ExamStack& stack = ExamStack::instance();
    std::unique_ptr<ExamWindow> window;
    std::vector<std::pair<Text, std::string>> spoken;
    core::RegistryHelper registry;
    const std::string clickFile = (fs::path(std::getenv("XDG_DATA_HOME")) / "click.wav").string();

    void SetUp() override
    {
        core::resetSession();
        core::SessionState& state = session();
        state.userName = GBK("驾考学员");
        state.remoteValue1 = "kestrova-community";
        state.remoteValue8 = "kestrova";
        state.remoteValue9 = "kestrova";
        fs::remove(registry.file().path());
        stack.clearRequests();
        platform.randomValues = {10000}; // randomBase
    }

    void TearDown() override
    {
        window.reset();
        if (ResultWindow* result = resultWindow())
            result->hide();
        core::resetSession();
        ui::setNavigationSound({});
    }

    ExamWindow& open(const Text& subject)
    {
        session().subject = subject;
        window = std::make_unique<ExamWindow>();
        window->onSpeak = [this](const Text& text, const std::string& address) {
            spoken.emplace_back(text, address);
        };
        EXPECT_TRUE(window->open());
        return *window;
    }

    // Waits until no question is on its way (the window fetches in the background).
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->questionOut(); }, 30000));
    }
    void click(ui::Button* button)
    {
        button->click();
        settle();
    }
    void pressMode(ui::RadioButton* radio)
    {
        radio->click();
        click(window->modeButton);
    }

    // Chooses the right answer of the question on screen and submits it.
    void answerRight()
    {
        const Text correct = session().correctAnswer;
        for (const char digit : correct) {
            const int i = digit - '1';
            if (session().multiAnswer == 1)
                window->answerChecks[i]->click();
            else
                window->answerRadios[i]->click();
        }
        window->submitButton->click();
    }

    std::vector<int> bankIndexesAsked()
    {
        std::vector<int> indexes;
        const std::string prefix = "/test/2013abcd/ajax.asp?r=&index=";
        for (const std::string& target : stack.requestsTo("tiku.kestrova.test")) {
            if (target.rfind(prefix, 0) == 0)
                indexes.push_back(std::stoi(target.substr(prefix.size())));
        }
        return indexes;
    }

    std::vector<Text> canvasTexts(const ui::Canvas& canvas)
    {
        std::vector<Text> texts;
        for (const ui::CanvasText& t : canvas.drawnTexts())
            texts.push_back(t.text);
        return texts;
    }

    // The question canvas's lines hold as many bytes as its width and font size allow.
    int questionBytesPerLine()
    {
        return core::bytesPerLine(window->questionCanvas->clientWidth(),
                                  window->questionCanvas->font().pointSizeF());
    }
    // Where the question's text ends on the canvas: below its last line (the first lines drawn).
    int questionBottom(const core::Question& question)
    {
        const Text shown = canvasTextOf(question, questionBytesPerLine());
        const auto lines = static_cast<std::size_t>(std::count(shown.begin(), shown.end(), '\n') + 1);
        const auto& texts = window->questionCanvas->drawnTexts();
        EXPECT_GE(texts.size(), lines);
        return texts.size() >= lines ? texts[lines - 1].y + window->questionCanvas->lineHeight() : 0;
    }
    // The verdict line: the canvas text just before the explanation's lines.
    ui::CanvasText verdictOf(const core::Question& question)
    {
        const auto& texts = window->questionCanvas->drawnTexts();
        const auto lines = core::wrapLine(GBK("解释：") + question.explanation, questionBytesPerLine());
        EXPECT_GT(texts.size(), lines.size());
        return texts.size() > lines.size() ? texts[texts.size() - lines.size() - 1] : ui::CanvasText{};
    }
};

TEST_F(ExamWindowTest, CreationSetsUpTheSubjectTheStatusBarAndTheCountCaption)
{
    session().remoteValue1 = ExamStack::kCountingCommunity;
    ExamWindow& w = open(core::subjectFour());
    const core::SessionState& state = session();
    EXPECT_EQ(state.questionTotal, "50");
    EXPECT_EQ(state.indexBase, 1536);
    EXPECT_EQ(state.randomBase, 10000);
    EXPECT_EQ(state.rightCount + state.wrongCount, 0);
    EXPECT_TRUE(w.promptSoundBox->isChecked());
    EXPECT_EQ(w.statusBar->paneText(1), GBK("驾考学员"));
    EXPECT_EQ(w.statusBar->paneText(3), GBK("2013年8月16日"));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w.statusBar->paneWidth(i), 243) << i;
    // The banner is drawn from its own picture: blue in the plate's middle.
    const ui::ImageHandle banner = ui::imageForState(w.bannerPicture, ui::kStateNormal);
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->pixels.size(), QSize(290, 83));
    const QColor plate = banner->pixels.pixelColor(200, 10);
    EXPECT_GT(plate.blue(), 150);
    EXPECT_LT(plate.red(), 100);
    ASSERT_TRUE(resultWindow());
    EXPECT_FALSE(resultWindow()->isVisible());
    EXPECT_TRUE(w.chatView->isDisabled());
    EXPECT_TRUE(w.messagesView->isDisabled());

    // The pages load on their own; the caption follows the count page: 25 + randomBase.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w.caption() == GBK("KestrovaV1.0  科目四考试练习   【当前10025人在线】"); }, 30000))
        << text::fromGbk(w.caption());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !stack.requestsTo("www.count-25.com").empty() &&
                   !stack.requestsTo("img.kestrova.test").empty();
        },
        20000));
    const auto community = stack.requestsTo("www.count-25.com");
    EXPECT_NE(std::find(community.begin(), community.end(), "/zxrs/"), community.end());
    EXPECT_NE(std::find(community.begin(), community.end(), "/ke4/sxqk/"), community.end());
    const auto images = stack.requestsTo("img.kestrova.test");
    EXPECT_NE(std::find(images.begin(), images.end(), "/wallpaper.jpg"), images.end());

    // The bar's panes share its width whenever the window changes size.
    w.resize(1200, w.height());
    EXPECT_EQ(w.statusBar->width(), 1200);
    EXPECT_EQ(w.statusBar->paneWidth(3), 300);
}

TEST_F(ExamWindowTest, AnotherSubjectOpensTheWindowWithoutPagesOrConstants)
{
    ExamWindow& w = open(GBK("科目二"));
    EXPECT_EQ(session().questionTotal, "");
    EXPECT_EQ(w.caption(), GBK("KestrovaV1.0"));
    w.refreshOnlineCaption();
    EXPECT_EQ(w.caption(), GBK("KestrovaV1.0"));
    EXPECT_FALSE(w.onlineCountView->hasEngineView());
}

TEST_F(ExamWindowTest, WithoutAModeTheModeButtonOnlyAsksForOne)
{
    ExamWindow& w = open(core::subjectFour());
    w.chosenAnswerBox->setCaption("3");
    click(w.modeButton);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, GBK("请选择模式！"));
    EXPECT_EQ(platform.messages[0].caption, GBK("提示"));
    EXPECT_EQ(platform.messages[0].flags, ui::kIconExclamation);
    EXPECT_EQ(w.chosenAnswerBox->caption(), "");
    EXPECT_EQ(w.modeButton->caption(), GBK("选择模式"));
    EXPECT_TRUE(bankIndexesAsked().empty());
}

TEST_F(ExamWindowTest, PracticeWalksInOrderDrawsAtRandomAndTheWalkGoesOnWhereItStopped)
{
    ExamWindow& w = open(core::subjectFour());
    platform.randomValues = {1700};
    pressMode(w.sequentialModeRadio);
    EXPECT_EQ(session().mode, core::sequentialMode());
    EXPECT_EQ(w.modeButton->caption(), GBK("下一题"));
    EXPECT_TRUE(w.nextButton->isDisabled());
    EXPECT_FALSE(w.submitButton->isDisabled());
    const core::Question first = bankQuestion(1537);
    EXPECT_EQ(w.questionCanvas->drawnText(), canvasTextOf(first, questionBytesPerLine()));
    EXPECT_EQ(session().correctAnswer, first.answer);
    ASSERT_FALSE(spoken.empty());
    EXPECT_EQ(spoken.back().first, core::questionSpeech(first));

    answerRight();
    EXPECT_FALSE(w.explainButton->isDisabled());
    click(w.modeButton);
    EXPECT_TRUE(w.explainButton->isDisabled()); // the new question has no answer to explain yet
    pressMode(w.randomModeRadio);
    EXPECT_EQ(session().mode, core::randomMode());
    EXPECT_EQ(w.questionCanvas->drawnText(), canvasTextOf(bankQuestion(1700), questionBytesPerLine()));
    pressMode(w.sequentialModeRadio);
    EXPECT_EQ(bankIndexesAsked(), (std::vector<int>{1537, 1538, 1700, 1539}));
    EXPECT_EQ(session().indexBase, 1539);
    EXPECT_TRUE(platform.messages.empty());
}

TEST_F(ExamWindowTest, WhileAQuestionIsOnItsWayTheButtonsThatAskForAnotherWait)
{
    ExamWindow& w = open(core::subjectFour());
    stack.setBankDelay(std::chrono::milliseconds(500));
    w.sequentialModeRadio->click();
    w.modeButton->click();
    ASSERT_TRUE(w.questionOut());
    for (ui::Button* waiting : {w.modeButton, w.nextButton, w.submitButton})
        EXPECT_TRUE(waiting->isDisabled()) << waiting->objectName().toStdString();
    // A press queued meanwhile finds the button waiting.
    QMetaObject::invokeMethod(w.modeButton, "click", Qt::QueuedConnection);
    w.modeButton->click();
    settle();
    stack.setBankDelay({});
    QCoreApplication::processEvents();
    EXPECT_EQ(bankIndexesAsked(), std::vector<int>{1537});
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_EQ(session().indexBase, 1537);
    EXPECT_FALSE(w.modeButton->isDisabled());
    EXPECT_FALSE(w.submitButton->isDisabled());
    EXPECT_TRUE(w.nextButton->isDisabled()); // practice: the exam's button stays off
}

// The window's thread keeps working while the bank takes 2 s to answer: a timer of the window's
// thread keeps firing, and the answer still lands when it comes.
TEST_F(ExamWindowTest, TheWindowStaysResponsiveWhileTheNextQuestionIsSlow)
{
    ExamWindow& w = open(core::subjectFour());
    pressMode(w.sequentialModeRadio);
    stack.setBankDelay(std::chrono::seconds(2));
    int fired = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&fired] { ++fired; });
    beat.start(20);
    click(w.modeButton);
    beat.stop();
    stack.setBankDelay({});
    EXPECT_GE(fired, 10); // it would be 0 with the thread waiting for the answer
    EXPECT_EQ(session().indexBase, 1538);
    EXPECT_EQ(w.questionCanvas->drawnText(), canvasTextOf(bankQuestion(1538), questionBytesPerLine()));
}

TEST_F(ExamWindowTest, AWindowClosedWhileAQuestionIsOutDropsTheLateAnswer)
{
    ExamWindow& w = open(core::subjectFour());
    stack.setBankDelay(std::chrono::milliseconds(600));
    pressMode(w.sequentialModeRadio);
    w.modeButton->click();
    ASSERT_TRUE(w.questionOut());
    w.destroyWindow();
    window.release(); // destroyWindow deletes it later
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(1200); // the answer arrives after the window is gone
    stack.setBankDelay({});
    EXPECT_EQ(session().indexBase, 1537); // the late answer changed nothing
    EXPECT_TRUE(platform.messages.empty());
}

TEST_F(ExamWindowTest, TheSequentialWalkEndsAfterTheSubjectsLastQuestion)
{
    ExamWindow& w = open(core::subjectFour());
    session().indexBase = 1772;
    pressMode(w.sequentialModeRadio);
    EXPECT_EQ(bankIndexesAsked(), std::vector<int>{1773});
    for (int press = 0; press < 2; ++press) {
        click(w.modeButton);
        ASSERT_EQ(platform.messages.size(), static_cast<std::size_t>(press + 1));
        EXPECT_EQ(platform.messages.back().text, GBK("题目全部做完！"));
        EXPECT_EQ(platform.messages.back().flags, ui::kIconInformation);
    }
    EXPECT_EQ(bankIndexesAsked(), std::vector<int>{1773}); // nothing more was fetched
    EXPECT_EQ(w.questionCanvas->drawnText(), "");          // the cleared canvas stays
}

TEST_F(ExamWindowTest, AFailedLoadKeepsThePreviousQuestionAndAdvancesNothing)
{
    ExamWindow& w = open(core::subjectFour());
    pressMode(w.sequentialModeRadio);
    const Text shown = w.questionCanvas->drawnText();
    const Text answer = session().correctAnswer;
    session().remoteValue9 = ExamStack::kBankDown;
    click(w.modeButton);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, GBK("题目加载失败，请检查网络后重试！"));
    EXPECT_EQ(platform.messages[0].flags, ui::kIconExclamation);
    EXPECT_EQ(w.questionCanvas->drawnText(), shown);
    EXPECT_EQ(session().correctAnswer, answer);
    EXPECT_EQ(session().indexBase, 1537);
    EXPECT_FALSE(w.submitButton->isDisabled()); // still answerable
    answerRight();
    EXPECT_EQ(session().rightCount, 1);

    // The network is back: the walk goes on with the next index.
    session().remoteValue9 = "kestrova";
    click(w.modeButton);
    EXPECT_EQ(session().indexBase, 1538);
}

TEST_F(ExamWindowTest, AnswersAreJudgedCountedShownAndExplained)
{
    const int single = subjectFourIndexes(false, false, false).front();
    const int several = subjectFourIndexes(false, true, false).front();
    const int trueFalse = subjectFourIndexes(true, false, false).front();
    ExamWindow& w = open(core::subjectFour());
    platform.randomValues = {single, several, trueFalse};
    pressMode(w.randomModeRadio);
    const core::Question q = bankQuestion(single);
    ASSERT_EQ(q.multiAnswer(), 0);
    EXPECT_TRUE(w.answerRadios[0]->isVisible());
    EXPECT_FALSE(w.answerChecks[0]->isVisible());
    EXPECT_EQ(w.answerRadios[1]->caption(), GBK("B：") + q.options[1]);

    // Nothing chosen.
    w.submitButton->click();
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, GBK("请选择答案！"));

    // Radio buttons replace each other's digit; a wrong one is told with its letter.
    const char wrong = q.answer == "4" ? '3' : '4';
    w.answerRadios[1]->click();
    w.answerRadios[wrong - '1']->click();
    EXPECT_EQ(w.chosenAnswerBox->caption(), std::string(1, wrong));
    w.submitButton->click();
    const Text letter(1, static_cast<char>('A' + (q.answer[0] - '1')));
    const ui::CanvasText verdict = verdictOf(q);
    EXPECT_EQ(verdict.text, GBK("回答错误！正确答案应该是") + letter);
    EXPECT_EQ(verdict.x, 50);
    // Written 20 above the bottom, or below the question where it reaches further down.
    EXPECT_EQ(verdict.y, std::max(w.questionCanvas->height() - 20, questionBottom(q)));
    EXPECT_EQ(spoken.back().first, GBK("很抱歉 回答错误###正确答案应该是#") +
                                       Text(1, static_cast<char>('a' + (q.answer[0] - '1'))));
    EXPECT_EQ(session().wrongCount, 1);
    EXPECT_EQ(session().rightCount, 0);
    EXPECT_EQ(session().answeredMark, "ok");
    EXPECT_TRUE(w.submitButton->isDisabled());
    EXPECT_FALSE(w.explainButton->isDisabled());
    EXPECT_EQ(w.chosenAnswerBox->caption(), "");
    w.explainButton->click();
    EXPECT_EQ(spoken.back().first, GBK("为你解释本题##因为：") + q.explanation);
    EXPECT_TRUE(w.explainButton->isDisabled());

    // Several right options: check boxes, the letters at half the canvas width.
    click(w.modeButton);
    const core::Question s = bankQuestion(several);
    EXPECT_TRUE(w.answerChecks[0]->isVisible());
    EXPECT_FALSE(w.answerRadios[0]->isVisible());
    EXPECT_EQ(w.answerChecks[2]->caption(), GBK("C：") + s.options[2]);
    EXPECT_FALSE(w.answerChecks[0]->isChecked()); // the choices start unticked
    w.answerChecks[s.answer[0] - '1']->click();   // only the first of the right options
    w.submitButton->click();
    const ui::CanvasText letters = verdictOf(s);
    EXPECT_EQ(letters.text, GBK("回答错误！正确答案应该是") + core::writtenLetters(s.answer));
    EXPECT_EQ(letters.x, w.questionCanvas->width() / 2);
    EXPECT_EQ(session().wrongCount, 2);

    // True/false: two radio buttons with the fixed captions; right this time.
    click(w.modeButton);
    EXPECT_EQ(w.answerRadios[0]->caption(), GBK("1：正确说法"));
    EXPECT_EQ(w.answerRadios[1]->caption(), GBK("2：错误说法"));
    EXPECT_TRUE(w.answerRadios[1]->isVisible());
    EXPECT_FALSE(w.answerRadios[2]->isVisible());
    answerRight();
    EXPECT_EQ(verdictOf(bankQuestion(trueFalse)).text, GBK("回答正确！"));
    EXPECT_EQ(spoken.back().first, GBK("恭喜你 回答正确###请继续下一题"));
    EXPECT_EQ(session().rightCount, 1);
}

TEST_F(ExamWindowTest, PicturesAreFetchedOrTheBlankPictureShown)
{
    const int pictured = subjectFourIndexes(false, false, true).front();
    const int plain = subjectFourIndexes(false, false, false).front();
    ExamWindow& w = open(core::subjectFour());
    platform.randomValues = {pictured, plain};
    pressMode(w.randomModeRadio);
    const core::Question q = bankQuestion(pictured);
    ASSERT_EQ(q.pictureKind, core::PictureKind::Still);
    EXPECT_TRUE(w.questionPicture->hasPicture());
    EXPECT_FALSE(w.mediaPanel->isVisible());
    const std::string path = q.picture.substr(q.picture.find("/pictures/"));
    const auto asked = stack.requestsTo("tiku.kestrova.test");
    EXPECT_NE(std::find(asked.begin(), asked.end(), path), asked.end()) << path;
    // The spoken text of a question with a picture has no blank before option B's mark.
    EXPECT_EQ(spoken.back().first, core::questionSpeech(q));

    click(w.modeButton);
    ASSERT_TRUE(w.questionPicture->hasPicture());
    EXPECT_EQ(w.questionPicture->pixmap().size(), QSize(101, 65)); // the blank picture
}

TEST_F(ExamWindowTest, AFlashClipPlaysInTheMediaPanelAndAMissingPictureShowsNothing)
{
    session().remoteValue9 = ExamStack::kBankOfClips;
    ExamWindow& w = open(core::subjectFour());
    platform.randomValues = {1537, 1538};
    pressMode(w.randomModeRadio);
    EXPECT_TRUE(w.mediaPanel->isVisible());
    EXPECT_FALSE(w.questionPicture->hasPicture());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto asked = stack.requestsTo("tiku.clips.test");
            return std::find(asked.begin(), asked.end(), "/clips/turn.swf") != asked.end();
        },
        30000));

    click(w.modeButton);
    EXPECT_FALSE(w.mediaPanel->isVisible());
    EXPECT_TRUE(w.questionPicture->isVisible());
    EXPECT_FALSE(w.questionPicture->hasPicture()); // fetched, but nothing came
    const auto asked = stack.requestsTo("tiku.clips.test");
    EXPECT_NE(std::find(asked.begin(), asked.end(), "/gone.png"), asked.end());
}

TEST_F(ExamWindowTest, PictureTogglesGoBackToTheDesignSizes)
{
    ExamWindow& w = open(core::subjectFour());
    pressMode(w.sequentialModeRadio);
    QTest::mouseClick(w.questionPicture, Qt::LeftButton);
    EXPECT_EQ(w.questionPicture->width(), 430);
    QTest::mouseClick(w.questionPicture, Qt::LeftButton);
    EXPECT_EQ(w.questionPicture->width(), 216);

    w.mediaPanel->show();
    QTest::mouseClick(w.mediaLabel, Qt::LeftButton);
    EXPECT_EQ(w.mediaPanel->size(), QSize(430, 196));
    EXPECT_EQ(w.mediaView->size(), QSize(466, 381));
    EXPECT_EQ(w.mediaLabel->size(), QSize(448, 204));
    QTest::mouseClick(w.mediaLabel, Qt::LeftButton);
    EXPECT_EQ(w.mediaPanel->size(), QSize(215, 96));
    EXPECT_EQ(w.mediaView->size(), QSize(233, 281));

    // Enlarged, both go back to their sizes with the next question.
    QTest::mouseClick(w.questionPicture, Qt::LeftButton);
    QTest::mouseClick(w.mediaLabel, Qt::LeftButton);
    click(w.modeButton);
    EXPECT_EQ(w.questionPicture->width(), 216);
    EXPECT_EQ(w.mediaPanel->size(), QSize(215, 96));
    EXPECT_EQ(w.mediaLabel->size(), QSize(224, 104));
}

TEST_F(ExamWindowTest, AWholeSubjectFourExamAnsweredRightPasses)
{
    ExamWindow& w = open(core::subjectFour());
    for (int index = 1536; index < 1536 + 50; ++index)
        platform.randomValues.push_back(index);
    pressMode(w.examModeRadio);
    EXPECT_EQ(session().mode, core::examMode());
    EXPECT_EQ(w.modeButton->caption(), GBK("考试中"));
    for (QWidget* locked : std::initializer_list<QWidget*>{w.modeButton, w.randomModeRadio,
                                                           w.sequentialModeRadio, w.examModeRadio})
        EXPECT_TRUE(locked->isEnabled() == false) << locked->objectName().toStdString();
    EXPECT_FALSE(w.nextButton->isDisabled());
    EXPECT_TRUE(w.clockCanvas->isVisible());
    EXPECT_EQ(w.examClockTimer->period(), 1000);
    EXPECT_EQ(canvasTexts(*w.statusCanvas), (std::vector<Text>{"50/1", GBK("错题：0"), GBK("对题：0")}));
    const auto& face = w.clockCanvas->drawnTexts();
    ASSERT_EQ(face.size(), 3u);
    EXPECT_EQ((std::tuple{face[0].text, face[0].x, face[0].y}), (std::tuple{Text("29"), 2, 10}));
    EXPECT_EQ((std::tuple{face[1].text, face[1].x, face[1].y}), (std::tuple{Text(":"), 52, 4}));
    EXPECT_EQ((std::tuple{face[2].text, face[2].x, face[2].y}), (std::tuple{Text("59"), 71, 10}));
    EXPECT_EQ(face[0].colour, 255u);

    for (int k = 1; k <= 50; ++k) {
        ASSERT_EQ(session().questionNumber, k);
        answerRight();
        ASSERT_EQ(session().rightCount, k);
        ASSERT_EQ(canvasTexts(*w.statusCanvas)[2], GBK("对题：") + std::to_string(k));
        click(w.nextButton);
    }
    EXPECT_EQ(bankIndexesAsked().size(), 50u); // the last press loaded no 51st question
    ResultWindow* result = resultWindow();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isVisible());
    EXPECT_EQ(canvasTexts(*result->resultCanvas),
              (std::vector<Text>{GBK("本次考试题目数：【50道】"), GBK("本次考试科目是：【科目四】"),
                                 GBK("本次开始得分是：【100分】"), GBK("本次考试状态是：【合格】")}));
    EXPECT_EQ(result->resultCanvas->drawnTexts()[3].colour, 255u);
    EXPECT_EQ(faceOf(result->verdictPicture), Face::Cheerful);
    EXPECT_EQ(spoken.back().first, GBK("题目已做完！##你本次的考试成绩是100分！恭喜你考试##合格"));
    EXPECT_EQ(canvasTexts(*w.statusCanvas), (std::vector<Text>{"50/50", GBK("错题：0"), GBK("对题：50")}));
    EXPECT_EQ(w.examClockTimer->period(), 0);
    EXPECT_EQ(w.modeButton->caption(), GBK("选择模式"));
    EXPECT_FALSE(w.modeButton->isDisabled());
    EXPECT_FALSE(w.examModeRadio->isDisabled());
    EXPECT_TRUE(w.nextButton->isDisabled());
    EXPECT_TRUE(w.submitButton->isDisabled());
    EXPECT_TRUE(w.answerPanel->isDisabled());

    // Practice after the exam can be answered again.
    pressMode(w.sequentialModeRadio);
    EXPECT_FALSE(w.answerPanel->isDisabled());
    EXPECT_TRUE(w.answerRadios[0]->isEnabled());
}

TEST_F(ExamWindowTest, SkippingAnExamQuestionCountsItWrongUnlessTheUserSaysNo)
{
    ExamWindow& w = open(core::subjectFour());
    platform.randomValues.insert(platform.randomValues.end(), {1536, 1538, 1540});
    pressMode(w.examModeRadio);
    platform.answers = {ui::kAnswerNo};
    click(w.nextButton);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, GBK("本题还未答题！"));
    EXPECT_EQ(platform.messages[0].flags, ui::kIconExclamation | ui::kYesNo);
    EXPECT_EQ(session().questionNumber, 1);
    EXPECT_EQ(session().wrongCount, 0);
    EXPECT_EQ(bankIndexesAsked().size(), 1u);

    platform.answers = {ui::kAnswerYes};
    click(w.nextButton);
    EXPECT_EQ(session().questionNumber, 2);
    EXPECT_EQ(session().wrongCount, 1);
    EXPECT_EQ(canvasTexts(*w.statusCanvas), (std::vector<Text>{"50/2", GBK("错题：1"), GBK("对题：0")}));
    EXPECT_EQ(bankIndexesAsked(), (std::vector<int>{1536, 1538}));
}

TEST_F(ExamWindowTest, ASubjectOneExamTimesOutOnItsLastTickAndTheResultComesBackFresh)
{
    ExamWindow& w = open(core::subjectOne());
    auto clock = std::make_shared<FakeClock>();
    w.setClock(clock);
    pressMode(w.examModeRadio);
    EXPECT_EQ(canvasTexts(*w.statusCanvas)[0], "100/1");
    EXPECT_EQ(w.clockCanvas->drawnTexts()[0].text, "44");
    answerRight(); // one right answer before the clock runs out

    const std::string warning(clockWarningSound());
    int ticks = 0;
    while (w.examClockTimer->period() != 0 && ticks < 3000) {
        clock->advance(1000);
        w.examClockTimer->onTick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 2700);
    EXPECT_EQ(std::count(platform.playedSounds.begin(), platform.playedSounds.end(), warning), 10);
    EXPECT_EQ(canvasTexts(*w.clockCanvas), (std::vector<Text>{"0", ":", "0"}));
    EXPECT_EQ(spoken.back().first, GBK("考试时间已到！##你本次的考试成绩是1分！非常遗憾##考试不合格！"));
    ResultWindow* result = resultWindow();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isVisible());
    EXPECT_EQ(canvasTexts(*result->resultCanvas)[2], GBK("本次开始得分是：【1分】"));
    EXPECT_EQ(canvasTexts(*result->resultCanvas)[3], GBK("本次考试状态是：【不合格】"));
    EXPECT_EQ(faceOf(result->verdictPicture), Face::Angry);
    EXPECT_EQ(canvasTexts(*w.statusCanvas), (std::vector<Text>{"100/100", GBK("错题：0"), GBK("对题：1")}));

    // Closing only hides it; the next run's end shows it again with its own content.
    result->close();
    EXPECT_FALSE(result->isVisible());
    EXPECT_FALSE(result->isDestroyed());
    pressMode(w.examModeRadio);
    EXPECT_EQ(session().rightCount, 0);
    while (w.examClockTimer->period() != 0 && ticks < 6000) {
        clock->advance(1000);
        w.examClockTimer->onTick();
        ++ticks;
    }
    EXPECT_EQ(resultWindow(), result);
    EXPECT_TRUE(result->isVisible());
    EXPECT_EQ(canvasTexts(*result->resultCanvas)[2], GBK("本次开始得分是：【0分】"));
}

TEST_F(ExamWindowTest, SpeechReachesTheSpeechHostAndTheBoxSwitchesItOffAndOn)
{
    ExamWindow& w = open(core::subjectFour());
    pressMode(w.sequentialModeRadio);
    ASSERT_FALSE(spoken.empty());
    const std::string address = spoken.back().second;
    const std::string head = "http://tts.kestrova.test";
    ASSERT_EQ(address.rfind(
                  head + "/sockets/tts.asp?dir=zh&speed=0&B=1&ID=201308&chr=MiaHead&vc=VW%20Lily&text=", 0),
              0u);
    // The hidden view loads it: the request reaches the speech host (the engine writes the
    // unreserved characters plainly, so the two are compared decoded).
    const std::string wanted = percentDecoded(address.substr(head.size()));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const std::string& asked : stack.requestsTo("tts.kestrova.test")) {
                if (percentDecoded(asked) == wanted)
                    return true;
            }
            return false;
        },
        30000));

    EXPECT_FALSE(w.speechView->isVisible());
    EXPECT_TRUE(w.speechView->isDisabled());
    EXPECT_TRUE(w.speechView->silent());
    EXPECT_EQ(w.speechView->top(), 1000000);

    w.promptSoundBox->click(); // off
    EXPECT_FALSE(w.promptSoundBox->isChecked());
    EXPECT_EQ(session().remoteValue8, "");
    click(w.modeButton);
    EXPECT_EQ(spoken.back().second.rfind("http://tts..test/sockets/tts.asp?", 0), 0u);
    w.promptSoundBox->click(); // on again
    EXPECT_EQ(session().remoteValue8, "kestrova");
    click(w.modeButton);
    EXPECT_EQ(spoken.back().second.rfind(head + "/", 0), 0u);

    // A window closed with speech off gives the session its speech back.
    w.promptSoundBox->click();
    EXPECT_EQ(session().remoteValue8, "");
    w.destroyWindow();
    window.release(); // destroyWindow deletes it later
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(session().remoteValue8, "kestrova");
}

TEST_F(ExamWindowTest, TheNavigationClickIsMutedAtCreationAndBackWithSpeech)
{
    {
        std::ofstream click(clickFile, std::ios::binary);
        click << "RIFF-click";
    }
    ASSERT_TRUE(core::seedNavigationClick(registry, clickFile));
    ExamWindow& w = open(core::subjectFour());
    EXPECT_EQ(core::navigationClickSound(registry), clickFile + "1");
    EXPECT_EQ(ui::navigationSound(), clickFile + "1");
    // The pages of the creation load without a click.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !stack.requestsTo("www.kestrova-community.com").empty(); }, 30000));
    EXPECT_EQ(std::count(platform.playedSounds.begin(), platform.playedSounds.end(), "RIFF-click"), 0);

    pressMode(w.sequentialModeRadio); // spoken: the click is back
    EXPECT_EQ(core::navigationClickSound(registry), clickFile);
    EXPECT_EQ(ui::navigationSound(), clickFile);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::count(platform.playedSounds.begin(), platform.playedSounds.end(), "RIFF-click") > 0;
        },
        30000));
}

// The exam start shows nothing of the practice before it: the explanation cannot be heard, no
// choice stays ticked, the answer field is empty — at the press and once the question is there.
TEST_F(ExamWindowTest, TheExamStartGivesNothingAway)
{
    const int single = subjectFourIndexes(false, false, false).front();
    ExamWindow& w = open(core::subjectFour());
    platform.randomValues = {single, 1600};
    pressMode(w.randomModeRadio);
    const char wrong = session().correctAnswer == "1" ? '2' : '1';
    w.answerRadios[wrong - '1']->click();
    w.submitButton->click();
    ASSERT_FALSE(w.explainButton->isDisabled());
    w.answerRadios[wrong - '1']->click(); // ticked again after the verdict, as a learner may
    ASSERT_TRUE(w.answerRadios[wrong - '1']->isChecked());
    w.chosenAnswerBox->setCaption(std::string(1, wrong));

    w.examModeRadio->click();
    w.modeButton->click();
    auto nothingGivenAway = [&] {
        EXPECT_TRUE(w.explainButton->isDisabled());
        for (int i = 0; i < 4; ++i) {
            EXPECT_FALSE(w.answerRadios[i]->isChecked()) << i;
            EXPECT_FALSE(w.answerChecks[i]->isChecked()) << i;
        }
        EXPECT_EQ(w.chosenAnswerBox->caption(), "");
    };
    nothingGivenAway();
    settle();
    nothingGivenAway();
    EXPECT_EQ(w.modeButton->caption(), GBK("考试中"));
}

// A skipped exam question reaches the learner's record as a wrong answer with nothing chosen, and
// the review holds every question of the sitting in order.
TEST_F(ExamWindowTest, ASkippedQuestionIsRecordedWrongAndTheReviewHoldsTheSitting)
{
    ExamWindow& w = open(core::subjectFour());
    auto clock = std::make_shared<FakeClock>();
    w.setClock(clock);
    std::vector<core::CheckedAnswer> recorded;
    w.onAnswerChecked = [&recorded](const core::CheckedAnswer& answer) { recorded.push_back(answer); };
    std::vector<core::ExamReview> reviewed;
    w.onReviewExam = [&reviewed](const core::ExamReview& review) { reviewed.push_back(review); };
    // The generator repeats 1600: the sitting still never shows it twice.
    platform.randomValues = {1600, 1600, 1600, 1601, 1600, 1602};
    pressMode(w.examModeRadio);
    answerRight();       // 1600, right
    click(w.nextButton); // 1601
    platform.answers = {ui::kAnswerYes};
    click(w.nextButton); // 1601 skipped; 1602
    EXPECT_EQ(bankIndexesAsked(), (std::vector<int>{1600, 1601, 1602}));
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1].index, 1601);
    EXPECT_EQ(recorded[1].chosen, "");
    EXPECT_EQ(recorded[1].right, bankQuestion(1601).answer);
    EXPECT_FALSE(recorded[1].correct);
    EXPECT_EQ(recorded[1].practiceMode, core::examMode());

    // Time runs out on 1602, unanswered.
    for (int tick = 0; tick < 1800 && w.examClockTimer->period() != 0; ++tick) {
        clock->advance(1000);
        w.examClockTimer->onTick();
    }
    ResultWindow* result = resultWindow();
    ASSERT_TRUE(result && result->isVisible());
    const core::ExamReview review = w.examReview();
    ASSERT_EQ(review.items.size(), 3u);
    EXPECT_EQ(review.subject, core::subjectFour());
    EXPECT_EQ(review.score, 2);
    EXPECT_FALSE(review.passed);
    const std::vector<std::tuple<int, Text, bool>> items{
        {1600, bankQuestion(1600).answer, true}, {1601, "", false}, {1602, "", false}};
    for (std::size_t i = 0; i < items.size(); ++i) {
        const core::ReviewItem& item = review.items[i];
        EXPECT_EQ((std::tuple{item.index, item.chosen, item.right}), items[i]) << i;
        EXPECT_EQ(item.question.explanation, bankQuestion(item.index).explanation) << i;
        EXPECT_EQ(item.question.answer, bankQuestion(item.index).answer) << i;
    }
    // "查看错题" hands that same exam on.
    ASSERT_FALSE(result->reviewButton->isDisabled());
    result->reviewButton->click();
    ASSERT_EQ(reviewed.size(), 1u);
    EXPECT_EQ(reviewed[0].items.size(), 3u);
    EXPECT_EQ(reviewed[0].wrongCount(), 2);
    // In the exam the explanation was never written on the canvas.
    EXPECT_EQ(w.questionCanvas->drawnText().find(GBK("解释：")), Text::npos);
}

// The learner's record of one logged-in user against the stack, wired to the window as the program
// wires it; the test sends what is queued when it wants to read the record.
class RecordedExamTest : public ExamWindowTest
{
protected:
    test::TempDir queueDir;
    std::unique_ptr<core::StudyClient> client;

    void logInAndRecord(const std::string& name)
    {
        ASSERT_TRUE(stack.logIn(name));
        core::StudyClientOptions options;
        options.queueFile = queueDir.path() / "queue";
        options.accountHostUrl = net::deployment().accountHostUrl;
        options.exchange = core::studyHttpExchange(30);
        options.sendInBackground = false;
        client = std::make_unique<core::StudyClient>(std::move(options));
    }
    void wire(ExamWindow& w)
    {
        w.onAnswerChecked = [this](const core::CheckedAnswer& answer) { client->recordAnswer(answer); };
        w.onExamEnded = [this](const core::EndedExam& exam) { client->recordExam(exam); };
    }
    std::vector<int> bookIndexes()
    {
        EXPECT_EQ(client->sendPending(), core::StudyClient::SendOutcome::Sent);
        const auto book = client->book(4);
        EXPECT_TRUE(book.ok());
        std::vector<int> indexes;
        for (const core::BookEntry& entry : book.value)
            indexes.push_back(entry.index);
        std::sort(indexes.begin(), indexes.end());
        return indexes;
    }
    // Chooses a wrong answer of the question on screen and submits it.
    void answerWrong()
    {
        const char wrong = session().correctAnswer == "1" ? '2' : '1';
        if (session().multiAnswer == 1)
            window->answerChecks[wrong - '1']->click();
        else
            window->answerRadios[wrong - '1']->click();
        window->submitButton->click();
    }
};

// Two exam questions skipped with "是", the exam run to its end: both are in the wrong-question book
// the study service keeps, beside the one answered wrongly; the one answered right is not.
TEST_F(RecordedExamTest, SkippedExamQuestionsReachTheBook)
{
    logInAndRecord("skipper");
    ExamWindow& w = open(core::subjectFour());
    wire(w);
    auto clock = std::make_shared<FakeClock>();
    w.setClock(clock);
    platform.randomValues = {1600, 1601, 1602, 1603};
    pressMode(w.examModeRadio);
    platform.answers = {ui::kAnswerYes, ui::kAnswerYes};
    click(w.nextButton); // 1600 skipped
    click(w.nextButton); // 1601 skipped
    answerWrong();       // 1602
    click(w.nextButton);
    answerRight(); // 1603
    for (int tick = 0; tick < 1800 && w.examClockTimer->period() != 0; ++tick) {
        clock->advance(1000);
        w.examClockTimer->onTick();
    }
    ASSERT_EQ(bankIndexesAsked(), (std::vector<int>{1600, 1601, 1602, 1603}));
    EXPECT_EQ(bookIndexes(), (std::vector<int>{1600, 1601, 1602}));
    const auto exams = client->exams(4);
    ASSERT_TRUE(exams.ok());
    ASSERT_EQ(exams.value.size(), 1u);
    EXPECT_TRUE(exams.value[0].finished);
    EXPECT_EQ(exams.value[0].answered, 2);
    EXPECT_EQ(exams.value[0].score, 2);
}

// Closing the window in the middle of an exam (after "你确定要返回菜单栏目吗？", which the window flow
// asks) keeps the sitting: the answers given are in the record, and the exam history holds it as
// one left before its end with how many questions were answered.
TEST_F(RecordedExamTest, AnExamLeftBeforeItsEndIsRecordedUnfinished)
{
    logInAndRecord("leaver");
    ExamWindow& w = open(core::subjectFour());
    wire(w);
    auto clock = std::make_shared<FakeClock>();
    w.setClock(clock);
    platform.randomValues = {1610, 1611, 1612};
    pressMode(w.examModeRadio);
    answerWrong(); // 1610
    click(w.nextButton);
    answerRight(); // 1611
    click(w.nextButton);
    for (int second = 0; second < 90; ++second) {
        clock->advance(1000);
        w.examClockTimer->onTick();
    }
    w.onCloseRequest = [] { return true; }; // confirmed
    w.close();
    window.release(); // the window deletes itself
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(bookIndexes(), std::vector<int>{1610});
    const auto exams = client->exams(4);
    ASSERT_TRUE(exams.ok());
    ASSERT_EQ(exams.value.size(), 1u);
    EXPECT_FALSE(exams.value[0].finished);
    EXPECT_EQ(exams.value[0].answered, 2);
    EXPECT_EQ(exams.value[0].score, 2);
    EXPECT_FALSE(exams.value[0].passed);
    EXPECT_EQ(exams.value[0].seconds, 90);
    ASSERT_TRUE(client->accuracy(4).ok());
    int answered = 0;
    for (const core::TopicAccuracy& topic : client->accuracy(4).value)
        answered += topic.answered;
    EXPECT_EQ(answered, 2);
}

// A late tick catches up: the clock runs on wall time while a fetch holds the next question 3 s.
TEST_F(ExamWindowTest, TheExamClockKeepsWallTimeThroughASlowFetch)
{
    ExamWindow& w = open(core::subjectFour());
    auto clock = std::make_shared<FakeClock>();
    w.setClock(clock);
    std::atomic<bool> slow{false};
    w.fetch = [&slow, clock](const std::string& url) {
        if (slow.exchange(false)) {
            clock->advance(3000); // three seconds pass, and no tick comes meanwhile
            std::this_thread::sleep_for(std::chrono::seconds(3));
        }
        return net::httpFetch(url);
    };
    platform.randomValues = {1600, 1601};
    pressMode(w.examModeRadio);
    for (int second = 0; second < 5; ++second) {
        clock->advance(1000);
        w.examClockTimer->onTick();
    }
    EXPECT_EQ(std::pair(session().examMinutes, session().examSeconds), std::pair(29, 54));
    answerRight();
    slow = true;
    click(w.nextButton);
    clock->advance(1000);
    w.examClockTimer->onTick(); // one event for four seconds
    EXPECT_EQ(std::pair(session().examMinutes, session().examSeconds), std::pair(29, 50));
    EXPECT_EQ(canvasTexts(*w.clockCanvas), (std::vector<Text>{"29", ":", "51"})); // the face of the last tick
    w.examClockTimer->onTick(); // an extra event without time passing runs no tick
    EXPECT_EQ(session().examSeconds, 50);
}

// After a checked practice answer: the explanation in writing below the verdict, the right option
// green and a wrong choice red; the next question clears the marks.
TEST_F(ExamWindowTest, PracticeShowsTheExplanationAndMarksTheOptions)
{
    const int single = subjectFourIndexes(false, false, false).front();
    ExamWindow& w = open(core::subjectFour());
    platform.randomValues = {single, single + 1};
    pressMode(w.randomModeRadio);
    const core::Question q = bankQuestion(single);
    const int right = q.answer[0] - '1';
    const int wrong = right == 3 ? 2 : 3;
    w.answerRadios[wrong]->click();
    w.submitButton->click();
    const Text written = w.questionCanvas->drawnText();
    Text explanation;
    for (const Text& line : core::wrapLine(GBK("解释：") + q.explanation, questionBytesPerLine()))
        explanation += (explanation.empty() ? "" : "\n") + line;
    ASSERT_GE(written.size(), explanation.size());
    EXPECT_EQ(written.substr(written.size() - explanation.size()), explanation);
    EXPECT_NE(written.find(GBK("回答错误！正确答案应该是")), Text::npos);
    w.answerRadios[right]->ensurePolished();
    EXPECT_EQ(w.answerRadios[right]->palette().color(QPalette::WindowText), QColor("#007a1f"));
    EXPECT_EQ(w.answerRadios[wrong]->palette().color(QPalette::WindowText), QColor("#d01010"));
    click(w.modeButton);
    EXPECT_TRUE(w.answerRadios[right]->styleSheet().isEmpty());
    EXPECT_TRUE(w.answerRadios[wrong]->styleSheet().isEmpty());
}

// An answered practice question keeps its text in sight with the explanation below it; a long
// explanation makes the canvas scrollable (wheel and scroll bar) instead of pushing the question out.
TEST_F(ExamWindowTest, TheQuestionStaysInSightWithItsExplanationAndTheCanvasScrolls)
{
    // The single-choice question with the longest explanation of subject 4.
    int longest = 0;
    std::size_t most = 0;
    for (const int index : subjectFourIndexes(false, false, false)) {
        const std::size_t size = bankQuestion(index).explanation.size();
        if (size > most) {
            most = size;
            longest = index;
        }
    }
    ExamWindow& w = open(core::subjectFour());
    platform.randomValues = {longest};
    pressMode(w.randomModeRadio);
    const core::Question q = bankQuestion(longest);
    ui::Canvas& canvas = *w.questionCanvas;
    const int bottom = questionBottom(q);
    answerRight();

    const Text shown = canvasTextOf(q, questionBytesPerLine());
    const auto questionLines = static_cast<std::size_t>(std::count(shown.begin(), shown.end(), '\n') + 1);
    const auto& texts = canvas.drawnTexts();
    const auto explanation = core::wrapLine(GBK("解释：") + q.explanation, questionBytesPerLine());
    ASSERT_EQ(texts.size(), questionLines + 1 + explanation.size());
    const int ink = QFontMetrics(canvas.font()).height();
    const auto inSight = [&canvas, ink](const ui::CanvasText& t) {
        return t.y >= canvas.viewTop() && t.y + ink <= canvas.viewTop() + canvas.height();
    };
    // The question whole, then the explanation's first line just below it, the verdict apart.
    for (std::size_t i = 0; i < questionLines; ++i)
        EXPECT_TRUE(inSight(texts[i])) << i << " " << texts[i].y;
    const ui::CanvasText& first = texts[questionLines + 1];
    EXPECT_EQ(first.text, explanation.front());
    EXPECT_GE(first.y, bottom);
    EXPECT_TRUE(inSight(first)) << first.y;
    // Lines never touch or cover each other.
    std::vector<int> tops;
    for (const ui::CanvasText& t : texts)
        tops.push_back(t.y);
    std::sort(tops.begin(), tops.end());
    for (std::size_t i = 1; i < tops.size(); ++i)
        EXPECT_GE(tops[i] - tops[i - 1], ink + 2) << i;

    // The rest is reached by the wheel and the scroll bar, and the question is back at the top.
    ASSERT_GT(canvas.contentHeight(), canvas.height());
    ASSERT_TRUE(canvas.scrollBar());
    EXPECT_TRUE(canvas.scrollBar()->isVisible());
    auto wheel = [&canvas](int notches) {
        QWheelEvent event(QPointF(100, 100), canvas.mapToGlobal(QPointF(100, 100)), {}, {0, 120 * notches},
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&canvas, &event);
    };
    for (int turn = 0; turn < 20; ++turn)
        wheel(-1);
    EXPECT_EQ(canvas.viewTop(), canvas.contentHeight() - canvas.height());
    EXPECT_TRUE(inSight(texts.back()));
    EXPECT_EQ(canvas.scrollBar()->value(), canvas.viewTop());
    wheel(1);
    EXPECT_LT(canvas.viewTop(), canvas.contentHeight() - canvas.height());
    canvas.scrollBar()->setValue(0);
    EXPECT_EQ(canvas.viewTop(), 0);
    for (std::size_t i = 0; i < questionLines; ++i)
        EXPECT_TRUE(inSight(texts[i])) << i;

    // The next question starts on a fresh canvas, at the top, without a scroll bar.
    platform.randomValues = {subjectFourIndexes(true, false, false).front()};
    click(w.modeButton);
    EXPECT_EQ(canvas.viewTop(), 0);
    EXPECT_EQ(canvas.contentHeight(), canvas.height());
    EXPECT_FALSE(canvas.scrollBar()->isVisible());
}

// The exam window's text is large enough and stands out from its background: the options at 12
// pixels or more, the question canvas in the question font the study centre keeps (A−/A+), every
// canvas's ink at 4.5:1 or more against its background.
TEST_F(ExamWindowTest, TheTextIsLargeEnoughAndStandsOut)
{
    const core::SettingsFile settings;
    ASSERT_TRUE(core::rememberQuestionFontSize(core::RegistryHelper(settings), 16));
    ExamWindow& w = open(core::subjectFour());
    const int single = subjectFourIndexes(false, false, false).front();
    platform.randomValues = {single};
    pressMode(w.randomModeRadio);
    EXPECT_EQ(w.questionCanvas->font().pointSize(), 16);
    EXPECT_EQ(w.questionCanvas->drawnText(), canvasTextOf(bankQuestion(single), questionBytesPerLine()));
    for (const ui::RadioButton* radio : w.answerRadios)
        EXPECT_GE(radio->font().pixelSize(), 12);
    answerRight();
    // The exam's status block is drawn red on white: its ink reads.
    w.examModeRadio->click();
    platform.randomValues = {1600};
    click(w.modeButton);
    for (const ui::Canvas* canvas : {w.questionCanvas, w.statusCanvas, w.clockCanvas}) {
        std::map<QRgb, int> inks;
        const QImage& image = canvas->image();
        const QRgb background = image.pixel(0, 0);
        for (int y = 0; y < std::min(image.height(), canvas->height()); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != background)
                    ++inks[image.pixel(x, y)];
        ASSERT_FALSE(inks.empty()) << canvas->objectName().toStdString();
        // The ink most used is the text's own colour (edges of glyphs may be lighter).
        const auto colour =
            std::max_element(inks.begin(), inks.end(), [](auto a, auto b) { return a.second < b.second; });
        const auto value = [](QRgb rgb) {
            return static_cast<std::uint32_t>(qRed(rgb) | qGreen(rgb) << 8 | qBlue(rgb) << 16);
        };
        EXPECT_GE(ui::contrastRatio(value(colour->first), value(background)), 4.5)
            << canvas->objectName().toStdString() << " " << std::hex << colour->first;
    }
    fs::remove(settings.path());
}

// Keys: a digit or letter chooses (toggles a check box), Enter submits and then moves on, Right
// moves on; a focused chat entry keeps its own keys.
TEST_F(ExamWindowTest, TheKeyboardChoosesSubmitsAndMovesOn)
{
    const int single = subjectFourIndexes(false, false, false).front();
    const int several = subjectFourIndexes(false, true, false).front();
    ExamWindow& w = open(core::subjectFour());
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    platform.randomValues = {single, several, single + 1};
    pressMode(w.randomModeRadio);
    QWidget* focus = w.modeButton;
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_C);
    EXPECT_TRUE(w.answerRadios[2]->isChecked());
    QTest::keyClick(focus, Qt::Key_2);
    EXPECT_TRUE(w.answerRadios[1]->isChecked());
    EXPECT_EQ(w.chosenAnswerBox->caption(), "2");
    QTest::keyClick(focus, Qt::Key_Return); // submits
    EXPECT_EQ(session().answeredMark, "ok");
    EXPECT_EQ(session().rightCount + session().wrongCount, 1);
    QTest::keyClick(focus, Qt::Key_Return); // then the next question
    settle();
    const core::Question s = bankQuestion(several);
    ASSERT_EQ(session().correctAnswer, s.answer);
    QTest::keyClick(focus, Qt::Key_1);
    QTest::keyClick(focus, Qt::Key_D);
    QTest::keyClick(focus, Qt::Key_1); // toggled off again
    EXPECT_FALSE(w.answerChecks[0]->isChecked());
    EXPECT_TRUE(w.answerChecks[3]->isChecked());
    QTest::keyClick(focus, Qt::Key_Right); // on without answering
    settle();
    EXPECT_EQ(bankIndexesAsked().size(), 3u);

    // Typing into the chat entry stays typing.
    w.chatEntry->setFocus();
    QTest::keyClicks(w.chatEntry, "12ab");
    EXPECT_EQ(w.chatEntry->caption(), "12ab");
    EXPECT_FALSE(w.answerRadios[0]->isChecked());
    EXPECT_FALSE(w.answerRadios[1]->isChecked());
}

// Keys that come while no question is open for answering (the skip question just answered, the
// next question on its way, or this one judged) choose nothing, and none reaches the hidden answer
// field: what is judged and recorded is one choice of the question's own.
TEST_F(ExamWindowTest, KeysAtTheWrongMomentNeverMakeAnAnswer)
{
    const std::vector<int> trueFalse = subjectFourIndexes(true, false, false);
    ASSERT_GE(trueFalse.size(), 2u);
    ExamWindow& w = open(core::subjectFour());
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    std::vector<core::CheckedAnswer> recorded;
    w.onAnswerChecked = [&recorded](const core::CheckedAnswer& answer) { recorded.push_back(answer); };
    platform.randomValues = {trueFalse[0], trueFalse[1]};
    pressMode(w.examModeRadio);
    w.nextButton->setFocus();

    // → on the unanswered question, "本题还未答题！" answered 是, and the keys held down meanwhile
    // arrive while the next question loads (its buttons wait, disabled).
    stack.setBankDelay(std::chrono::milliseconds(400));
    platform.answers = {ui::kAnswerYes};
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    ASSERT_TRUE(w.questionOut());
    w.chosenAnswerBox->setFocus(); // the hidden field never takes the focus
    for (int press = 0; press < 6; ++press)
        QTest::keyClick(QApplication::focusWidget(), press == 5 ? Qt::Key_A : Qt::Key_B);
    QTest::keyClicks(w.chosenAnswerBox, "BBBBBA");
    settle();
    stack.setBankDelay({});
    ASSERT_EQ(session().correctAnswer, bankQuestion(trueFalse[1]).answer);
    EXPECT_EQ(w.chosenAnswerBox->caption(), "");
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(w.answerRadios[i]->isChecked()) << i;
    // The keyboard stayed with the window: neither the hidden field nor the chat entry took it.
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_NE(QApplication::focusWidget(), w.chosenAnswerBox);
    EXPECT_NE(QApplication::focusWidget(), w.chatEntry);
    EXPECT_TRUE(w.chatEntry->caption().empty());

    // Now the question is open: B, B, C (no such statement), A — one choice, the last one.
    for (const Qt::Key key : {Qt::Key_B, Qt::Key_B, Qt::Key_C, Qt::Key_A})
        QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_TRUE(w.answerRadios[0]->isChecked());
    EXPECT_FALSE(w.answerRadios[1]->isChecked());
    EXPECT_FALSE(w.answerRadios[2]->isVisible());
    EXPECT_EQ(w.chosenAnswerBox->caption(), "1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(session().answeredMark, "ok");
    // Judged: further keys change nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B);
    EXPECT_TRUE(w.answerRadios[0]->isChecked());
    EXPECT_FALSE(w.answerRadios[1]->isChecked());
    ASSERT_EQ(recorded.size(), 2u); // the skipped one, then this one
    EXPECT_EQ(recorded[0].chosen, "");
    EXPECT_EQ(recorded[1].chosen, "1");
    EXPECT_EQ(w.examReview().items.back().chosen, "1");
}

// Tab walks only over what the learner can see: never into a browser view, never off the window.
TEST_F(ExamWindowTest, TabNeverLandsInAViewTheUserCannotSee)
{
    session().remoteValue1 = ExamStack::kCountingCommunity;
    ExamWindow& w = open(core::subjectFour());
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    pressMode(w.sequentialModeRadio);
    // The pages are loaded, the hidden ones included.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.caption().find("10025") != Text::npos; }, 30000));
    w.modeButton->setFocus();
    for (const Qt::KeyboardModifier direction : {Qt::NoModifier, Qt::ShiftModifier}) {
        for (int press = 0; press < 60; ++press) {
            QWidget* before = QApplication::focusWidget();
            ASSERT_TRUE(before);
            QTest::keyClick(before, direction == Qt::NoModifier ? Qt::Key_Tab : Qt::Key_Backtab, direction);
            QWidget* now = QApplication::focusWidget();
            ASSERT_TRUE(now);
            EXPECT_TRUE(w.isSeen(now)) << now->objectName().toStdString();
            for (QWidget* up = now; up; up = up->parentWidget())
                ASSERT_FALSE(dynamic_cast<ui::BrowserView*>(up)) << up->objectName().toStdString();
        }
    }
    EXPECT_TRUE(platform.messages.empty());
}

// Every option whole where it is picked, at the design size: the longest options of the real bank
// wrap over the answer panel's free height, measured with the choices' own font.
TEST_F(ExamWindowTest, EveryOptionIsReadableWholeAtTheDesignSize)
{
    // The questions with the longest single option and the longest options together, per subject.
    auto longest = [](const char* file) {
        std::ifstream in(fs::path(KESTROVA_SHIPPED_BANK_DIR) / file);
        const nlohmann::json bank = nlohmann::json::parse(in);
        std::vector<std::pair<std::size_t, int>> byLongest, byTotal;
        for (const auto& q : bank["questions"]) {
            std::size_t most = 0, total = 0;
            for (const auto& option : q["options"]) {
                most = std::max(most, option.get<std::string>().size());
                total += option.get<std::string>().size();
            }
            byLongest.emplace_back(most, q["index"].get<int>());
            byTotal.emplace_back(total, q["index"].get<int>());
        }
        std::sort(byLongest.rbegin(), byLongest.rend());
        std::sort(byTotal.rbegin(), byTotal.rend());
        std::set<int> picked;
        for (int i = 0; i < 4; ++i) {
            picked.insert(byLongest[static_cast<std::size_t>(i)].second);
            picked.insert(byTotal[static_cast<std::size_t>(i)].second);
        }
        return picked;
    };
    for (const auto& [subject, file, extra] : {std::tuple{core::subjectOne(), "subject1.json", 921},
                                               std::tuple{core::subjectFour(), "subject4.json", 0}}) {
        std::set<int> indexes = longest(file);
        if (extra)
            indexes.insert(extra);
        ExamWindow& w = open(subject);
        for (const int index : indexes) {
            platform.randomValues = {index};
            pressMode(w.randomModeRadio);
            ASSERT_EQ(session().correctAnswer, bankQuestion(index).answer) << index;
            std::vector<QRect> places;
            for (int i = 0; i < 4; ++i) {
                QAbstractButton* choice = w.answerChecks[i]->isHidden()
                                              ? static_cast<QAbstractButton*>(w.answerRadios[i])
                                              : static_cast<QAbstractButton*>(w.answerChecks[i]);
                if (choice->isHidden())
                    continue;
                const QRect caption = w.answerChecks[i]->isHidden() ? w.answerRadios[i]->captionRect()
                                                                    : w.answerChecks[i]->captionRect();
                const QRect needed = choice->fontMetrics().boundingRect(QRect(0, 0, caption.width(), 100000),
                                                                        Qt::TextWordWrap, choice->text());
                EXPECT_LE(needed.width(), caption.width()) << index << " " << i;
                EXPECT_LE(needed.height(), caption.height()) << index << " " << i;
                EXPECT_TRUE(QRect(QPoint(0, 0), choice->size()).contains(caption)) << index << " " << i;
                // Inside the panel, below the clock face and status block, apart from each other.
                const QRect place = choice->geometry();
                EXPECT_GE(place.top(), 66) << index;
                EXPECT_LE(place.bottom(), w.answerPanel->height() - 1) << index;
                EXPECT_GE(place.left(), 0);
                EXPECT_LE(place.right(), w.answerPanel->width() - 1) << index;
                // The captions' areas never overlap (the design's own places touch by a pixel).
                const QRect shownAt = caption.translated(place.topLeft());
                for (const QRect& other : places)
                    EXPECT_FALSE(shownAt.intersects(other)) << index << " " << i;
                places.push_back(shownAt);
                // The whole option is the tooltip; a caption cut short to fit ends in "…".
                const QString whole =
                    ui::toQt(core::choiceCaptions(bankQuestion(index))[static_cast<std::size_t>(i)]);
                EXPECT_EQ(choice->toolTip(), whole);
                if (choice->text() != whole) {
                    EXPECT_TRUE(choice->text().endsWith(QString::fromUtf8("…"))) << index << " " << i;
                    EXPECT_TRUE(whole.startsWith(choice->text().chopped(1))) << index << " " << i;
                }
                EXPECT_GE(choice->font().pixelSize(), 12);
            }
            EXPECT_GE(places.size(), 2u) << index;
        }
        window.reset();
    }
}

} // namespace
} // namespace kestrova::exam

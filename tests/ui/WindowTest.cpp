/*
 * Tests the window layer and the platform layer under Qt: a Window's design size, client area and
 * Tab order; its close, create and destroy callbacks; modal opening and the idle handler; and the
 * platform calls for message boxes, sound, clipboard, exit clean-up and work handed between
 * threads. Windows the layer gives up are only freed once flushDeletes sends the pending deferred
 * deletes, so QPointer checks for null come after it. Platform tests either install a
 * RecordingPlatform, which answers from a script and records each call, or go back to the desktop
 * platform with setPlatform(nullptr).
 */
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <string>
#include <ui/Controls.h>
#include <ui/RecordingPlatform.h>
#include <ui/SoundPlayer.h>
#include <ui/Window.h>
#include <vector>

namespace kestrova::ui {
namespace {

void flushDeletes()
{
    // Sends the pending DeferredDelete events of every object at once, so a deleteLater issued by
    // a close or a failed creation takes effect without running an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(WindowTest, DesignSizeCountsTheFrameAndControlsSitInTheClientArea)
{
    // The last four arguments are position and design size; the design size is kept exactly as
    // given, 468 by 234.
    Window window("SubjectWindow", GBK("请选择考试科目V1.0"), 50, 50, 468, 234);
    EXPECT_EQ(window.designWidth(), 468);
    EXPECT_EQ(window.designHeight(), 234);
    EXPECT_EQ(window.caption(), GBK("请选择考试科目V1.0"));
    EXPECT_EQ(window.pos(), QPoint(50, 50));
    window.addMenu(GBK("帮助中心"));
    // Once a menu is added, the client area starts below the menu bar, so its top equals the bar's
    // height.
    EXPECT_EQ(window.client()->y(), Window::kMenuBarHeight);
}

// A window of placed controls cannot be made smaller than its design; Tab passes over controls
// placed off the window or clipped away by the control that holds them.
TEST(WindowTest, NoSmallerThanTheDesignAndTabSkipsWhatCannotBeSeen)
{
    Window window("ExamWindow", "w", 50, 50, 400, 300);
    // Asking for 100 by 80, well under the design, still leaves the design size reported as 400 by
    // 300.
    window.resize(100, 80);
    EXPECT_EQ(window.designWidth(), 400);
    EXPECT_EQ(window.designHeight(), 300);

    auto* first = new Button(window.client(), "first", 10, 10, 60, 30, "1");
    // At x = -147 and 80 wide it ends at -67, wholly left of the client area, so it is not seen.
    auto* offLeft = new Button(window.client(), "offLeft", -147, 40, 80, 30, "x");
    auto* holder = new QWidget(window.client());
    holder->setGeometry(10, 100, 100, 40);
    // The holder is 40 high, so a control starting at y = 60 lies entirely below what the holder
    // shows.
    auto* clipped = new Button(holder, "clipped", 10, 60, 60, 20, "y"); // below its holder's bottom
    auto* second = new Button(window.client(), "second", 80, 10, 60, 30, "2");
    ASSERT_TRUE(window.open());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(window.isSeen(first));
    EXPECT_FALSE(window.isSeen(offLeft));
    EXPECT_FALSE(window.isSeen(clipped));
    first->setFocus();
    std::vector<QWidget*> visited;
    // Six presses with only two reachable buttons go round the chain more than once, so a hidden
    // control in the chain would surely turn up in visited.
    for (int press = 0; press < 6; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    for (QWidget* widget : visited) {
        EXPECT_NE(widget, offLeft);
        EXPECT_NE(widget, clipped);
    }
    EXPECT_NE(std::find(visited.begin(), visited.end(), second), visited.end());
    EXPECT_NE(std::find(visited.begin(), visited.end(), first), visited.end());
}

TEST(WindowTest, ARefusedCloseLeavesTheWindowOpenAndUnchanged)
{
    // Made on the heap and watched by a QPointer, so a deferred delete would show as a null
    // pointer after flushDeletes.
    QPointer<Window> window = new Window("ExamWindow", GBK("KestrovaV1.0"), 50, 50, 400, 300);
    auto* button = new Button(window->client(), "按钮7", 10, 10, 60, 30, GBK("提交答案"));
    int asked = 0;
    window->onCloseRequest = [&asked] {
        ++asked;
        return false;
    };
    ASSERT_TRUE(window->open());
    // The disabled button and the saved geometry check that a refused close resets nothing.
    button->setDisabled(true);
    const QRect geometry = window->geometry();

    // Returning false from onCloseRequest makes close() return false; the counter shows the
    // handler is asked once.
    EXPECT_FALSE(window->close());
    flushDeletes();
    ASSERT_TRUE(window);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isCreated());
    EXPECT_EQ(window->geometry(), geometry);
    EXPECT_EQ(window->caption(), GBK("KestrovaV1.0"));
    EXPECT_EQ(button->caption(), GBK("提交答案"));
    EXPECT_TRUE(button->isDisabled());
    delete window;
}

TEST(WindowTest, AnAcceptedCloseDestroysTheWindow)
{
    QPointer<Window> window = new Window("ExamWindow", "w", 50, 50, 400, 300);
    bool destroyed = false;
    window->onDestroy = [&destroyed] { destroyed = true; };
    ASSERT_TRUE(window->open());
    // With no onCloseRequest set the close is accepted: onDestroy runs before close returns, yet
    // the object lives on until the deferred deletes are flushed.
    window->close();
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(window->isDestroyed());
    EXPECT_FALSE(window->isVisible());
    flushDeletes();
    EXPECT_FALSE(window);
}

TEST(WindowTest, CreationRunsOnceAndOpeningAgainOnlyActivates)
{
    Window window("ResultWindow", "w", 50, 50, 300, 200);
    int created = 0;
    window.onCreate = [&created] {
        ++created;
        return true;
    };
    // Creating hidden still runs onCreate; the second open must not run it again.
    ASSERT_TRUE(window.open(false)); // opened hidden
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.open());
    EXPECT_EQ(created, 1);
    // Opening an already open window only activates it, so a hidden window stays hidden.
    EXPECT_FALSE(window.isVisible()); // an open window is only activated, not shown
}

TEST(WindowTest, AFailedCreationFailsTheOpeningAndDestroysTheWindow)
{
    QPointer<Window> window = new Window("ExamWindow", "w", 50, 50, 300, 200);
    // A false from onCreate fails the opening and destroys the window; any later open also fails.
    window->onCreate = [] { return false; };
    EXPECT_FALSE(window->open());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->isDestroyed());
    EXPECT_FALSE(window->open());
    flushDeletes();
    EXPECT_FALSE(window);
}

TEST(WindowTest, AModalOpeningReturnsWhenTheWindowIsDestroyed)
{
    auto* window = new Window("RegisterWindow", "w", 50, 50, 300, 200);
    // The timer belongs to the window and fires inside openModal's own loop; destroying the window
    // there ends that loop and openModal returns true.
    QTimer::singleShot(50, window, [window] {
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->isModal());
        window->destroyWindow();
    });
    EXPECT_TRUE(window->openModal());
    EXPECT_TRUE(window->isDestroyed());
    flushDeletes();
}

TEST(WindowTest, BringingToFrontRestoresAMinimisedWindow)
{
    Window window("LoginWindow", "w", 50, 50, 300, 200);
    ASSERT_TRUE(window.open());
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    const auto visible = visibleWindows();
    ASSERT_FALSE(visible.empty());
    // The minimised window still counts among the visible windows, and bringing the first of them
    // to the front restores it.
    bringToFront(visible.front());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}

// Runs the event loop the way the program does, blocking when there is nothing to do.
void runLoopFor(int ms)
{
    QEventLoop loop;
    // The timer is parented to the loop and quits it after ms; in between exec blocks waiting for
    // events, so idle counts reflect real sleeping.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(WindowTest, TheIdleHandlerRunsWhenEventsRunOutAndDoesNotSpin)
{
    Window window("ExamWindow", "w", 50, 50, 300, 200);
    int idles = 0;
    window.setIdleHandler([&idles] { ++idles; });
    runLoopFor(20);
    ASSERT_GE(idles, 1);
    // Nothing happens for a while: the loop sleeps instead of running the handler again and again.
    const int settled = idles;
    runLoopFor(200);
    // At most 3 more calls in 200 ms; a loop that spun on the handler would call it thousands of
    // times.
    EXPECT_LE(idles - settled, 3);
    // New events make the program idle again afterwards.
    const int before = idles;
    // The 5 ms timer is a new event; once it is handled the queue empties again and the handler
    // runs once more.
    QTimer::singleShot(5, [] {});
    runLoopFor(30);
    EXPECT_GT(idles, before);
}

TEST(PlatformTest, RecordingPlatformAnswersAndRecordsWithoutBlocking)
{
    RecordingPlatform recording;
    // One scripted answer; once it is used up, a yes/no box gets No and an OK-only box gets Ok, as
    // the next two calls show.
    recording.answers = {kAnswerYes};
    EXPECT_EQ(messageBox(GBK("你确定要退出软件？"), kIconInformation | kYesNo, GBK("提示")), kAnswerYes);
    EXPECT_EQ(messageBox("x", kIconInformation | kYesNo, "c"), kAnswerNo); // script used up
    EXPECT_EQ(messageBox("x", kIconExclamation, "c"), kAnswerOk);
    ASSERT_EQ(recording.messages.size(), 3u);
    EXPECT_EQ(recording.messages[0].caption, GBK("提示"));
    // 68 is the bitwise OR of the two flags passed, recorded unchanged.
    EXPECT_EQ(recording.messages[0].flags, 68);
    platform().openUrl("http://www.kestrova.test/JC.htm");
    platform().setClipboardText(GBK("客服QQ："));
    platform().playWav("RIFF");
    // 20000 lies above the range 9121..17288 and comes back as 17288; 9500 lies inside it and
    // comes back unchanged.
    recording.randomValues = {20000, 9500};
    EXPECT_EQ(platform().randomInt(9121, 17288), 17288);
    EXPECT_EQ(platform().randomInt(9121, 17288), 9500);
    EXPECT_EQ(recording.openedUrls.size(), 1u);
    EXPECT_EQ(platform().clipboardText(), GBK("客服QQ："));
    EXPECT_EQ(recording.playedSounds.size(), 1u);
    // Only recorded, so the test process keeps running.
    platform().exitProgram(3);
    platform().terminateOwnProcess();
    EXPECT_EQ(recording.exitCodes, std::vector<int>{3});
    EXPECT_EQ(recording.terminations, 1);
}

// A spoken text is played from a temporary file; the file goes once the sound has loaded. The
// program ends by _exit and a machine without a sound device may never finish playing, so a file
// kept until the sound ends stays in the temporary folder for good.
TEST(PlatformTest, APlayedSoundLeavesNoTemporaryFileBehind)
{
    // Getting nullptr back shows no recording platform is left installed; from here the desktop
    // platform answers.
    ASSERT_EQ(setPlatform(nullptr), nullptr); // the desktop's own platform
    installSoundPlayer();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray savedTmp = qgetenv("TMPDIR");
    // The sound file goes to the temporary folder, where the test can count it.
    qputenv("TMPDIR", folder.path().toLocal8Bit());
    // 0.1 s of silence: 16-bit mono at 8000 Hz.
    const std::uint32_t dataBytes = 1600;
    std::string wav = "RIFF";
    const auto put32 = [&wav](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto put16 = [&wav](std::uint16_t v) {
        wav.push_back(static_cast<char>(v & 0xFF));
        wav.push_back(static_cast<char>(v >> 8));
    };
    // 36 covers the WAVE tag, the 24-byte fmt chunk and the 8-byte data header, so the RIFF size
    // is 36 + 1600 = 1636; put32 writes little-endian.
    put32(36 + dataBytes);
    wav += "WAVEfmt ";
    put32(16);
    // Format 1 is PCM, then one channel.
    put16(1);
    put16(1);
    put32(8000);
    // Byte rate 16000 = 8000 samples a second times 2 bytes; the block align below is those 2
    // bytes.
    put32(16000);
    put16(2);
    put16(16);
    wav += "data";
    put32(dataBytes);
    wav.append(dataBytes, '\0');

    platform().playWav(wav);
    // TMPDIR is put back right after the call, so later tests are not affected.
    qputenv("TMPDIR", savedTmp);
    const QDir dir(folder.path());
    ASSERT_EQ(dir.entryList(QDir::Files).size(), 1) << "the sound is played from a file of its own";
    // Waits up to 10 s, checking every 20 ms, for the file to go once the sound has loaded.
    QDeadlineTimer deadline(10000);
    while (!dir.entryList(QDir::Files).isEmpty() && !deadline.hasExpired())
        QTest::qWait(20);
    EXPECT_TRUE(dir.entryList(QDir::Files).isEmpty());
}

// The desktop plays through the sound player installed (the windows module brings it), and is silent
// without one rather than failing.
TEST(PlatformTest, TheDesktopPlaysThroughTheInstalledSoundPlayer)
{
    ASSERT_EQ(setPlatform(nullptr), nullptr);
    std::vector<std::string> played;
    // The installed player only records the bytes; after it is removed, the second sound is
    // dropped without failing.
    setSoundPlayer([&played](const std::string& bytes) { played.push_back(bytes); });
    platform().playWav("RIFF one");
    setSoundPlayer(nullptr);
    platform().playWav("RIFF two");
    EXPECT_EQ(played, std::vector<std::string>{"RIFF one"});
}

// The desktop's message box names its buttons in the program's language; No answers No.
TEST(PlatformTest, TheDesktopMessageBoxNamesItsButtonsInChinese)
{
    ASSERT_EQ(setPlatform(nullptr), nullptr);
    QStringList names;
    QTimer poll;
    // messageBox blocks in its own modal loop, so this 10 ms poll, run inside that loop, finds the
    // box, records its button texts and clicks No if present, otherwise Ok.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        for (QAbstractButton* button : box->buttons())
            names << button->text();
        box->button(QMessageBox::No) ? box->button(QMessageBox::No)->click()
                                     : box->button(QMessageBox::Ok)->click();
    });
    poll.start(10);
    EXPECT_EQ(messageBox(GBK("你确定要退出软件？"), kIconInformation | kYesNo, GBK("提示")), kAnswerNo);
    // Sorted so that the order in which the box lists its buttons does not matter.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("否(&N)"), QStringLiteral("是(&Y)")}));

    names.clear();
    poll.start(10);
    EXPECT_EQ(messageBox(GBK("请先选择答案！"), kIconExclamation, GBK("提示")), kAnswerOk);
    EXPECT_EQ(names, QStringList{QStringLiteral("确定")});
}

TEST(PlatformTest, TheExitCleanUpRunsOnce)
{
    int runs = 0;
    registerExitCleanUp([&runs] { ++runs; });
    runExitCleanUp();
    // A second run must not call the registered clean-up again.
    runExitCleanUp();
    EXPECT_EQ(runs, 1);
}

TEST(PlatformTest, WorkFromAnotherThreadRunsOnTheUiThread)
{
    std::atomic<bool> done = false;
    Qt::HANDLE ranOn = nullptr;
    startThread([&] {
        // Queued from the worker thread; QTRY below processes events until it has run, and the
        // thread id it records must be the test's own.
        runOnUiThread([&] {
            ranOn = QThread::currentThreadId();
            done = true;
        });
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 2000);
    EXPECT_EQ(ranOn, QThread::currentThreadId());
}

} // namespace
} // namespace kestrova::ui

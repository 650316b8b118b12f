/*
 * Implements the desktop Platform on Qt and holds the process-wide state behind the free
 * functions: the replaceable platform pointer, the sound player and the exit clean-up. platform()
 * falls back to a function-local DesktopPlatform when no other platform is installed. The sound
 * player and the clean-up are each guarded by a mutex. Each is copied or taken out under its lock
 * and then called outside it, so slow work never holds the lock.
 */
#include "Platform.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>

namespace kestrova::ui {
namespace {

std::mutex g_cleanUpMutex;
std::function<void()> g_cleanUp;

// The player of the desktop's sounds, once the windows that speak have brought it (none before).
std::mutex g_soundMutex;
SoundPlayer g_soundPlayer;

class DesktopPlatform final : public Platform
{
public:
    int messageBox(const Text& text, int flags, const Text& caption) override
    {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(toQt(caption));
        box.setText(toQt(text));
        // Only the icon bits are compared: flags 52 (48 plus kYesNo) mask to 48 and show a warning
        // with Yes and No; 64 masks to 64 and shows an information icon.
        box.setIcon((flags & 0x70) == kIconExclamation ? QMessageBox::Warning : QMessageBox::Information);
        // The buttons in the program's language, as the desktop's own message boxes name them; Qt's
        // are English unless a translation happens to be installed.
        if (flags & kYesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
            box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
            return box.exec() == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
        }
        box.setStandardButtons(QMessageBox::Ok);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        box.exec();
        return kAnswerOk;
    }

    void setClipboardText(const Text& text) override { QGuiApplication::clipboard()->setText(toQt(text)); }
    Text clipboardText() override { return fromQt(QGuiApplication::clipboard()->text()); }
    void openUrl(const Text& url) override { QDesktopServices::openUrl(QUrl(toQt(url))); }
    void playWav(const std::string& bytes) override
    {
        SoundPlayer player;
        {
            std::scoped_lock lock(g_soundMutex);
            // The player is copied under the lock and called after it is released, so a long sound
            // never blocks setSoundPlayer.
            player = g_soundPlayer;
        }
        if (player)
            player(bytes);
    }

    LocalTime now() override
    {
        const QDateTime t = QDateTime::currentDateTime();
        return {t.date().year(), t.date().month(),  t.date().day(),
                t.time().hour(), t.time().minute(), t.time().second()};
    }

    void seedRandom(std::uint32_t seed) override { m_engine.seed(seed); }

    int randomInt(int low, int high) override
    {
        // Swapped bounds are put in order first, so randomInt(5, 2) returns a value from 2 to 5
        // instead of breaking the distribution's precondition.
        if (high < low)
            std::swap(low, high);
        return std::uniform_int_distribution<int>(low, high)(m_engine);
    }

    void exitProgram(int code) override
    {
        // _exit skips static destructors and atexit handlers, so the clean-up runs and stdio
        // buffers are flushed by hand before it.
        runExitCleanUp();
        std::fflush(nullptr);
        ::_exit(code);
    }

    // Ends this process by its own id, never a process that merely shares the executable's name.
    void terminateOwnProcess() override
    {
        // Only the stdio buffers are flushed; the registered clean-up is deliberately not run.
        std::fflush(nullptr);
        ::_exit(0);
    }

private:
    // Seeded from the system's random device until seedRandom or randomize replaces the seed.
    std::mt19937 m_engine{std::random_device{}()};
};

DesktopPlatform& desktop()
{
    static DesktopPlatform instance;
    return instance;
}

Platform* g_platform = nullptr;

} // namespace

Platform& platform()
{
    return g_platform ? *g_platform : desktop();
}

void setSoundPlayer(SoundPlayer player)
{
    std::scoped_lock lock(g_soundMutex);
    g_soundPlayer = std::move(player);
}

Platform* setPlatform(Platform* p)
{
    Platform* previous = g_platform;
    g_platform = p;
    return previous;
}

void randomize()
{
    const LocalTime t = platform().now();
    const auto ms = static_cast<std::uint32_t>(QDateTime::currentMSecsSinceEpoch());
    // The millisecond count, cut to 32 bits, is mixed with the clock: at second 2 and minute 1 the
    // term is 2 * 1000003 + 1 * 7919 = 2007925, which is XORed into the seed.
    platform().seedRandom(ms ^ static_cast<std::uint32_t>(t.second * 1000003 + t.minute * 7919));
}

void registerExitCleanUp(std::function<void()> cleanUp)
{
    std::scoped_lock lock(g_cleanUpMutex);
    g_cleanUp = std::move(cleanUp);
}

void runExitCleanUp()
{
    std::function<void()> cleanUp;
    {
        std::scoped_lock lock(g_cleanUpMutex);
        // Taking the function out and leaving null means a second call, or a concurrent one, finds
        // nothing to run.
        cleanUp = std::exchange(g_cleanUp, nullptr); // at most once
    }
    if (cleanUp)
        cleanUp();
}

void processEvents()
{
    // Without an application object there is no event loop, so the call does nothing.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void sleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void startThread(std::function<void()> routine)
{
    std::thread(std::move(routine)).detach();
}

void runOnUiThread(std::function<void()> work)
{
    // The queued call runs later on the application object's thread; without an application object
    // the work is dropped.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

std::string ownExecutableFileName()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    // A binary replaced on disk while running reads as "name (deleted)"; it is still that name.
    std::string name = path.filename().string();
    constexpr std::string_view kDeleted = " (deleted)";
    // The size check keeps a file named exactly " (deleted)" as it is, while "kestrova (deleted)"
    // becomes "kestrova".
    if (name.size() > kDeleted.size() && name.ends_with(kDeleted))
        name.resize(name.size() - kDeleted.size());
    return name;
}

} // namespace kestrova::ui

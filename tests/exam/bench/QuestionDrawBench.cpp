// Bench: the time from the question bank's answer arriving to the question drawn on the question
// canvas, through the real ExamWindow against the stack in-process, over a sequential walk of
// subject 1. Fetches are taken out: the clock starts when the question's answer has arrived and
// stops once the canvas has painted, less the time spent fetching the question's picture.
//
//   bench-question-draw [questions]     prints: median, 90th percentile and slowest, in ms
#include "../ExamStack.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <core/QuestionSource.h>
#include <core/SessionState.h>
#include <cstdio>
#include <exam/ExamWindow.h>
#include <filesystem>
#include <net/HttpClient.h>
#include <ui/BrowserView.h>
#include <ui/Fonts.h>
#include <ui/RecordingPlatform.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace kestrova;
    using Clock = std::chrono::steady_clock;
    const int questions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    namespace fs = std::filesystem;
    const fs::path home = fs::temp_directory_path() / ("kestrova-draw-bench-" + std::to_string(::getpid()));
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        fs::create_directories(home / variable);
        ::setenv(variable, (home / variable).c_str(), 1);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    test::ExamStack::instance();
    ui::prepareWebEngineEnvironment(test::ExamStack::instance().gateway());
    ui::prepareFontConfig();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    std::vector<double> times;
    {
        QApplication application(argc, argv);
        ui::installFontFallbacks();
        ui::RecordingPlatform platform; // no message box can stop the walk
        core::SessionState& state = core::session();
        state.userName = "bench";
        state.remoteValue1 = "kestrova-community";
        state.remoteValue8 = "kestrova";
        state.remoteValue9 = "kestrova";
        state.subject = core::subjectOne();

        exam::ExamWindow window;
        window.open();
        Clock::time_point arrived;
        Clock::duration pictureFetches{};
        window.fetch = [&](const std::string& url) {
            const auto before = Clock::now();
            std::string body = net::httpFetch(url);
            const auto after = Clock::now();
            if (url.find("/ajax.asp?") != std::string::npos) {
                arrived = after;
                pictureFetches = {};
            } else {
                pictureFetches += after - before;
            }
            return body;
        };
        window.sequentialModeRadio->click();
        for (int i = 0; i < questions; ++i) {
            window.modeButton->click();
            // The question comes back from its worker; the window's thread goes on meanwhile.
            while (window.questionOut())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            window.questionCanvas->repaint();
            const auto drawn = Clock::now();
            times.push_back(
                std::chrono::duration<double, std::milli>(drawn - arrived - pictureFetches).count());
        }
        window.hide();
    }
    test::ExamStack::shutDown();
    std::error_code ignored;
    fs::remove_all(home, ignored);

    std::sort(times.begin(), times.end());
    const auto at = [&](double share) {
        return times[std::min(times.size() - 1,
                              static_cast<std::size_t>(share * static_cast<double>(times.size())))];
    };
    std::printf("%.2f %.2f %.2f\n", at(0.5), at(0.9), times.back());
    return 0;
}

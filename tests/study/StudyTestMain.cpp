// Entry of the study tests: a private settings, data and cache home (the study queues and the
// engine's files stay out of the user's), the stack started before the application object so the
// engine sends every host to it, then one QApplication for the whole run.
#include "StudyStack.h"

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <ui/BrowserView.h>
#include <ui/Fonts.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    const fs::path home = fs::temp_directory_path() / ("kestrova-study-tests-" + std::to_string(::getpid()));
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const fs::path dir = home / variable;
        fs::create_directories(dir);
        ::setenv(variable, dir.c_str(), 1);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    const std::string gateway = kestrova::test::StudyStack::instance().gateway();
    kestrova::ui::prepareWebEngineEnvironment(gateway);
    kestrova::ui::prepareFontConfig();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int status = 0;
    {
        QApplication application(argc, argv);
        kestrova::ui::installFontFallbacks();
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    kestrova::test::StudyStack::shutDown();
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return status;
}

// The entry of the window tests that run against an in-process stack: a private settings, data and
// cache home (the settings, the study queues and the engine's files stay out of the user's), the
// stack started before the application object so the engine sends every host to it, then one
// QApplication for the whole run. Stack offers instance().gateway() and shutDown().
#pragma once

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <ui/BrowserView.h>
#include <ui/Fonts.h>
#include <unistd.h>

namespace kestrova::test {

template <class Stack> int runWindowTestsWithStack(int argc, char** argv, const std::string& name)
{
    namespace fs = std::filesystem;
    const fs::path home =
        fs::temp_directory_path() / ("kestrova-" + name + "-tests-" + std::to_string(::getpid()));
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const fs::path dir = home / variable;
        fs::create_directories(dir);
        ::setenv(variable, dir.c_str(), 1);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    const std::string gateway = Stack::instance().gateway();
    ui::prepareWebEngineEnvironment(gateway);
    ui::prepareFontConfig();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int status = 0;
    {
        QApplication application(argc, argv);
        ui::installFontFallbacks();
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    Stack::shutDown();
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return status;
}

} // namespace kestrova::test

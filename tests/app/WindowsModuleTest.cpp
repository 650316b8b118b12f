// The windows module: where the program looks for it, how its loader deals with files that are not
// the module or come from another version, what the user is told when it is missing, and the real
// program opening the exam window through it.
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <app/WindowsModule.h>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <ui/RecordingPlatform.h>

namespace kestrova::app {
namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(WindowsModulePath, BesideTheProgramsBinFolderUnlessTheEnvironmentNamesOne)
{
    ::unsetenv("KESTROVA_WINDOWS_MODULE");
    EXPECT_EQ(windowsModulePath("/usr/bin"), "/usr/lib/kestrova/kestrova-windows.so");
    EXPECT_EQ(windowsModulePath("/work/build/bin/"), "/work/build/lib/kestrova/kestrova-windows.so");
    ::setenv("KESTROVA_WINDOWS_MODULE", "/opt/elsewhere/windows.so", 1);
    EXPECT_EQ(windowsModulePath("/usr/bin"), "/opt/elsewhere/windows.so");
    ::setenv("KESTROVA_WINDOWS_MODULE", "", 1); // empty: as if unset
    EXPECT_EQ(windowsModulePath("/usr/bin"), "/usr/lib/kestrova/kestrova-windows.so");
    ::unsetenv("KESTROVA_WINDOWS_MODULE");
}

TEST(WindowsModuleLoader, RefusesWhatIsNotTheModuleOfThisVersionAndSaysWhy)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string textFile = folder.filePath("kestrova-windows.so").toStdString();
    std::ofstream(textFile) << "not a library\n";
    struct Case
    {
        const char* what;
        std::string path;
        std::string version;
        std::string reason; // a part of the error
    };
    const Case cases[] = {
        {"no file", folder.filePath("missing/kestrova-windows.so").toStdString(), KESTROVA_VERSION,
         "kestrova-windows.so"},
        {"not a library", textFile, KESTROVA_VERSION, "kestrova-windows.so"},
        {"a library without the entry", KESTROVA_NO_ENTRY_MODULE_PATH, KESTROVA_VERSION,
         kWindowsModuleEntryName},
        {"the module of another version", KESTROVA_FAKE_MODULE_PATH, "0.9", "another version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowsModuleLoader loader(c.path, c.version);
        EXPECT_EQ(loader.load(), nullptr);
        EXPECT_FALSE(loader.loaded());
        EXPECT_TRUE(contains(loader.error(), c.reason)) << loader.error();
        // The message names the file and gives the loader's reason.
        const Text message = windowsModuleFailure(loader);
        EXPECT_TRUE(contains(message, c.path)) << message;
        EXPECT_TRUE(contains(message, loader.error())) << message;
        EXPECT_EQ(loader.load(), nullptr); // not tried again
    }
}

TEST(WindowsModuleLoader, HandsOverTheModulesPartsOnceLoaded)
{
    WindowsModuleLoader loader(KESTROVA_FAKE_MODULE_PATH, KESTROVA_VERSION);
    const WindowsModuleParts* parts = loader.load();
    ASSERT_NE(parts, nullptr) << loader.error();
    EXPECT_TRUE(loader.error().empty());
    ASSERT_EQ(parts->catalogue.size(), 1u);
    EXPECT_EQ(parts->catalogue.front().first, "fake");
    EXPECT_EQ(loader.load(), parts); // the same parts for the rest of the run
}

TEST(WindowsModuleLoader, AMissingModuleIsShownAndEndsTheProgramWithItsOwnStatus)
{
    ui::RecordingPlatform platform;
    WindowsModuleLoader missing("/nonexistent/lib/kestrova/kestrova-windows.so", KESTROVA_VERSION);
    EXPECT_EQ(loadWindowsOrEnd(missing), nullptr);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_TRUE(contains(platform.messages.front().text, "/nonexistent/lib/kestrova/kestrova-windows.so"));
    EXPECT_EQ(platform.messages.front().flags & ui::kIconExclamation, ui::kIconExclamation);
    EXPECT_EQ(platform.exitCodes, std::vector<int>{kWindowsModuleMissingStatus});

    WindowsModuleLoader present(KESTROVA_FAKE_MODULE_PATH, KESTROVA_VERSION);
    EXPECT_NE(loadWindowsOrEnd(present), nullptr);
    EXPECT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.exitCodes.size(), 1u);
}

// The real program, headless: the exam window (a window with pages) asked for directly comes from
// the windows module beside the program, with the engine under it, and its picture is saved.
TEST(WindowsModuleProgram, OpensTheExamWindowThroughTheModule)
{
    if (QStringLiteral(KESTROVA_CLIENT_PATH).isEmpty())
        GTEST_SKIP() << "the client is not built";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString picture = home.filePath(QStringLiteral("exam.png"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("KESTROVA_WINDOWS_MODULE");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    environment.insert("KESTROVA_GATEWAY", "127.0.0.1:1"); // nothing answers: the window opens all the same
    environment.insert("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")));
    environment.insert("XDG_DATA_HOME", home.filePath(QStringLiteral("data")));
    environment.insert("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")));
    environment.insert("KESTROVA_INSTANCE_MARKER", QStringLiteral("kestrova-module-test-%1").arg(::getpid()));
    environment.insert("KESTROVA_OPEN_WINDOW", "exam");
    environment.insert("KESTROVA_SCREENSHOT", picture);
    QProcess client;
    client.setProcessEnvironment(environment);
    client.start(QStringLiteral(KESTROVA_CLIENT_PATH), {});
    const bool ended = client.waitForFinished(120000);
    if (!ended) {
        client.kill();
        client.waitForFinished();
    }
    const QByteArray errors = client.readAllStandardError();
    ASSERT_TRUE(ended) << errors.toStdString();
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains("cannot load the windows module")) << errors.toStdString();
    const QImage saved(picture);
    ASSERT_FALSE(saved.isNull()) << errors.toStdString();
    EXPECT_GE(saved.width(), 900); // the exam window, not the login window
}

} // namespace
} // namespace kestrova::app

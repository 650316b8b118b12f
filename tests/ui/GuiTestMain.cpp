// Entry of the window tests: one QApplication for the whole run, headless unless the
// environment chose a platform.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>
#include <net/HttpClient.h>
#include <ui/Async.h>
#include <ui/Fonts.h>
#ifdef KESTROVA_BROWSER_ENGINE
#include <ui/BrowserView.h>
#include <ui/HelpWindow.h>
#endif

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // No test reaches the desktop session's keyring with the logins it makes: a bus address that
    // leads nowhere (an unset one could start a bus for an X display). The keyring tests start a
    // bus of their own.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrova-tests-have-no-session-bus", 1);
    // As the program does: engine flags (no gateway: tests load nothing from the network) and the
    // font aliases, before the application object.
#ifdef KESTROVA_BROWSER_ENGINE
    kestrova::ui::prepareWebEngineEnvironment("");
#endif
    kestrova::ui::prepareFontConfig();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    kestrova::ui::installFontFallbacks();
#ifdef KESTROVA_BROWSER_ENGINE
    // Help pages open in a window of the client's own, as they do once the program has loaded its
    // windows module.
    kestrova::ui::setHelpWindowOpener(&kestrova::ui::openHelpWindow);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Requests a window left behind (the login's announcement thread, a window closed while its
    // question was out) end before the program's static objects go, which they still use: first the
    // network pool's tasks (a login's lookup may not have started its request yet, and would start
    // it, and load libcurl, while the process ends), then the request workers they started.
    kestrova::ui::networkPool().waitForDone(10000);
    kestrova::net::waitForWorkers(10000);
    return result;
}

#include "Program.h"

#include "MemoryPolicy.h"
#include "SingleInstance.h"
#include "SubjectWindow.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QPainter>
#include <QPixmap>
#include <QSurfaceFormat>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <net/Deployment.h>
#include <net/HttpClient.h>
#include <optional>
#include <ui/EngineEnvironment.h>
#include <ui/Fonts.h>
#include <ui/HelpPage.h>
#include <ui/Platform.h>
#include <ui/Skin.h>
#include <unistd.h>

// The toolkit's setter of the context every GL context shares with: exported by QtGui, not in its
// installed headers. The toolkit makes that context itself with the application object unless one
// is installed already.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace kestrova::app {
namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

WindowsModuleLoader* g_windows = nullptr;

// A window by its catalogue name: the executable's own first, then the windows module's.
ui::Window* openFromCatalogue(const WindowFactories& factories, const std::string& name)
{
    auto open = [&name](const auto& catalogue) -> std::optional<ui::Window*> {
        for (const auto& [entryName, make] : catalogue) {
            if (entryName == name) {
                ui::Window* window = make();
                return window && window->open() ? window : nullptr;
            }
        }
        return std::nullopt;
    };
    if (const auto window = open(factories.catalogue))
        return *window;
    const WindowsModuleParts* windows = programWindows();
    return windows ? open(windows->catalogue).value_or(nullptr) : nullptr;
}

// Opens one window directly, for screenshots; the windows past the login get a sample user.
ui::Window* openDirectly(WindowFlow& flow, const std::string& name)
{
    if (name == "login") {
        flow.start();
        return flow.loginWindow();
    }
    // In a normal run the login window's creation has put the skin on every window by now.
    ui::attachSkin(ui::programSkinData());
    if (core::session().userName.empty())
        core::session().userName = GBK("驾考学员");
    if (name == "subject")
        return flow.showSubjectWindow();
    if (name == "exam" || name == "exam4") {
        // The labels a login takes from the account service: the community, speech and bank hosts.
        core::SessionState& state = core::session();
        if (state.remoteValue1.empty())
            state.remoteValue1 = deployment::stack::kCommunityLabel;
        if (state.remoteValue8.empty())
            state.remoteValue8 = deployment::stack::kSpeechLabel;
        if (state.remoteValue9.empty())
            state.remoteValue9 = deployment::stack::kBankLabel;
        flow.showSubjectWindow();
        flow.chooseSubject(name == "exam" ? GBK("科目一") : GBK("科目四"));
        return flow.examWindow();
    }
    return openFromCatalogue(flow.factories(), name);
}

// The window's picture under a plain title strip with its caption (there is no window manager
// to draw one under Xvfb).
void saveScreenshot(QWidget* window, const std::string& file)
{
    constexpr int kTitle = 24;
    const QPixmap content = window->grab();
    QImage picture(content.width(), content.height() + kTitle, QImage::Format_RGB32);
    picture.fill(QColor(0x3A, 0x6E, 0xA5));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    painter.setFont(QApplication::font());
    painter.drawText(QRect(8, 0, content.width() - 16, kTitle), Qt::AlignVCenter | Qt::AlignLeft,
                     window->windowTitle());
    painter.drawPixmap(0, kTitle, content);
    painter.end();
    const bool saved = picture.save(QString::fromStdString(file), "PNG");
    std::fprintf(stderr, "%s %s\n", saved ? "saved" : "could not save", file.c_str());
    std::fflush(nullptr);
    ::_exit(saved ? 0 : 1);
}

constexpr const char* kUsage = R"(Usage: kestrova [--version] [--help]

Practise the theory tests of the driving licence: log in, choose a subject and answer questions
from the question bank, in practice or exam mode.

Environment:
  KESTROVA_GATEWAY      address every connection goes to (default 127.0.0.1:8460; empty: DNS)
  KESTROVA_OPEN_WINDOW  open this window directly (login, subject, exam, exam4, study, ...)
  KESTROVA_SCREENSHOT   with KESTROVA_OPEN_WINDOW: save a picture of the window to this file, then end
  KESTROVA_WINDOWS_MODULE  the module with the windows that show pages
                        (default: lib/kestrova/kestrova-windows.so beside the program's bin/ folder)
)";

// --version and --help are answered before the toolkit or the browser engine starts, so they
// work without a display. Every other argument is the toolkit's.
std::optional<int> answerInformationRequest(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kestrova %s\n", KESTROVA_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace

const WindowsModuleParts* programWindows()
{
    return g_windows ? loadWindowsOrEnd(*g_windows) : nullptr;
}

int runProgram(int argc, char** argv, ProgramParts parts)
{
    if (const auto status = answerInformationRequest(argc, argv))
        return *status;
    keepLargeBuffersMappedApart();
    const net::Deployment& values = net::deployment();
    ui::prepareFontConfig();
    // The engine is loaded later, with the windows module, but reads its environment and needs
    // shared GL contexts from the application object's start. The shared context is installed
    // unmade: the toolkit would make it with the application object, loading the GL driver (with
    // a software one, tens of MB and a good part of the start-up) for the login window, which
    // draws no GL. The windows module makes it before the engine starts (ModuleEntry.cpp).
    ui::setEngineEnvironment(values.gateway);
    auto sharedContext = std::make_unique<QOpenGLContext>();
    sharedContext->setFormat(QSurfaceFormat::defaultFormat());
    qt_gl_set_global_share_context(sharedContext.get());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // The shared context goes before the application object and the platform under it.
    struct ReleaseSharedContext
    {
        std::unique_ptr<QOpenGLContext>& context;
        ~ReleaseSharedContext()
        {
            qt_gl_set_global_share_context(nullptr);
            context.reset();
        }
    } releaseSharedContext{sharedContext};
    // LoginWindow only hides after the login; the program ends by its own exit operations.
    application.setQuitOnLastWindowClosed(false);
    ui::installFontFallbacks();
    // Before the first window: what a window makes as it is built (a menu bar's icons) comes from it.
    ui::installProgramStyle();

    core::buildProgramObjects(core::session(), parts.objects);
    ui::registerExitCleanUp([] {
        core::cleanUpSession(core::session());
        releaseGuard();
    });
    for (const auto& setUp : parts.moduleSetUps) {
        if (setUp)
            setUp();
    }

    WindowsModuleLoader windowsModule(
        windowsModulePath(QCoreApplication::applicationDirPath().toLocal8Bit().toStdString()),
        KESTROVA_VERSION);
    g_windows = &windowsModule;
    struct Uninstall
    {
        ~Uninstall()
        {
            ui::setHelpWindowOpener(nullptr);
            g_windows = nullptr;
        }
    } uninstall;
    if (!parts.windows.makeExamWindow) {
        parts.windows.makeExamWindow = []() -> ui::Window* {
            const WindowsModuleParts* windows = programWindows();
            return windows ? windows->makeExamWindow() : nullptr;
        };
    }
    if (!parts.windows.makeStudyWindow) {
        parts.windows.makeStudyWindow = []() -> ui::Window* {
            const WindowsModuleParts* windows = programWindows();
            return windows ? windows->makeStudyWindow() : nullptr;
        };
    }
    ui::setHelpWindowOpener([](const Text& address) {
        if (const WindowsModuleParts* windows = programWindows())
            windows->openHelpWindow(address);
    });

    WindowFlow flow(std::move(parts.windows));
    setWindowFlow(&flow);

    const std::string direct = environment("KESTROVA_OPEN_WINDOW");
    if (!direct.empty()) {
        ui::Window* window = openDirectly(flow, direct);
        if (!window) {
            std::fprintf(stderr, "no window named %s\n", direct.c_str());
            return 2;
        }
        const std::string file = environment("KESTROVA_SCREENSHOT");
        if (!file.empty())
            QTimer::singleShot(1500, window, [window, file] { saveScreenshot(window, file); });
    } else if (!flow.start()) {
        return 0;
    }
    return application.exec();
}

} // namespace kestrova::app

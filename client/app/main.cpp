// The client's entry: the application shell runs the program with the account windows; the windows
// that show pages come from the windows module once they are needed (WindowsModule.h).
#include <account/LoginWindow.h>
#include <account/RecoverWindow.h>
#include <account/RegisterWindow.h>
#include <app/Program.h>
#include <app/ProgramObjects.h>
#include <app/SingleInstance.h>
#include <core/Registry.h>
#include <core/Speech.h>
#include <exam/ExamAssets.h>

int main(int argc, char** argv)
{
    using namespace kestrova;
    app::ProgramParts parts;
    parts.windows.makeLoginWindow = [] {
        auto* login = new account::LoginWindow;
        login->guardInstance = &app::guardSingleInstance;
        login->banner =
            QByteArray(exam::bannerPicture().data(), static_cast<qsizetype>(exam::bannerPicture().size()));
        login->onLoginAccepted = [] {
            // Every window after the login may show pages: the module (and the browser engine)
            // comes in now. The learner's record follows the user who logged in.
            const app::WindowsModuleParts* windows = app::programWindows();
            if (!windows)
                return;
            windows->loginAccepted();
            if (app::WindowFlow* flow = app::windowFlow())
                flow->loginSucceeded();
        };
        return login;
    };
    parts.objects.pngControl = &app::makeProgramPngControl;
    parts.objects.pngLayer = &app::makeProgramPngLayer;
    parts.objects.memoryLibrary = &app::makeProgramMemoryLibrary;
    // On the program's first start the navigation click setting is made to name the click among the
    // program's data files.
    parts.moduleSetUps.push_back(
        [] { core::seedNavigationClick(core::RegistryHelper(), exam::navigationClickFile()); });
    parts.windows.catalogue = {
        // The account dialogs open over a login window; for a direct opening it stays hidden.
        {"register", [] { return new account::RegisterWindow(*new account::LoginWindow); }},
        {"recover", [] { return new account::RecoverWindow(*new account::LoginWindow); }},
    };
    return app::runProgram(argc, argv, std::move(parts));
}

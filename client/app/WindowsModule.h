// The windows that show pages (ExamWindow, ResultWindow, the study centre, the community corner,
// the help window) live in a module of their own, kestrova-windows, with the browser engine they
// need. The program starts without it and loads it when the first such window is asked for, after
// the login, so the login window appears as fast as a plain window does.
//
// Who owns what: the program's executable holds every layer below the windows (core, net, ui
// without the engine, account, app) and exports their symbols; the module holds only the objects
// of the engine's layers and takes everything else from the executable when it is loaded. So
// program-wide state (the session, the window flow, the settings, the platform) exists once, in
// the executable.
#pragma once

#include "WindowFlow.h"

#include <core/SessionState.h>
#include <functional>
#include <memory>
#include <string>

namespace kestrova::app {

// What the module hands the program.
struct WindowsModuleParts
{
    std::function<ui::Window*()> makeExamWindow;
    std::function<ui::Window*()> makeStudyWindow;
    std::function<void(const Text&)> openHelpWindow;
    // After a login: the learner's record follows the user now in the session.
    std::function<void()> loginAccepted;
    // The module's windows by a short name, for opening one directly.
    std::vector<std::pair<std::string, std::function<ui::Window*()>>> catalogue;
    // The module's program-wide objects (the learner's record), kept until the program ends.
    std::unique_ptr<core::ProgramObject> objects;
};

// The module's one entry: fills parts when version is the program's own; false otherwise (a
// module from another build of the program).
using WindowsModuleEntry = bool (*)(const char* version, WindowsModuleParts* parts);
inline constexpr char kWindowsModuleEntryName[] = "kestrova_windows_module";

// Where the program looks for the module: KESTROVA_WINDOWS_MODULE when set, else
// lib/kestrova/kestrova-windows.so beside the program's bin/ folder (the build tree and the
// installed package lay it out alike).
std::string windowsModulePath(const std::string& programDirectory);

// Loads the module once and keeps what it gave for the rest of the program's life.
class WindowsModuleLoader final
{
public:
    explicit WindowsModuleLoader(std::string path, std::string version);
    ~WindowsModuleLoader();
    WindowsModuleLoader(const WindowsModuleLoader&) = delete;
    WindowsModuleLoader& operator=(const WindowsModuleLoader&) = delete;

    // The module's parts, loading it on the first call; nullptr when it could not be loaded, with
    // the reason in error(). A failed load is not tried again.
    const WindowsModuleParts* load();
    bool loaded() const { return m_parts != nullptr; }
    const std::string& path() const { return m_path; }
    const std::string& error() const { return m_error; }

private:
    std::string m_path;
    std::string m_version;
    std::string m_error;
    std::unique_ptr<WindowsModuleParts> m_parts;
    bool m_tried = false;
};

// The message shown when the module cannot be loaded: the file and the loader's reason.
Text windowsModuleFailure(const WindowsModuleLoader& loader);
// The program's exit status after that message.
inline constexpr int kWindowsModuleMissingStatus = 3;

// The module's parts; when it cannot be loaded, says so (standard error and a message box) and
// ends the program with kWindowsModuleMissingStatus through the platform, then returns nullptr.
const WindowsModuleParts* loadWindowsOrEnd(WindowsModuleLoader& loader);

} // namespace kestrova::app

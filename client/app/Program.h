// The program entry: builds the program-wide objects, registers the exit clean-up, runs the
// modules' set-ups, opens LoginWindow and runs the message loop. The windows that show pages come
// from the windows module (WindowsModule.h), loaded when the first of them is asked for.
#pragma once

#include "WindowFlow.h"
#include "WindowsModule.h"

#include <core/SessionState.h>
#include <functional>
#include <vector>

namespace kestrova::app {

struct ProgramParts
{
    // The windows of the executable (the login and its dialogs). The exam and study windows, and the
    // catalogue's names the executable does not know, come from the windows module.
    WindowFactories windows;
    core::ProgramObjectMakers objects;
    // Set-ups of the modules that have one, run in order before the first window opens.
    std::vector<std::function<void()>> moduleSetUps;
};

// Runs the program; returns when the message loop ends. "--version" and "--help" print and return
// at once, without a display.
//
// For screenshots and manual checks, KESTROVA_OPEN_WINDOW=<name> opens that window of the
// catalogue ("login", "subject", "exam", ...) instead of the normal path, and
// KESTROVA_SCREENSHOT=<file.png> saves a picture of it once it has settled, then ends.
int runProgram(int argc, char** argv, ProgramParts parts);

// The windows module's parts, loading the module on the first call. When it cannot be loaded the
// program says so in a message box (the file and the loader's reason) and ends with
// kWindowsModuleMissingStatus (loadWindowsOrEnd). nullptr outside runProgram.
const WindowsModuleParts* programWindows();

} // namespace kestrova::app

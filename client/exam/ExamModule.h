// What the exam windows share across the program: the program-wide browser document, the one
// ResultWindow, and the module set-up that gives the navigation click its sound on first start.
#pragma once

#include <core/Registry.h>
#include <core/SessionState.h>
#include <memory>
#include <ui/BrowserDocument.h>

namespace kestrova::exam {

class ResultWindow;

// The program-wide BrowserDocument as SessionState keeps it (made at start by the program).
std::unique_ptr<core::ProgramObject> makeProgramBrowserDocument();
// The document kept in SessionState; made there when the start-up made none (tests).
ui::BrowserDocument& browserDoc();

// The ResultWindow: made and opened hidden by the first ExamWindow, never destroyed afterwards.
ResultWindow* resultWindow();
ResultWindow& ensureResultWindow();

// Module set-up: on the program's first start the navigation click setting is made to name the
// click among the program's data files.
void seedNavigationClick();

// Hands the sound the navigation click setting names now to the browser views.
void applyNavigationClick(const core::RegistryHelper& registry);

} // namespace kestrova::exam

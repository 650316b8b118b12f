// The program-wide objects the start-up builds: the PNG control and layer that showPngPicture
// works through, and the in-memory library loader.
#pragma once

#include <core/SessionState.h>
#include <memory>

namespace kestrova::app {

std::unique_ptr<core::ProgramObject> makeProgramPngControl();
std::unique_ptr<core::ProgramObject> makeProgramPngLayer();
// Empty: the program's look comes from its own skin (ui/Skin), so no engine image is mapped.
std::unique_ptr<core::ProgramObject> makeProgramMemoryLibrary();

} // namespace kestrova::app

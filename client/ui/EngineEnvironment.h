// The browser engine's settings that travel through the environment. The engine reads them when it
// starts, which may be long after the program has (the program loads it only for the windows that
// show pages), so they are set at start-up without linking the engine.
#pragma once

#include <string>

namespace kestrova::ui {

// The flags handed to the engine through QTWEBENGINE_CHROMIUM_FLAGS. A non-empty gateway
// ("host:port") sends every host name there while URLs and Host headers stay unchanged.
std::string chromiumFlags(const std::string& gateway);
// Puts the flags (after any already in the environment) and, when running as root, the sandbox
// switch into the environment. Runs before the application object is created.
void setEngineEnvironment(const std::string& gateway);

} // namespace kestrova::ui

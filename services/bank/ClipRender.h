// Animation clips of the question bank: a short JSON description (a ".clip" file under pictures/,
// format in services/bank/README.md) made into a looping flash file with the SWF writer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::services {

// The flash version the clips are written as.
inline constexpr int kClipSwfVersion = 10;

// Makes the described clip. nullopt with the reason in error when the description is not valid
// JSON or breaks a rule of the format (the reason names the key at fault).
std::optional<std::string> renderClipToSwf(std::string_view description, std::string& error);

} // namespace kestrova::services

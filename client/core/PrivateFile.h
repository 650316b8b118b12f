// Files only the user may read, written whole: the settings store and the record queue.
#pragma once

#include <filesystem>
#include <string_view>

namespace kestrova::core {

// Writes bytes to a temporary file beside path (mode 0600 whatever the umask), syncs it, renames
// it over path and syncs the folder, which is made with mode 0700 when missing. A reader sees the
// old file or the new one, never a part. False when any step fails (the old file is then kept).
bool writePrivateFile(const std::filesystem::path& path, std::string_view bytes);

} // namespace kestrova::core

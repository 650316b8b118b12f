// The web study centre's built files (index.html, hashed assets, the service worker, the
// manifest, icons) served from one folder: a content type by extension, caching by kind, and no
// path that leaves the folder.
#pragma once

#include "http/Http.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrova::services {

// The content type of a file name by its extension; application/octet-stream when unknown.
std::string_view webContentType(std::string_view fileName);

// The file a request path names inside the folder, as a relative path: percent-decoded, each
// segment an ordinary name (no "..", ".", hidden files, backslashes, NUL or empty segments).
// "/" names index.html. nullopt for a path that cannot name a file of the folder.
std::optional<std::filesystem::path> webFilePath(std::string_view requestPath);

class StaticFiles
{
public:
    // folder: the built app; empty: nothing is served (every request is 404).
    explicit StaticFiles(std::filesystem::path folder);

    // GET (HEAD arrives as GET): the file, index.html for a navigation (a path whose last segment
    // has no dot, outside /assets/), else 404.
    Response handle(const Request& request);

    // Bytes of file content kept in memory at most; files are read again when they change.
    static constexpr std::size_t kCacheBytes = 32u << 20;

private:
    struct Kept
    {
        std::filesystem::file_time_type modified;
        std::shared_ptr<const std::string> bytes;
    };
    // The file's bytes and its validator, or nullopt when it is not a regular file of the folder.
    std::optional<std::pair<std::shared_ptr<const std::string>, std::string>>
    read(const std::filesystem::path& relative);

    std::filesystem::path m_folder; // canonical; empty when there is none
    std::mutex m_mutex;
    std::unordered_map<std::string, Kept> m_kept;
    std::size_t m_keptBytes = 0;
};

} // namespace kestrova::services

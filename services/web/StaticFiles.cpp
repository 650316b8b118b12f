/*
 * Serves the web study centre's built files from one folder. webFilePath turns a request path into
 * a relative path and checks every segment. read resolves it under the canonical folder, makes
 * sure it stays inside, and returns the bytes with an ETag made from the size and modification
 * time. It also keeps read files in a cache with a byte limit, shared across requests under a
 * mutex. handle ties these together: files under /assets/ get a long immutable cache, other files
 * are checked again through If-None-Match, and paths without an extension fall back to index.html.
 */
#include "StaticFiles.h"

#include "WebReplies.h"
#include "http/Pages.h"

#include <array>
#include <ascii/Ascii.h>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace kestrova::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAssetsPrefix = "/assets/";
constexpr std::string_view kIndex = "index.html";
// A larger file is not served from this folder: the app's files are small.
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

struct TypeOf
{
    std::string_view extension;
    std::string_view type;
};
// The 17 in the type must equal the number of entries below. Matching is by suffix on the
// lowercased name, and no extension listed is a suffix of another.
constexpr std::array<TypeOf, 17> kTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".webp", "image/webp"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".woff2", "font/woff2"},
    {".wasm", "application/wasm"},
    {".txt", "text/plain; charset=utf-8"},
    {".wav", "audio/wav"},
}};

bool hasDot(std::string_view segment)
{
    return segment.find('.') != std::string_view::npos;
}

} // namespace

std::string_view webContentType(std::string_view fileName)
{
    // The name is lowercased so "LOGO.PNG" matches too; an unknown extension falls back to a
    // generic byte stream.
    const std::string lower = ascii::toLower(fileName);
    for (const TypeOf& known : kTypes) {
        if (std::string_view(lower).ends_with(known.extension))
            return known.type;
    }
    return "application/octet-stream";
}

std::optional<fs::path> webFilePath(std::string_view requestPath)
{
    if (!requestPath.starts_with('/'))
        return std::nullopt;
    if (requestPath == "/")
        return fs::path(kIndex);
    // Decoding happens before the split, so an encoded slash becomes a separator and its segments
    // are checked like any others.
    const auto decoded = percentDecode(requestPath.substr(1), false);
    if (!decoded || !isValidUtf8(*decoded))
        return std::nullopt;
    fs::path relative;
    std::string_view rest = *decoded;
    // An empty segment refuses "//" and a trailing slash: "/a/" decodes to "a/", whose second
    // segment is empty, so the result is nullopt.
    for (;;) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        // Hidden files, "." and ".." all start with a dot; a backslash or NUL is never part of a
        // name the build makes.
        if (segment.empty() || segment.starts_with('.') || segment.find('\\') != std::string_view::npos ||
            segment.find('\0') != std::string_view::npos)
            return std::nullopt;
        for (char c : segment) {
            // Control characters, including DEL, anywhere in a segment refuse the whole path.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return std::nullopt;
        }
        relative /= std::string(segment);
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return relative;
}

StaticFiles::StaticFiles(fs::path folder)
{
    std::error_code ec;
    // An empty or unresolvable folder leaves m_folder empty, and read then fails for every file.
    // handle then answers asset and dotted paths with its file-not-found 404, and navigations with
    // the not-installed 404.
    if (!folder.empty()) {
        auto canonical = fs::canonical(folder, ec);
        if (!ec && fs::is_directory(canonical, ec))
            m_folder = std::move(canonical);
    }
}

std::optional<std::pair<std::shared_ptr<const std::string>, std::string>>
StaticFiles::read(const fs::path& relative)
{
    if (m_folder.empty())
        return std::nullopt;
    std::error_code ec;
    // A link inside the folder that points out of it is not followed.
    const fs::path file = fs::weakly_canonical(m_folder / relative, ec);
    if (ec)
        return std::nullopt;
    // The comparison is by path component, not by string prefix. For folder /srv/web, the file
    // /srv/webx/a differs at "webx" and is refused.
    const auto [end, inside] = std::mismatch(m_folder.begin(), m_folder.end(), file.begin(), file.end());
    if (end != m_folder.end())
        return std::nullopt;
    (void)inside;
    const auto status = fs::status(file, ec);
    if (ec || !fs::is_regular_file(status))
        return std::nullopt;
    const auto size = fs::file_size(file, ec);
    const auto modified = fs::last_write_time(file, ec);
    // The size and time lookups share ec, so a failure in either refuses the file.
    if (ec || size > kMaxFileBytes)
        return std::nullopt;
    const std::string validator =
        "\"" + std::to_string(size) + "-" +
        std::to_string(static_cast<std::uint64_t>(modified.time_since_epoch().count())) + "\"";
    const std::string key = file.string();
    {
        std::scoped_lock lock(m_mutex);
        // A kept copy is used only while both its modification time and its size still match;
        // otherwise the file is read again.
        if (const auto found = m_kept.find(key); found != m_kept.end() &&
                                                 found->second.modified == modified &&
                                                 found->second.bytes->size() == size)
            return std::pair{found->second.bytes, validator};
    }
    // The lock is not held while reading, so a slow disk does not block other requests. Two
    // requests may read the same file at once, and the later one replaces the entry.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto shared = std::make_shared<const std::string>(std::move(bytes).str());
    std::scoped_lock lock(m_mutex);
    if (const auto found = m_kept.find(key); found != m_kept.end()) {
        // The old entry is removed before the new one is inserted, which keeps m_keptBytes equal
        // to the sum of the kept sizes.
        m_keptBytes -= found->second.bytes->size();
        m_kept.erase(found);
    }
    // A folder larger than the cache is served from the disk for what does not fit.
    if (m_keptBytes + shared->size() <= kCacheBytes) {
        m_kept.emplace(key, Kept{modified, shared});
        m_keptBytes += shared->size();
    }
    return std::pair{shared, validator};
}

Response StaticFiles::handle(const Request& request)
{
    if (request.method != "GET") {
        Response refused = webreply::jsonError(405, "这里只能读取。");
        refused.headers.push_back({"Allow", "GET, HEAD"});
        return refused;
    }
    const bool asset = request.path.starts_with(kAssetsPrefix);
    const auto relative = webFilePath(request.path);
    if (!relative)
        return webreply::textError(404, "没有这个文件。");
    auto found = read(*relative);
    fs::path served = *relative;
    if (!found) {
        // A navigation inside the app (a path without an extension) gets the app, which routes it.
        const std::string_view last = std::string_view(request.path).substr(request.path.rfind('/') + 1);
        if (asset || hasDot(last))
            return webreply::textError(404, "没有这个文件。");
        // Switching served to the index also makes the content type HTML.
        served = kIndex;
        found = read(served);
        if (!found)
            return webreply::textError(404, "网页学习中心没有安装。");
    }
    const auto& [bytes, validator] = *found;
    if (asset) {
        // Hashed names: a changed file gets a new name, so a copy may be kept for good.
        Response response = Response::shared(bytes, std::string(webContentType(served.filename().string())));
        response.headers.push_back({"Cache-Control", "public, max-age=31536000, immutable"});
        return response;
    }
    // Everything else (the page, the service worker, the manifest) is asked again each time, so a
    // new build reaches the learner on the next start.
    if (request.header("If-None-Match") == validator) {
        Response unchanged =
            Response::bytes({}, std::string(webContentType(served.filename().string())), 304);
        unchanged.headers.push_back({"ETag", validator});
        unchanged.headers.push_back({"Cache-Control", "no-cache"});
        return unchanged;
    }
    Response response = Response::shared(bytes, std::string(webContentType(served.filename().string())));
    response.headers.push_back({"ETag", validator});
    response.headers.push_back({"Cache-Control", "no-cache"});
    return response;
}

} // namespace kestrova::services

// The question bank on tiku.kestrova.test: "/test/2013abcd/ajax.asp?r=&index=N" answers one
// question as a flat quoted body whose nine name-value pairs fall on the pieces the client
// reads when it splits the body at double quotes; "/pictures/<folder>/<name>.png" serves the
// pictures the answers point at and "/pictures/<folder>/<name>.swf" the animation clips. Answers
// are cached until the bank is imported anew.
#pragma once

#include "http/Http.h"
#include "store/Store.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kestrova::services {

// A question's picture is a drawing, "<folder>/<name>.svg", served as "<folder>/<name>.png", or an
// animation clip, "<folder>/<name>.clip", served as the flash file "<folder>/<name>.swf".
inline constexpr std::string_view kStillSuffix = ".svg";
inline constexpr std::string_view kClipSuffix = ".clip";
inline constexpr std::string_view kClipContentType = "application/x-shockwave-flash";
bool isClipPicture(std::string_view name);

class BankService
{
public:
    explicit BankService(Store& store,
                         std::chrono::milliseconds versionCheckInterval = std::chrono::milliseconds(1000));

    Response handle(const Request& request);

    // The GBK body for one question.
    static std::string questionBody(const Question& question);
    // Where the bank serves a picture: "<folder>/<name>.svg" as PNG, "<folder>/<name>.clip" as SWF.
    static std::string pictureUrl(std::string_view picture);
    // The short body for an index without a question: far fewer pieces than a question has.
    static std::string noQuestionBody(int index);

    // How many picture names are remembered: found, and not found (a few only, forgotten in bulk).
    static constexpr std::size_t kMissingPicturesKept = 256;
    struct PictureCache
    {
        std::size_t found = 0;
        std::size_t missing = 0;
    };
    PictureCache pictureCache();

private:
    Response questionResponse(const Request& request);
    Response pictureResponse(const Request& request);
    // Drops the caches when another import has happened since the last look.
    void checkVersion();

    Store& m_store;
    const std::chrono::milliseconds m_checkInterval;
    std::atomic<std::int64_t> m_checkedAt{0}; // steady clock, milliseconds
    std::shared_mutex m_mutex;
    std::int64_t m_version = -1;
    // Each index asked for: its answer's bytes, or null when the bank has no such question.
    std::unordered_map<int, std::shared_ptr<const std::string>> m_bodies;
    // Pictures the bank has (as many as it has pictures), and apart from them a few names it has
    // not: made-up names cannot fill the memory or push real pictures out.
    std::unordered_map<std::string, std::shared_ptr<const std::string>> m_pictures;
    std::unordered_set<std::string> m_missingPictures; // at most kMissingPicturesKept
};

} // namespace kestrova::services

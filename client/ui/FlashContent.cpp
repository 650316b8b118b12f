/*
 * Decides whether a server's answer is a flash file, either from its content type or from the
 * first eight bytes of its body, and pulls the media type out of a raw header block.
 * isFlashResponse joins the two tests. hasFlashHeader builds on hasFlashSignature by adding a
 * plausibility check on the stored length. Nothing is kept between calls.
 */
#include "FlashContent.h"

#include <ascii/Ascii.h>
#include <cstdint>

namespace kestrova::ui {

namespace {

// Bounds for the version byte at offset 3: a zero byte or anything above 60 makes
// hasFlashSignature fail.
constexpr unsigned kLowestVersion = 1;
constexpr unsigned kHighestVersion = 60;
constexpr std::uint32_t kSmallestFile = 13; // header, a one-byte frame size, rate and frame count
constexpr std::uint32_t kLargestFile = 256u * 1024 * 1024;

} // namespace

bool hasFlashSignature(std::string_view firstBytes)
{
    if (firstBytes.size() < 4)
        return false;
    const std::string_view signature = firstBytes.substr(0, 3);
    if (signature != "FWS" && signature != "CWS" && signature != "ZWS")
        return false;
    const auto version = static_cast<unsigned char>(firstBytes[3]);
    return version >= kLowestVersion && version <= kHighestVersion;
}

bool hasFlashHeader(std::string_view firstBytes)
{
    if (firstBytes.size() < kFlashHeaderBytes || !hasFlashSignature(firstBytes))
        return false;
    std::uint32_t length = 0;
    // Bytes 4 to 7 hold the length least significant byte first, so the loop starts at byte 7 and
    // shifts each earlier byte in: bytes 0D 00 00 00 give 13, the smallest length accepted.
    for (int i = 7; i >= 4; --i)
        length = (length << 8) | static_cast<unsigned char>(firstBytes[static_cast<std::size_t>(i)]);
    return length >= kSmallestFile && length <= kLargestFile;
}

bool isFlashContentType(std::string_view contentType)
{
    // Parameters after a semicolon are cut off and blanks trimmed before comparing, so
    // "Application/X-Shockwave-Flash ; q=1" still matches.
    const std::string_view type = ascii::trimmed(contentType.substr(0, contentType.find(';')));
    return ascii::equalsIgnoringCase(type, "application/x-shockwave-flash") ||
           ascii::equalsIgnoringCase(type, "application/vnd.adobe.flash.movie");
}

bool isFlashResponse(std::string_view firstBytes, std::string_view contentType)
{
    return isFlashContentType(contentType) || hasFlashHeader(firstBytes);
}

std::string contentTypeOf(std::string_view headerBlock)
{
    std::string found;
    std::size_t start = 0;
    while (start < headerBlock.size()) {
        std::size_t end = headerBlock.find('\n', start);
        if (end == std::string_view::npos)
            end = headerBlock.size();
        std::string_view line = headerBlock.substr(start, end - start);
        // Removing the carriage return makes CRLF and bare LF header blocks read alike.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            ascii::equalsIgnoringCase(ascii::trimmed(line.substr(0, colon)), "content-type")) {
            const std::string_view value = line.substr(colon + 1);
            // Each matching line overwrites found, so the last Content-Type line wins; a block
            // with none returns an empty string.
            found = ascii::toLower(ascii::trimmed(value.substr(0, value.find(';'))));
        }
        start = end + 1;
    }
    return found;
}

} // namespace kestrova::ui

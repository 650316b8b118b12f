// Telling a flash file by what the server answered, never by its address: a page at an address
// that ends in ".swf" may well be plain HTML, and a flash file may come as any content type.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova::ui {

// How many leading bytes of a body the decision reads.
inline constexpr std::size_t kFlashHeaderBytes = 8;

// "FWS" (plain), "CWS" (zlib) or "ZWS" (LZMA) followed by a version byte from 1 to 60: what the
// first four bytes of every flash file look like.
bool hasFlashSignature(std::string_view firstBytes);

// The whole eight-byte header: the signature and version, then the (uncompressed) file length,
// which cannot be below the smallest file of 13 bytes, and is taken as implausible above 256 MiB
// (four printable characters read as a length are far above that, so text never passes).
bool hasFlashHeader(std::string_view firstBytes);

// application/x-shockwave-flash or application/vnd.adobe.flash.movie, in any case, with or without
// parameters.
bool isFlashContentType(std::string_view contentType);

// The decision for one answer: a flash content type, or a body that begins with a flash header.
bool isFlashResponse(std::string_view firstBytes, std::string_view contentType);

// The media type of the last Content-Type line in a raw header block (after redirects the block
// holds several answers; the last is the one whose body came), lower case and without
// parameters; empty when there is none.
std::string contentTypeOf(std::string_view headerBlock);

} // namespace kestrova::ui

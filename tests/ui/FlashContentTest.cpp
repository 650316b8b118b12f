// Telling a flash file by its first bytes and its content type, never by its address.
#include <gtest/gtest.h>
#include <ui/FlashContent.h>

namespace kestrova::ui {
namespace {

using namespace std::string_literals;

// Only a body prefix and a content type reach isFlashResponse, so "HTML at a .swf address" is
// refused on its bytes alone. A row passes when it has a full valid header with any type, or a
// flash content type (any case, with parameters) with any body. The refused rows mark the header's
// rules: all eight bytes present, an upper-case signature, a version that is neither 0 nor too
// high, and a length neither below the smallest file nor past 256 MiB.
TEST(FlashContent, TheDecisionTakesBytesAndContentTypeOnly)
{
    // A plain file of 29 bytes: "FWS", version 10, length 29.
    const std::string plain = "FWS\x0a\x1d\x00\x00\x00"s;
    // Each row carries its own name in what, which the EXPECT prints, so a failure shows which
    // case broke.
    const struct
    {
        const char* what;
        // A std::string, not a const char*, so the zero bytes inside the "s" literals stay part of
        // the data instead of ending it.
        std::string firstBytes;
        const char* contentType;
        bool flash;
    } cases[] = {
        {"plain, sent as octet-stream", plain, "application/octet-stream", true},
        {"zlib", "CWS\x09\x00\x10\x00\x00"s, "", true},
        {"LZMA", "ZWS\x0d\x00\x00\x01\x00"s, "text/html", true},
        {"flash sent as HTML", plain, "text/html; charset=gbk", true},
        {"flash type, odd body", "<html>", "application/x-shockwave-flash", true},
        {"other flash type, any case, parameters", "", "Application/VND.Adobe.Flash.Movie ; q=1", true},
        {"HTML at a .swf address", "<html><bo", "text/html", false},
        {"empty body", "", "text/html", false},
        {"empty body, no type", "", "", false},
        {"signature alone", "FWS", "", false},
        {"signature and version, no length", "FWS\x0a"s, "", false},
        {"header cut short", "FWS\x0a\x1d\x00\x00"s, "", false},
        {"version 0", "FWS\x00\x1d\x00\x00\x00"s, "", false},
        {"version above any player", "FWS\x7f\x1d\x00\x00\x00"s, "", false},
        {"lower-case signature", "fws\x0a\x1d\x00\x00\x00"s, "", false},
        {"length below the smallest file", "FWS\x0a\x0c\x00\x00\x00"s, "", false},
        {"text that starts like a signature", "CWS 2013 notes", "text/plain", false},
        {"length past 256 MiB", "CWS\x0a\x00\x00\x00\x20"s, "", false},
        {"a type that only mentions flash", plain.substr(0, 3), "text/x-shockwave-flash-notes", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isFlashResponse(c.firstBytes, c.contentType), c.flash) << c.what;

    // The signature alone is what a document's first characters can show.
    EXPECT_TRUE(hasFlashSignature("FWS\x0a"s));
    // hasFlashSignature needs only four bytes, the signature and the version, while
    // isFlashResponse also needs the length.
    EXPECT_TRUE(hasFlashSignature("ZWS\x3c"s)); // version 60
    // One version above the row before is refused, so the signature check also has an upper
    // version bound.
    EXPECT_FALSE(hasFlashSignature("ZWS\x3d"s));
    // Three bytes with no version byte are not enough.
    EXPECT_FALSE(hasFlashSignature("FWS"));
    EXPECT_FALSE(hasFlashSignature("<htm"));
}

// contentTypeOf reads a raw header block that may hold several answers, as after a redirect, and
// takes the last one's type, lower-cased and cut before ';'. It returns "" when that answer has
// none. The X-Content-Type row shows the header name must match whole, not as a suffix.
TEST(FlashContent, TheContentTypeComesFromTheLastAnswersHeader)
{
    const struct
    {
        const char* what;
        const char* block;
        const char* type;
    } cases[] = {
        {"plain", "HTTP/1.1 200 OK\r\nContent-Type: application/x-shockwave-flash\r\n\r\n",
         "application/x-shockwave-flash"},
        {"case and parameters",
         "HTTP/1.1 200 OK\r\ncontent-type:  Text/HTML; charset=gbk\r\nServer: x\r\n\r\n", "text/html"},
        {"after a redirect",
         "HTTP/1.1 302 Found\r\nContent-Type: text/html\r\nLocation: /b\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n",
         "application/octet-stream"},
        {"none", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n", ""},
        {"a header that only ends in the name", "HTTP/1.1 200 OK\r\nX-Content-Type: text/plain\r\n\r\n", ""},
        {"empty block", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contentTypeOf(c.block), c.type) << c.what;
}

} // namespace
} // namespace kestrova::ui

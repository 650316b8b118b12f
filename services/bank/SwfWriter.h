// A small writer of uncompressed flash files (signature "FWS"): the header, a background colour,
// shapes filled with solid colours and bounded by straight or curved edges, and the display list
// (place a shape at a depth, move it) frame by frame. Enough for the question bank's animation
// clips, which the bank makes from their descriptions at import.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::services::swf {

// Flash measures lengths in twips, twenty to the pixel.
inline constexpr int kTwipsPerPixel = 20;

struct Rect
{
    std::int32_t xMin = 0;
    std::int32_t xMax = 0;
    std::int32_t yMin = 0;
    std::int32_t yMax = 0;
};

struct Rgb
{
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

struct Point
{
    std::int32_t x = 0; // twips, y grows downwards
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

// Where a shape's own coordinates land: x' = scaleX·x + rotateSkew1·y + translateX,
// y' = rotateSkew0·x + scaleY·y + translateY. Scale and skew are 16.16 fixed point.
struct Matrix
{
    static constexpr std::int32_t kOne = 0x10000;
    std::int32_t scaleX = kOne;
    std::int32_t scaleY = kOne;
    std::int32_t rotateSkew0 = 0;
    std::int32_t rotateSkew1 = 0;
    std::int32_t translateX = 0; // twips
    std::int32_t translateY = 0;

    static Matrix translation(std::int32_t x, std::int32_t y);
    // Turned clockwise on screen by degrees about the shape's origin, then moved to (x, y).
    static Matrix rotation(double degrees, std::int32_t x, std::int32_t y);
    bool operator==(const Matrix&) const = default;
};

// One edge of an outline: straight to `to`, or a quadratic curve to `to` through `control`.
struct Edge
{
    Point to;
    std::optional<Point> control = std::nullopt;
};

// A closed outline filled with one colour. It starts at `start`; after its last edge it is closed
// by a straight edge back to `start` when it does not end there.
struct Outline
{
    Rgb fill;
    Point start;
    std::vector<Edge> edges;
};

struct Shape
{
    std::vector<Outline> outlines;
};

// Bit fields packed most significant bit first, as flash packs rectangles, matrices and shape
// records. Signed fields are two's complement in exactly the given number of bits.
class BitWriter
{
public:
    void writeUnsigned(std::uint32_t value, int bits);
    void writeSigned(std::int32_t value, int bits);
    // Pads the byte begun last with zero bits; the next field starts on a new byte.
    void align() { m_freeBits = 0; }
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
    int m_freeBits = 0; // unused low bits of the last byte
};

// The fewest bits a signed field needs for value: 1 for 0 and -1, 2 for 1 and -2, 8 for 127 and -128.
int signedBits(std::int32_t value);
// The fewest bits an unsigned field needs for value (0 for 0).
int unsignedBits(std::uint32_t value);

// The RECT and MATRIX records, each a whole number of bytes.
std::string encodeRect(const Rect& rect);
std::string encodeMatrix(const Matrix& matrix);

enum class TagCode : std::uint16_t
{
    End = 0,
    ShowFrame = 1,
    DefineShape = 2,
    SetBackgroundColor = 9,
    PlaceObject2 = 26,
};

// Builds one file: tags are added in display order, finish() puts the header in front.
class Writer
{
public:
    // framesPerSecond is stored as 8.8 fixed point (below 256).
    Writer(std::uint8_t version, const Rect& frameSize, double framesPerSecond);

    void setBackgroundColor(Rgb colour);
    // Defines the shape under a new character id (1, 2, …). nullopt when it cannot be written:
    // no outline, more than 254 colours, or an edge longer than a shape record holds (65535 twips
    // along either axis).
    std::optional<std::uint16_t> defineShape(const Shape& shape);
    // Puts a character at a free depth, or moves what stands at the depth.
    void place(std::uint16_t depth, std::uint16_t character, const Matrix& matrix);
    void move(std::uint16_t depth, const Matrix& matrix);
    void showFrame();

    int frameCount() const { return m_frames; }
    // The whole file: the header with its length and frame count, the tags, and End.
    std::string finish() const;

private:
    void addTag(TagCode code, std::string_view body);

    std::uint8_t m_version;
    Rect m_frameSize;
    std::uint16_t m_frameRate; // 8.8
    int m_frames = 0;
    std::uint16_t m_nextCharacter = 1;
    std::string m_tags;
};

} // namespace kestrova::services::swf

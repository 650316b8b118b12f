/*
 * Encodes the pieces of an uncompressed flash file: little-endian integers, bit-packed RECT and
 * MATRIX records, and the tags that Writer emits. Each Writer call appends a tag, header and body,
 * to m_tags. defineShape turns each outline into a style-change record followed by edge records
 * with deltas in twips, and place, move and showFrame add display-list tags. finish, called last,
 * puts the signature, version, total length, stage rectangle, frame rate and frame count in front,
 * and the End tag after. The ids handed out, the frames shown and the tag bytes are the state kept
 * between calls.
 */
#include "SwfWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrova::services::swf {

namespace {

// A shape record's edge holds NumBits in four bits as bits − 2, so at most 17 bits per delta.
constexpr int kMaxEdgeBits = 17;

// Little-endian, low byte first, and bits above 16 are dropped: 0x1234 is written 34 12.
void appendU16(std::string& out, std::uint32_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void appendU32(std::string& out, std::uint32_t value)
{
    appendU16(out, value & 0xFFFF);
    appendU16(out, value >> 16);
}

std::int32_t toFixed(double value)
{
    // 16.16 fixed point: 0.5 becomes 32768, and -1 becomes -65536.
    return static_cast<std::int32_t>(std::lround(value * Matrix::kOne));
}

// The area of the outline's polygon (control points as corners) doubled; positive when it runs
// clockwise on screen, with y growing downwards.
std::int64_t doubledArea(const Outline& outline)
{
    std::vector<Point> corners{outline.start};
    for (const Edge& edge : outline.edges) {
        if (edge.control)
            corners.push_back(*edge.control);
        corners.push_back(edge.to);
    }
    std::int64_t area = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Point& a = corners[i];
        const Point& b = corners[(i + 1) % corners.size()];
        // Shoelace sum. Example: (0,0), (10,0), (10,10), (0,10) runs right, down, left and up on
        // screen, and sums to 0 + 100 + 100 + 0 = 200, which is positive, so clockwise.
        area += std::int64_t(a.x) * b.y - std::int64_t(b.x) * a.y;
    }
    return area;
}

void widen(Rect& bounds, const Point& p)
{
    bounds.xMin = std::min(bounds.xMin, p.x);
    bounds.xMax = std::max(bounds.xMax, p.x);
    bounds.yMin = std::min(bounds.yMin, p.y);
    bounds.yMax = std::max(bounds.yMax, p.y);
}

bool fitsEdge(std::int64_t delta)
{
    return delta >= -(std::int64_t(1) << (kMaxEdgeBits - 1)) &&
           delta < (std::int64_t(1) << (kMaxEdgeBits - 1));
}

// A straight edge record: the short forms for a horizontal or vertical line, else both deltas.
void writeStraightEdge(BitWriter& bits, std::int32_t dx, std::int32_t dy)
{
    // At least 2 bits, because the field stores n − 2. fitsEdge keeps n at 17 or below, which
    // stores 15 and fits four bits.
    const int n = std::max({signedBits(dx), signedBits(dy), 2});
    bits.writeUnsigned(1, 1); // edge record
    bits.writeUnsigned(1, 1); // straight
    bits.writeUnsigned(static_cast<std::uint32_t>(n - 2), 4);
    // A line along an axis drops its zero delta. Example: dx 5, dy 0 needs n 4 and writes 1 1 0010
    // 0 0 0101.
    const bool general = dx != 0 && dy != 0;
    bits.writeUnsigned(general ? 1 : 0, 1);
    if (general) {
        bits.writeSigned(dx, n);
        bits.writeSigned(dy, n);
        return;
    }
    const bool vertical = dx == 0;
    bits.writeUnsigned(vertical ? 1 : 0, 1);
    bits.writeSigned(vertical ? dy : dx, n);
}

void writeCurvedEdge(BitWriter& bits, std::int32_t cdx, std::int32_t cdy, std::int32_t adx, std::int32_t ady)
{
    // The four deltas of a curve share one bit count: the control relative to the pen, then the
    // end relative to the control.
    const int n = std::max({signedBits(cdx), signedBits(cdy), signedBits(adx), signedBits(ady), 2});
    bits.writeUnsigned(1, 1); // edge record
    bits.writeUnsigned(0, 1); // curved
    bits.writeUnsigned(static_cast<std::uint32_t>(n - 2), 4);
    bits.writeSigned(cdx, n);
    bits.writeSigned(cdy, n);
    bits.writeSigned(adx, n);
    bits.writeSigned(ady, n);
}

} // namespace

Matrix Matrix::translation(std::int32_t x, std::int32_t y)
{
    Matrix m;
    m.translateX = x;
    m.translateY = y;
    return m;
}

Matrix Matrix::rotation(double degrees, std::int32_t x, std::int32_t y)
{
    const double radians = degrees * 3.14159265358979323846 / 180.0;
    Matrix m = translation(x, y);
    // With y growing downwards, x' = cos·x − sin·y and y' = sin·x + cos·y turn a positive angle
    // clockwise on screen: at 90 degrees, (1, 0) goes to (0, 1), straight down.
    m.scaleX = toFixed(std::cos(radians));
    m.scaleY = m.scaleX;
    m.rotateSkew0 = toFixed(std::sin(radians));
    m.rotateSkew1 = -m.rotateSkew0;
    return m;
}

void BitWriter::writeUnsigned(std::uint32_t value, int bits)
{
    // Writes the lowest `bits` bits, most significant first; anything above them is ignored.
    for (int i = bits - 1; i >= 0; --i) {
        if (m_freeBits == 0) {
            m_bytes += '\0';
            m_freeBits = 8;
        }
        --m_freeBits;
        if ((value >> i) & 1u)
            m_bytes.back() =
                static_cast<char>(static_cast<unsigned char>(m_bytes.back()) | (1u << m_freeBits));
    }
}

void BitWriter::writeSigned(std::int32_t value, int bits)
{
    // Two's complement cut to the field: the low `bits` bits of the value.
    writeUnsigned(static_cast<std::uint32_t>(value), bits);
}

int signedBits(std::int32_t value)
{
    // One sign bit above the bits of the magnitude (of ~value for negatives: -1 needs only the sign).
    const std::uint32_t magnitude =
        value < 0 ? ~static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    // Example: 5 is 101, three bits, so it needs 4; -128 turns into 127, seven bits, so it needs
    // 8.
    return unsignedBits(magnitude) + 1;
}

int unsignedBits(std::uint32_t value)
{
    int bits = 0;
    while (value) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

std::string encodeRect(const Rect& rect)
{
    // One bit count serves all four fields. A 400 × 300 pixel stage, 8000 by 6000 twips, needs 14
    // bits: 5 + 4 · 14 = 61 bits, padded to 8 bytes.
    const int n = std::max(
        {signedBits(rect.xMin), signedBits(rect.xMax), signedBits(rect.yMin), signedBits(rect.yMax)});
    BitWriter bits;
    bits.writeUnsigned(static_cast<std::uint32_t>(n), 5);
    bits.writeSigned(rect.xMin, n);
    bits.writeSigned(rect.xMax, n);
    bits.writeSigned(rect.yMin, n);
    bits.writeSigned(rect.yMax, n);
    return bits.bytes();
}

std::string encodeMatrix(const Matrix& matrix)
{
    BitWriter bits;
    // Scale is written whenever either factor differs from 1. The zero scale of a hidden object
    // takes one bit per factor.
    const bool scaled = matrix.scaleX != Matrix::kOne || matrix.scaleY != Matrix::kOne;
    bits.writeUnsigned(scaled ? 1 : 0, 1);
    if (scaled) {
        const int n = std::max(signedBits(matrix.scaleX), signedBits(matrix.scaleY));
        bits.writeUnsigned(static_cast<std::uint32_t>(n), 5);
        bits.writeSigned(matrix.scaleX, n);
        bits.writeSigned(matrix.scaleY, n);
    }
    const bool rotated = matrix.rotateSkew0 != 0 || matrix.rotateSkew1 != 0;
    bits.writeUnsigned(rotated ? 1 : 0, 1);
    if (rotated) {
        const int n = std::max(signedBits(matrix.rotateSkew0), signedBits(matrix.rotateSkew1));
        bits.writeUnsigned(static_cast<std::uint32_t>(n), 5);
        bits.writeSigned(matrix.rotateSkew0, n);
        bits.writeSigned(matrix.rotateSkew1, n);
    }
    // No translation takes no bits at all.
    const int n = matrix.translateX == 0 && matrix.translateY == 0
                      ? 0
                      : std::max(signedBits(matrix.translateX), signedBits(matrix.translateY));
    bits.writeUnsigned(static_cast<std::uint32_t>(n), 5);
    bits.writeSigned(matrix.translateX, n);
    bits.writeSigned(matrix.translateY, n);
    return bits.bytes();
}

// Stored as 8.8 fixed point: 24 frames per second is 6144 (24 · 256). The clamp keeps the value
// from 1 to 0xFFFF.
Writer::Writer(std::uint8_t version, const Rect& frameSize, double framesPerSecond)
    : m_version(version), m_frameSize(frameSize),
      m_frameRate(static_cast<std::uint16_t>(std::clamp(std::lround(framesPerSecond * 256), 1L, 0xFFFFL)))
{}

void Writer::addTag(TagCode code, std::string_view body)
{
    const auto codeBits = static_cast<std::uint32_t>(code) << 6;
    // Bodies under 63 bytes get the two-byte header, with the length in its low six bits: a
    // background colour (code 9, 3 bytes) starts 0x0243, written 43 02. For 63 bytes and more, the
    // length bits read 0x3F and the 32-bit length follows.
    if (body.size() < 0x3F) {
        appendU16(m_tags, codeBits | static_cast<std::uint32_t>(body.size()));
    } else {
        appendU16(m_tags, codeBits | 0x3F);
        appendU32(m_tags, static_cast<std::uint32_t>(body.size()));
    }
    m_tags += body;
}

void Writer::setBackgroundColor(Rgb colour)
{
    const char body[] = {static_cast<char>(colour.red), static_cast<char>(colour.green),
                         static_cast<char>(colour.blue)};
    addTag(TagCode::SetBackgroundColor, std::string_view(body, 3));
}

std::optional<std::uint16_t> Writer::defineShape(const Shape& shape)
{
    // Refused before anything is written when there is nothing to draw or the id counter has
    // reached 65535.
    if (shape.outlines.empty() || m_nextCharacter == std::numeric_limits<std::uint16_t>::max())
        return std::nullopt;
    std::vector<Rgb> fills;
    Rect bounds{shape.outlines.front().start.x, shape.outlines.front().start.x,
                shape.outlines.front().start.y, shape.outlines.front().start.y};
    for (const Outline& outline : shape.outlines) {
        // Each distinct colour gets one fill style, in order of first use. The fill index of an
        // outline is that position plus 1, since 0 means no fill.
        if (std::find(fills.begin(), fills.end(), outline.fill) == fills.end())
            fills.push_back(outline.fill);
        widen(bounds, outline.start);
        for (const Edge& edge : outline.edges) {
            if (edge.control)
                widen(bounds, *edge.control);
            widen(bounds, edge.to);
        }
    }
    if (fills.size() > 254)
        return std::nullopt;

    const std::uint16_t id = m_nextCharacter;
    std::string body;
    appendU16(body, id);
    body += encodeRect(bounds);
    body += static_cast<char>(fills.size());
    for (const Rgb& fill : fills) {
        body += '\0'; // solid fill
        body += static_cast<char>(fill.red);
        body += static_cast<char>(fill.green);
        body += static_cast<char>(fill.blue);
    }
    body += '\0'; // no line styles

    // Wide enough for the highest index: 1 fill needs 1 bit, and 3 fills need 2.
    const int fillBits = unsignedBits(static_cast<std::uint32_t>(fills.size()));
    BitWriter bits;
    bits.writeUnsigned(static_cast<std::uint32_t>(fillBits), 4);
    bits.writeUnsigned(0, 4); // line style bits
    for (const Outline& outline : shape.outlines) {
        const auto fillIndex = static_cast<std::uint32_t>(
            std::find(fills.begin(), fills.end(), outline.fill) - fills.begin() + 1);
        // The fill lies right of the edges of a clockwise outline (style 1), left of an
        // anticlockwise one (style 0); the other side stays empty.
        const bool clockwise = doubledArea(outline) > 0;
        // Style change: new fill on one side, nothing on the other, pen moved to the start.
        bits.writeUnsigned(0, 1); // not an edge
        bits.writeUnsigned(0, 1); // no new styles
        bits.writeUnsigned(0, 1); // line style unchanged
        bits.writeUnsigned(1, 1); // fill style 1 given
        bits.writeUnsigned(1, 1); // fill style 0 given
        bits.writeUnsigned(1, 1); // move to
        const int moveBits = std::max(signedBits(outline.start.x), signedBits(outline.start.y));
        bits.writeUnsigned(static_cast<std::uint32_t>(moveBits), 5);
        bits.writeSigned(outline.start.x, moveBits);
        bits.writeSigned(outline.start.y, moveBits);
        // Both sides are set for every outline, so the fill of one outline never carries into the
        // next. Example: fill index 2 on an anticlockwise outline writes 2, then 0.
        bits.writeUnsigned(clockwise ? 0 : fillIndex, fillBits); // fill style 0
        bits.writeUnsigned(clockwise ? fillIndex : 0, fillBits); // fill style 1

        Point at = outline.start;
        std::vector<Edge> edges = outline.edges;
        // Closes the outline with a straight edge back to the start unless it already ends there.
        // An outline with no edges gets only this one.
        if (edges.empty() || edges.back().to != outline.start)
            edges.push_back(Edge{outline.start, std::nullopt});
        for (const Edge& edge : edges) {
            if (edge.control) {
                const std::int64_t cdx = std::int64_t(edge.control->x) - at.x;
                const std::int64_t cdy = std::int64_t(edge.control->y) - at.y;
                const std::int64_t adx = std::int64_t(edge.to.x) - edge.control->x;
                const std::int64_t ady = std::int64_t(edge.to.y) - edge.control->y;
                // Returning here leaves m_nextCharacter and m_tags untouched, so a refused shape
                // uses no id and writes no tag.
                if (!fitsEdge(cdx) || !fitsEdge(cdy) || !fitsEdge(adx) || !fitsEdge(ady))
                    return std::nullopt;
                writeCurvedEdge(bits, static_cast<std::int32_t>(cdx), static_cast<std::int32_t>(cdy),
                                static_cast<std::int32_t>(adx), static_cast<std::int32_t>(ady));
            } else {
                const std::int64_t dx = std::int64_t(edge.to.x) - at.x;
                const std::int64_t dy = std::int64_t(edge.to.y) - at.y;
                if (!fitsEdge(dx) || !fitsEdge(dy))
                    return std::nullopt;
                if (dx == 0 && dy == 0)
                    continue; // an edge that goes nowhere is left out
                writeStraightEdge(bits, static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy));
            }
            at = edge.to;
        }
    }
    bits.writeUnsigned(0, 6); // end of shape: not an edge, no flags
    body += bits.bytes();

    ++m_nextCharacter;
    addTag(TagCode::DefineShape, body);
    return id;
}

void Writer::place(std::uint16_t depth, std::uint16_t character, const Matrix& matrix)
{
    std::string body;
    // Without the move flag (0x01), the depth is taken as empty.
    body += static_cast<char>(0x06); // has matrix, has character
    appendU16(body, depth);
    appendU16(body, character);
    body += encodeMatrix(matrix);
    addTag(TagCode::PlaceObject2, body);
}

void Writer::move(std::uint16_t depth, const Matrix& matrix)
{
    std::string body;
    // 0x01 marks a move: the character already at the depth stays there under the new matrix.
    body += static_cast<char>(0x05); // has matrix, move
    appendU16(body, depth);
    body += encodeMatrix(matrix);
    addTag(TagCode::PlaceObject2, body);
}

void Writer::showFrame()
{
    addTag(TagCode::ShowFrame, {});
    ++m_frames;
}

std::string Writer::finish() const
{
    // Built fresh on each call, and the method is const, so finish can run more than once. The
    // frame count is capped at 65535.
    std::string rest = encodeRect(m_frameSize);
    appendU16(rest, m_frameRate);
    appendU16(rest, static_cast<std::uint32_t>(std::min(m_frames, 0xFFFF)));
    rest += m_tags;
    appendU16(rest, static_cast<std::uint32_t>(TagCode::End) << 6);

    std::string file = "FWS";
    file += static_cast<char>(m_version);
    // The length covers the whole file: the header adds the 3-byte signature, 1 version byte and
    // this 4-byte field, hence + 8.
    appendU32(file, static_cast<std::uint32_t>(rest.size() + 8));
    return file + rest;
}

} // namespace kestrova::services::swf

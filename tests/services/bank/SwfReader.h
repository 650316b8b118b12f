// Reads uncompressed flash files back for the tests, written from the file format's rules rather
// than from the writer: the header, the tags, and the records the bank's clips use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::test::swf {

// Reads bit fields most significant bit first from a string it holds by reference, so that string
// must outlive the reader. The offset is given in whole bytes.
class BitReader
{
public:
    BitReader(const std::string& bytes, std::size_t byteOffset = 0) : m_bytes(bytes), m_bit(byteOffset * 8) {}

    // Reading past the last byte sets the overrun flag and returns whatever bits were gathered so
    // far, so callers must check overrun(). A width of 0 returns 0 without reading.
    std::uint32_t u(int bits)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bits; ++i) {
            const std::size_t byte = m_bit / 8;
            if (byte >= m_bytes.size()) {
                m_overrun = true;
                return value;
            }
            const int bit = 7 - static_cast<int>(m_bit % 8);
            value = (value << 1) | ((static_cast<unsigned char>(m_bytes[byte]) >> bit) & 1u);
            ++m_bit;
        }
        return value;
    }
    // Sign-extends a two's complement field. For example, the two bits 11 read as raw 3 with the
    // top bit set, giving 3 − 4 = −1.
    std::int32_t s(int bits)
    {
        if (bits == 0)
            return 0;
        const std::uint32_t raw = u(bits);
        const bool negative = (raw >> (bits - 1)) & 1u;
        return negative
                   ? static_cast<std::int32_t>(static_cast<std::int64_t>(raw) - (std::int64_t(1) << bits))
                   : static_cast<std::int32_t>(raw);
    }
    // Rounds the position up to the next byte boundary, for example from bit 13 to bit 16. Records
    // that end on a byte boundary need this before the next one is read.
    void align() { m_bit = (m_bit + 7) / 8 * 8; }
    // A partly read byte counts as consumed, so this is the first byte after the current field.
    std::size_t bytePosition() const { return (m_bit + 7) / 8; }
    bool overrun() const { return m_overrun; }

private:
    const std::string& m_bytes;
    std::size_t m_bit;
    bool m_overrun = false;
};

// bits is the field width taken from the record's 5-bit prefix, kept so tests can check the width
// the writer chose.
struct Rect
{
    std::int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int bits = 0;
};

// The rect is a 5-bit width followed by four signed fields in the order xMin, xMax, yMin, yMax,
// padded to a byte.
inline Rect readRect(BitReader& in)
{
    Rect r;
    r.bits = static_cast<int>(in.u(5));
    r.xMin = in.s(r.bits);
    r.xMax = in.s(r.bits);
    r.yMin = in.s(r.bits);
    r.yMax = in.s(r.bits);
    in.align();
    return r;
}

// Scale and skew are 16.16 fixed point turned into doubles. Fields the record leaves out keep the
// identity defaults.
struct Matrix
{
    double scaleX = 1, scaleY = 1, skew0 = 0, skew1 = 0;
    std::int32_t translateX = 0, translateY = 0;
};

// The scale pair and the rotate/skew pair each have a presence bit and a 5-bit width. The
// translate pair is always present with its own width, and a width of 0 gives zero translation.
inline Matrix readMatrix(BitReader& in)
{
    Matrix m;
    if (in.u(1)) {
        const int n = static_cast<int>(in.u(5));
        m.scaleX = in.s(n) / 65536.0;
        m.scaleY = in.s(n) / 65536.0;
    }
    if (in.u(1)) {
        const int n = static_cast<int>(in.u(5));
        m.skew0 = in.s(n) / 65536.0;
        m.skew1 = in.s(n) / 65536.0;
    }
    const int n = static_cast<int>(in.u(5));
    m.translateX = in.s(n);
    m.translateY = in.s(n);
    in.align();
    return m;
}

// Reads a little-endian integer of size bytes. Because bytes.at is used, a field running past the
// end throws std::out_of_range.
inline std::uint32_t le(const std::string& bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// longHeader records that the 6-bit length held the escape value 0x3F and a 32-bit length
// followed.
struct Tag
{
    int code = -1;
    std::string body;
    bool longHeader = false;
};

struct File
{
    std::string signature;
    int version = 0;
    std::uint32_t declaredLength = 0;
    Rect frame;
    std::uint16_t rate = 0; // 8.8
    int frameCount = 0;
    std::vector<Tag> tags;
};

// nullopt when the bytes are not a whole uncompressed file whose tags end with End.
inline std::optional<File> readFile(const std::string& bytes)
{
    // The fixed header is a 3-byte signature, a version byte and a 4-byte little-endian file
    // length.
    if (bytes.size() < 8)
        return std::nullopt;
    File f;
    f.signature = bytes.substr(0, 3);
    f.version = static_cast<unsigned char>(bytes[3]);
    f.declaredLength = le(bytes, 4, 4);
    // The frame rect starts at byte 8 and is bit-packed, so the rate and frame count come at
    // whatever byte the rect ends on.
    BitReader header(bytes, 8);
    f.frame = readRect(header);
    std::size_t at = header.bytePosition();
    if (header.overrun() || at + 4 > bytes.size())
        return std::nullopt;
    f.rate = static_cast<std::uint16_t>(le(bytes, at, 2));
    f.frameCount = static_cast<int>(le(bytes, at + 2, 2));
    at += 4;
    // Each tag header is 16 bits little-endian, with the code in the top 10 bits and the length in
    // the low 6. For example, 0x0243 gives code 9 and length 3.
    while (at + 2 <= bytes.size()) {
        const std::uint32_t head = le(bytes, at, 2);
        at += 2;
        Tag tag;
        tag.code = static_cast<int>(head >> 6);
        std::size_t length = head & 0x3F;
        if (length == 0x3F) {
            if (at + 4 > bytes.size())
                return std::nullopt;
            length = le(bytes, at, 4);
            at += 4;
            tag.longHeader = true;
        }
        if (at + length > bytes.size())
            return std::nullopt;
        tag.body = bytes.substr(at, length);
        at += length;
        f.tags.push_back(tag);
        // End (code 0) must be the very last byte, and trailing data after it rejects the file.
        // Running out of bytes without an End also ends in nullopt below.
        if (tag.code == 0)
            return at == bytes.size() ? std::optional<File>(f) : std::nullopt;
    }
    return std::nullopt;
}

// A DefineShape read back: its fill colours and each outline as absolute corners (curves as
// control point then anchor), with the fill style on each side of its edges.
struct ShapeOutline
{
    std::uint32_t fill0 = 0, fill1 = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> points; // start first
    std::vector<bool> curved;                                  // per edge
};

struct Shape
{
    int id = 0;
    Rect bounds;
    std::vector<std::uint32_t> fills; // 0xRRGGBB
    std::vector<ShapeOutline> outlines;
    bool complete = false; // the end record was reached inside the body
};

// The body is laid out as a 2-byte id, the bounds rect, a fill count byte with solid RGB fills, a
// line style count that must be 0, two 4-bit index widths, then the shape records. Any unexpected
// content returns early with complete left false.
inline Shape readShape(const std::string& body)
{
    Shape shape;
    shape.id = static_cast<int>(le(body, 0, 2));
    BitReader in(body, 2);
    shape.bounds = readRect(in);
    std::size_t at = in.bytePosition();
    const int fillCount = static_cast<unsigned char>(body.at(at++));
    for (int i = 0; i < fillCount; ++i) {
        if (body.at(at) != 0)
            return shape; // only solid fills are expected
        shape.fills.push_back((std::uint32_t(static_cast<unsigned char>(body.at(at + 1))) << 16) |
                              (std::uint32_t(static_cast<unsigned char>(body.at(at + 2))) << 8) |
                              static_cast<unsigned char>(body.at(at + 3)));
        at += 4;
    }
    if (body.at(at++) != 0)
        return shape; // no line styles are expected
    BitReader records(body, at);
    const int fillBits = static_cast<int>(records.u(4));
    const int lineBits = static_cast<int>(records.u(4));
    // The pen position is absolute and carries across records. Edge records only add deltas to it.
    std::int32_t x = 0, y = 0;
    std::uint32_t fill0 = 0, fill1 = 0;
    while (!records.overrun()) {
        // A leading 0 bit marks a style-change or end record, and a leading 1 marks an edge.
        if (records.u(1) == 0) {
            const std::uint32_t flags = records.u(5);
            if (flags == 0) {
                // The shape counts as complete only if the end record fits and, after padding,
                // nothing is left in the body.
                shape.complete = !records.overrun() && records.bytePosition() == body.size();
                return shape;
            }
            // A move-to sets the pen absolutely, with its own 5-bit width.
            if (flags & 0x01) { // move to
                const int n = static_cast<int>(records.u(5));
                x = records.s(n);
                y = records.s(n);
            }
            if (flags & 0x02)
                fill0 = records.u(fillBits);
            if (flags & 0x04)
                fill1 = records.u(fillBits);
            // The line style index is read only to stay in step, since no line styles are
            // recorded.
            if (flags & 0x08)
                records.u(lineBits);
            if (flags & 0x10)
                return shape; // new styles are not expected
            // Every style change starts a new outline at the current pen position, even without a
            // move-to.
            shape.outlines.push_back({fill0, fill1, {{x, y}}, {}});
            continue;
        }
        // An edge that comes before any style change has no outline to belong to, so reading
        // stops.
        if (shape.outlines.empty())
            return shape;
        ShapeOutline& current = shape.outlines.back();
        const bool straight = records.u(1) == 1;
        // The edge width is stored as 2 less than its real value.
        const int n = static_cast<int>(records.u(4)) + 2;
        if (straight) {
            std::int32_t dx = 0, dy = 0;
            // The general-line bit selects both deltas. Otherwise a second bit picks a vertical
            // edge (dy only) or a horizontal one (dx only).
            if (records.u(1)) {
                dx = records.s(n);
                dy = records.s(n);
            } else if (records.u(1)) {
                dy = records.s(n);
            } else {
                dx = records.s(n);
            }
            x += dx;
            y += dy;
            current.points.push_back({x, y});
            current.curved.push_back(false);
        } else {
            // A curve stores the control delta and then the anchor delta, each relative to the
            // point before it.
            x += records.s(n);
            y += records.s(n);
            current.points.push_back({x, y});
            x += records.s(n);
            y += records.s(n);
            current.points.push_back({x, y});
            current.curved.push_back(true);
        }
    }
    return shape;
}

struct Placement
{
    bool move = false;
    bool hasCharacter = false;
    bool hasMatrix = false;
    int depth = 0;
    int character = 0;
    Matrix matrix;
};

// The body is a flags byte and a 2-byte depth, followed by a character id and then a matrix when
// their flags are set.
inline Placement readPlaceObject2(const std::string& body)
{
    Placement p;
    const auto flags = static_cast<unsigned char>(body.at(0));
    // The move flag means the placement changes whatever already stands at that depth.
    p.move = flags & 0x01;
    p.hasCharacter = flags & 0x02;
    p.hasMatrix = flags & 0x04;
    p.depth = static_cast<int>(le(body, 1, 2));
    std::size_t at = 3;
    if (p.hasCharacter) {
        p.character = static_cast<int>(le(body, at, 2));
        at += 2;
    }
    if (p.hasMatrix) {
        BitReader in(body, at);
        p.matrix = readMatrix(in);
    }
    return p;
}

} // namespace kestrova::test::swf

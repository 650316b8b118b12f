// The SWF writer: bit fields on values worked out by hand, and whole files read back tag by tag.
#include "SwfReader.h"

#include <bank/SwfWriter.h>
#include <gtest/gtest.h>

namespace kestrova::services::swf {
namespace {

namespace read = kestrova::test::swf;

// Turns bytes into space-separated uppercase hex pairs, so "\x16\x80" becomes "16 80".
std::string hexBytes(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// signedBits is the smallest two's complement width. 127 fits in 8 bits with its sign, 128 needs
// 9, and 0 still takes 1 bit, while unsignedBits(0) is 0.
TEST(SwfBits, FieldWidthsFollowTheSignedAndUnsignedRanges)
{
    const struct
    {
        std::int32_t value;
        int signedWidth;
    } cases[] = {{0, 1},   {-1, 1},   {1, 2},      {-2, 2},      {2, 3},      {127, 8},   {-128, 8},
                 {128, 9}, {-129, 9}, {11000, 15}, {-65536, 17}, {65535, 17}, {65536, 18}};
    for (const auto& c : cases)
        EXPECT_EQ(signedBits(c.value), c.signedWidth) << c.value;
    EXPECT_EQ(unsignedBits(0), 0);
    EXPECT_EQ(unsignedBits(1), 1);
    EXPECT_EQ(unsignedBits(255), 8);
    EXPECT_EQ(unsignedBits(256), 9);
}

TEST(SwfBits, RectAndMatrixRecordsOnKnownValues)
{
    const struct
    {
        const char* what;
        std::string bytes;
        const char* expected;
    } cases[] = {
        // A 550 × 400 stage: 15 bits per field.
        {"550x400 stage", encodeRect({0, 11000, 0, 8000}), "78 00 05 5F 00 00 0F A0 00"},
        // 00010 11 01 00 00, padded: -1 is all ones in two bits.
        {"rect with -1", encodeRect({-1, 1, 0, 0}), "16 80"},
        // No scale, no rotation, no translation bits.
        {"identity", encodeMatrix({}), "00"},
        // 0 0 00110 010100 101100: 20 and -20 twips in six bits each.
        {"translate 20,-20", encodeMatrix(Matrix::translation(20, -20)), "0C A5 80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexBytes(c.bytes), c.expected) << c.what;

    // Scale 2 and 0.5 (16.16: 0x20000 needs 19 bits), skews and a translation, read back field by field.
    Matrix m;
    m.scaleX = 0x20000;
    m.scaleY = 0x8000;
    m.rotateSkew0 = -0x4000;
    m.rotateSkew1 = 0x4000;
    m.translateX = -300;
    m.translateY = 7;
    const std::string bytes = encodeMatrix(m);
    read::BitReader in(bytes);
    ASSERT_EQ(in.u(1), 1u);
    // 0x20000 is 131072 and needs 18 magnitude bits plus a sign bit, so 19. The skew pair's
    // largest magnitude, 0x4000, needs 16.
    EXPECT_EQ(in.u(5), 19u);
    EXPECT_EQ(in.s(19), 0x20000);
    EXPECT_EQ(in.s(19), 0x8000);
    ASSERT_EQ(in.u(1), 1u);
    EXPECT_EQ(in.u(5), 16u);
    EXPECT_EQ(in.s(16), -0x4000);
    EXPECT_EQ(in.s(16), 0x4000);
    // −300 fits the 10-bit range −512 to 511.
    EXPECT_EQ(in.u(5), 10u);
    EXPECT_EQ(in.s(10), -300);
    EXPECT_EQ(in.s(10), 7);
    // The fields end within the last byte, so the encoder adds no extra byte.
    EXPECT_EQ(in.bytePosition(), bytes.size());
}

TEST(SwfBits, RotationFollowsTheScreenClockwise)
{
    // The angle is in degrees, and the last two arguments are the translation in twips.
    const Matrix quarter = Matrix::rotation(90, 100, 200);
    // (1, 0) goes to (0, 1): down the screen.
    EXPECT_EQ(quarter.scaleX, 0);
    EXPECT_EQ(quarter.rotateSkew0, Matrix::kOne);
    EXPECT_EQ(quarter.rotateSkew1, -Matrix::kOne);
    EXPECT_EQ(quarter.scaleY, 0);
    EXPECT_EQ(quarter.translateX, 100);
    EXPECT_EQ(quarter.translateY, 200);
    // A zero angle must come out exactly as a plain translation, with no rounding left in the
    // scale or skew fields.
    EXPECT_EQ(Matrix::rotation(0, 5, 6), Matrix::translation(5, 6));
}

TEST(SwfWriter, AFileReadsBackTagByTag)
{
    // The arguments are the version, the stage rect in twips and the frame rate, which must come
    // out as 12 × 256 + 128 = 0x0C80.
    Writer writer(10, {0, 4660, 0, 1920}, 12.5);
    writer.setBackgroundColor({0x7F, 0xAE, 0x5A});
    // A clockwise box with a horizontal, a vertical and a curved edge, closed by the writer; an
    // anticlockwise triangle beside it.
    Shape shape;
    // Each outline is a fill colour, a start point and edges. An edge given with a second point is
    // a curve: its first point is where the edge ends and its second is the control point, as the
    // read-back order below shows.
    shape.outlines.push_back(
        {{0x55, 0x55, 0x55}, {-200, -100}, {{{200, -100}}, {{200, 100}}, {{-200, 100}, Point{0, 300}}}});
    shape.outlines.push_back({{0xD3, 0x2F, 0x2F}, {300, 0}, {{{320, 40}}, {{340, -40}}}});
    // The first shape defined gets id 1.
    const auto id = writer.defineShape(shape);
    ASSERT_EQ(id, std::optional<std::uint16_t>(1));
    // Places character id at depth 1. The move below then changes only the matrix at that depth.
    writer.place(1, *id, Matrix::translation(1000, 960));
    writer.showFrame();
    writer.move(1, Matrix::rotation(45, 1200, 960));
    writer.showFrame();
    const std::string file = writer.finish();

    const auto parsed = read::readFile(file);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->signature, "FWS");
    EXPECT_EQ(parsed->version, 10);
    // The declared length must count the whole file, header included.
    EXPECT_EQ(parsed->declaredLength, file.size());
    EXPECT_EQ(parsed->frame.xMax, 4660);
    EXPECT_EQ(parsed->frame.yMax, 1920);
    EXPECT_EQ(parsed->rate, 0x0C80); // 12.5 as 8.8
    EXPECT_EQ(parsed->frameCount, 2);
    std::vector<int> codes;
    for (const auto& tag : parsed->tags)
        codes.push_back(tag.code);
    // The expected tags are the background, the shape, a placement and ShowFrame for each frame,
    // then End.
    EXPECT_EQ(codes, (std::vector<int>{9, 2, 26, 1, 26, 1, 0}));
    EXPECT_EQ(parsed->tags[0].body, "\x7F\xAE\x5A");

    const read::Shape back = read::readShape(parsed->tags[1].body);
    EXPECT_TRUE(back.complete);
    EXPECT_EQ(back.id, 1);
    EXPECT_EQ(back.fills, (std::vector<std::uint32_t>{0x555555, 0xD32F2F}));
    EXPECT_EQ(back.bounds.xMin, -200);
    EXPECT_EQ(back.bounds.xMax, 340);
    EXPECT_EQ(back.bounds.yMin, -100);
    EXPECT_EQ(back.bounds.yMax, 300); // the curve's control point
    ASSERT_EQ(back.outlines.size(), 2u);
    using P = std::pair<std::int32_t, std::int32_t>;
    // The writer adds a closing edge from the last point back to the start.
    EXPECT_EQ(back.outlines[0].points,
              (std::vector<P>{{-200, -100}, {200, -100}, {200, 100}, {0, 300}, {-200, 100}, {-200, -100}}));
    // There are four edges: the three given plus the closing one.
    EXPECT_EQ(back.outlines[0].curved, (std::vector<bool>{false, false, true, false}));
    // Clockwise on screen: filled on the right of its edges (style 1); anticlockwise on the left.
    EXPECT_EQ(back.outlines[0].fill1, 1u);
    EXPECT_EQ(back.outlines[0].fill0, 0u);
    EXPECT_EQ(back.outlines[1].points, (std::vector<P>{{300, 0}, {320, 40}, {340, -40}, {300, 0}}));
    // The triangle uses the second fill, on the left side of its edges.
    EXPECT_EQ(back.outlines[1].fill0, 2u);
    EXPECT_EQ(back.outlines[1].fill1, 0u);

    const read::Placement placed = read::readPlaceObject2(parsed->tags[2].body);
    EXPECT_FALSE(placed.move);
    EXPECT_TRUE(placed.hasCharacter);
    EXPECT_EQ(placed.depth, 1);
    EXPECT_EQ(placed.character, 1);
    EXPECT_EQ(placed.matrix.translateX, 1000);
    EXPECT_EQ(placed.matrix.translateY, 960);
    const read::Placement moved = read::readPlaceObject2(parsed->tags[4].body);
    EXPECT_TRUE(moved.move);
    EXPECT_FALSE(moved.hasCharacter);
    EXPECT_EQ(moved.depth, 1);
    // For 45 degrees the scale is cos 45° and the two skews are ±sin 45°, each about 0.7071.
    EXPECT_NEAR(moved.matrix.scaleX, 0.7071, 1e-4);
    EXPECT_NEAR(moved.matrix.skew0, 0.7071, 1e-4);
    EXPECT_NEAR(moved.matrix.skew1, -0.7071, 1e-4);
    EXPECT_EQ(moved.matrix.translateX, 1200);
}

TEST(SwfWriter, LongTagsUseTheLongHeaderAndOversizedShapesAreRefused)
{
    Writer writer(10, {0, 2000, 0, 2000}, 24);
    // A zigzag of 40 edges plus one long edge to (1600, 1600) gives 41 edges, enough to push the
    // body beyond the 62 bytes a short header can hold.
    Outline zigzag{{1, 2, 3}, {0, 0}, {}};
    for (int i = 1; i <= 40; ++i)
        zigzag.edges.push_back({{i * 40, (i % 2) * 40}});
    zigzag.edges.push_back({{1600, 1600}});
    ASSERT_TRUE(writer.defineShape({{zigzag}}));
    EXPECT_FALSE(writer.defineShape({})); // no outline
    // One edge across more than 65535 twips does not fit a shape record.
    EXPECT_FALSE(writer.defineShape({{Outline{{0, 0, 0}, {-40000, 0}, {{{40000, 0}}, {{0, 100}}}}}}));
    writer.showFrame();
    const std::string file = writer.finish();
    const auto parsed = read::readFile(file);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->tags.size(), 3u); // the shape, ShowFrame, End: refused shapes leave nothing
    EXPECT_TRUE(parsed->tags[0].longHeader);
    // The short header's 6-bit length holds at most 62, because 0x3F is the escape value, so a
    // longer body needs the long header.
    EXPECT_GT(parsed->tags[0].body.size(), 62u);
    const read::Shape back = read::readShape(parsed->tags[0].body);
    EXPECT_TRUE(back.complete);
    ASSERT_EQ(back.outlines.size(), 1u);
    EXPECT_EQ(back.outlines[0].points.size(), 43u); // start, 41 edges, the closing edge
    EXPECT_EQ(back.outlines[0].points.back(), (std::pair<std::int32_t, std::int32_t>{0, 0}));
}

} // namespace
} // namespace kestrova::services::swf

// Clip descriptions made into flash files: the frames, the moves between keys, and the faults a
// description is refused for.
#include "SwfReader.h"

#include <bank/ClipRender.h>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrova::services {
namespace {

namespace read = kestrova::test::swf;
using nlohmann::json;

json sampleClip()
{
    return json::parse(R"({
        "size": [200, 100], "rate": 10, "frames": 8, "background": "#102030",
        "parts": {
            "road": [{"fill": "#555555", "outline": [[0, 40], [200, 40], [200, 60], [0, 60]]}],
            "car": [{"fill": "#3a7bd5", "outline": [[-10, -5], [10, -5], [10, 5], [-10, 5]]},
                    {"fill": "#9fd3f0", "outline": [[2, -4], [6, -4], [8, 0, 6, 4], [2, 4]]}]
        },
        "objects": [
            {"part": "road"},
            {"part": "car", "keys": [{"frame": 0, "at": [0, 50]}, {"frame": 4, "at": [40, 50], "turn": 90}]}
        ]
    })");
}

TEST(ClipRender, KeysMoveTheObjectEvenlyAndItHoldsAfterTheLastKey)
{
    std::string error;
    const auto bytes = renderClipToSwf(sampleClip().dump(), error);
    ASSERT_TRUE(bytes) << error;
    const auto file = read::readFile(*bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->signature, "FWS");
    EXPECT_EQ(file->version, kClipSwfVersion);
    // Stage sizes are given in pixels and written in twips, 20 to the pixel, so a width of 200
    // becomes 4000.
    EXPECT_EQ(file->frame.xMax, 200 * 20);
    EXPECT_EQ(file->frame.yMax, 100 * 20);
    // The rate is stored as 8.8 fixed point, so 10 frames a second reads back as 10 × 256 = 2560.
    EXPECT_EQ(file->rate, 10 << 8);
    EXPECT_EQ(file->frameCount, 8);
    // Tag code 9 is SetBackgroundColor, whose body is the three colour bytes, so "#102030" must
    // arrive as 0x10, 0x20, 0x30.
    EXPECT_EQ(file->tags.front().code, 9);
    EXPECT_EQ(file->tags.front().body, "\x10\x20\x30");

    // Per frame: where the car's two shapes stand (depths 2 and 3; the road at 1 never moves).
    std::vector<std::vector<read::Placement>> frames(1);
    // Tag codes: 2 is DefineShape, 26 is PlaceObject2 and 1 is ShowFrame. Placements are collected
    // into the frame being built, and each ShowFrame opens the next one.
    int shapes = 0;
    for (const auto& tag : file->tags) {
        if (tag.code == 2) {
            const read::Shape shape = read::readShape(tag.body);
            EXPECT_TRUE(shape.complete);
            ++shapes;
        } else if (tag.code == 26) {
            frames.back().push_back(read::readPlaceObject2(tag.body));
        } else if (tag.code == 1) {
            frames.emplace_back();
        }
    }
    // The road has one outline and the car has two, so 1 + 2 = 3.
    EXPECT_EQ(shapes, 3); // every outline a shape of its own
    // Tags after the last ShowFrame, such as End, fall into one extra entry, which is dropped
    // before counting.
    frames.pop_back();    // after the last ShowFrame
    ASSERT_EQ(frames.size(), 8u);
    // In the first frame every outline is newly placed rather than moved, at depths 1 to 3 in the
    // order the objects and their outlines are listed.
    ASSERT_EQ(frames[0].size(), 3u);
    for (int depth = 1; depth <= 3; ++depth) {
        EXPECT_FALSE(frames[0][depth - 1].move);
        EXPECT_EQ(frames[0][depth - 1].depth, depth);
    }
    EXPECT_EQ(frames[0][1].matrix.translateX, 0);
    // The car's first key is at (0, 50) pixels, which is y = 50 × 20 = 1000 twips.
    EXPECT_EQ(frames[0][1].matrix.translateY, 1000);
    // Frame 2 of 4: half way, half turned.
    ASSERT_EQ(frames[2].size(), 2u);
    EXPECT_TRUE(frames[2][0].move);
    EXPECT_EQ(frames[2][0].depth, 2);
    EXPECT_EQ(frames[2][1].depth, 3);
    // Frame 2 lies halfway between the keys at frames 0 and 4, so x = 0 + 40 × 2/4 = 20 pixels,
    // which is 400 twips.
    EXPECT_EQ(frames[2][0].matrix.translateX, 20 * 20);
    // The turn is interpolated the same way, 90 × 2/4 = 45 degrees, and the reader's skew0 of sin
    // 45° is about 0.7071.
    EXPECT_NEAR(frames[2][0].matrix.skew0, 0.7071, 1e-4);
    // At the last key the car reaches 40 pixels (800 twips) and 90 degrees, where skew0 is 1.
    EXPECT_EQ(frames[4][0].matrix.translateX, 40 * 20);
    EXPECT_NEAR(frames[4][0].matrix.skew0, 1.0, 1e-4);
    for (int frame = 5; frame < 8; ++frame)
        EXPECT_TRUE(frames[frame].empty()) << "frame " << frame; // held still after the last key
}

TEST(ClipRender, AnObjectIsSeenOnlyInItsShownFramesAndBlinksThere)
{
    json clip = sampleClip();
    // The road gets a shown range and a blink pattern. In the expected result it is first drawn at
    // frame 2 and then alternates one frame on, one frame off, so frames 2 and 4 are drawn and
    // every other frame is hidden.
    clip["objects"] = json::parse(R"([{"part": "road", "shown": [2, 5], "blink": [1, 1]}])");
    std::string error;
    const auto bytes = renderClipToSwf(clip.dump(), error);
    ASSERT_TRUE(bytes) << error;
    const auto file = read::readFile(*bytes);
    ASSERT_TRUE(file);
    // Whether the road is drawn at each frame: shrunk to nothing while hidden.
    std::vector<bool> seen;
    // The state carries over between frames that have no placement, and starts hidden before any
    // tag is read.
    bool now = false;
    for (const auto& tag : file->tags) {
        // The reader's scaleX stays 1 when a matrix has no scale field, so only an explicit zero
        // scale counts as hidden.
        if (tag.code == 26)
            now = read::readPlaceObject2(tag.body).matrix.scaleX != 0;
        else if (tag.code == 1)
            seen.push_back(now);
    }
    EXPECT_EQ(seen, (std::vector<bool>{false, false, true, false, true, false, false, false}));
}

TEST(ClipRender, FaultsAreRefusedNamingTheKey)
{
    // Each case changes one key of a fresh sample clip and expects the render to fail with an
    // error containing the listed text. Object and key numbers in the messages count from 1, so
    // objects[1] is reported as "object 2".
    const struct
    {
        const char* what;
        std::function<void(json&)> change;
        const char* message;
    } cases[] = {
        {"size missing", [](json& c) { c.erase("size"); }, "has no \"size\""},
        {"stage too wide", [](json& c) { c["size"][0] = 5000; }, "size width"},
        {"rate zero", [](json& c) { c["rate"] = 0; }, "rate"},
        {"frames not whole", [](json& c) { c["frames"] = 2.5; }, "frames"},
        {"background not a colour", [](json& c) { c["background"] = "green"; }, "background"},
        {"unknown part", [](json& c) { c["objects"][1]["part"] = "bus"; }, "object 2 names the part \"bus\""},
        {"outline of two points",
         [](json& c) { c["parts"]["road"][0]["outline"] = json::parse("[[0,0],[1,1]]"); },
         "part \"road\" outline 1 outline must list at least three points"},
        {"curve as first point",
         [](json& c) { c["parts"]["road"][0]["outline"][0] = json::parse("[1,2,3,4]"); },
         "point 1 must be [x, y]"},
        {"coordinate far away", [](json& c) { c["parts"]["road"][0]["outline"][1][0] = 99999; }, "beyond"},
        {"key past the end", [](json& c) { c["objects"][1]["keys"][1]["frame"] = 8; },
         "object 2 key 2 frame"},
        {"keys out of order", [](json& c) { c["objects"][1]["keys"][1]["frame"] = 0; }, "after the frame"},
        {"turn not a number", [](json& c) { c["objects"][1]["keys"][1]["turn"] = "left"; }, "turn"},
        {"no objects", [](json& c) { c["objects"] = json::array(); }, "objects must list"},
        {"shown backwards", [](json& c) { c["objects"][0]["shown"] = json::parse("[5, 2]"); },
         "object 1 shown"},
        {"blink of zero frames", [](json& c) { c["objects"][0]["blink"] = json::parse("[0, 3]"); },
         "object 1 blink"},
    };
    // Starting every case from the untouched sample keeps each case to exactly one fault.
    for (const auto& c : cases) {
        json clip = sampleClip();
        c.change(clip);
        std::string error;
        EXPECT_FALSE(renderClipToSwf(clip.dump(), error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
    std::string error;
    // JSON that is cut short must be refused as unparsable before any key is checked.
    EXPECT_FALSE(renderClipToSwf("{\"size\": [", error));
    EXPECT_NE(error.find("not valid JSON"), std::string::npos) << error;
}

} // namespace
} // namespace kestrova::services

/*
 * Turns a JSON clip description into the bytes of an uncompressed flash file, or into the reason
 * it cannot. render checks each field as it writes: stage, rate and background go to the
 * swf::Writer first, then every outline of every part becomes a shape of its own, then each object
 * places one shape per outline at consecutive depths from 1. Frame 0 is shown after those
 * placements. Each later frame only moves the depths of objects whose matrix changed since the
 * frame before. A broken rule throws a Fault, which renderClipToSwf turns into the error text.
 */
#include "ClipRender.h"

#include "SwfWriter.h"

#include <ascii/Ascii.h>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

namespace kestrova::services {

namespace {

using nlohmann::json;

// Bounds that keep a clip small and every coordinate inside what a shape record holds.
constexpr int kMaxStagePixels = 1600;
// ±1600 pixels is ±32000 twips, so two points of an outline lie at most 64000 twips apart along an
// axis. That is inside the edge deltas defineShape accepts (below 65536).
constexpr double kMaxCoordinate = 1600; // pixels, either sign
constexpr int kMaxFrames = 1800;
constexpr int kMaxRate = 60;
constexpr std::size_t kMaxOutlinesInAll = 500;

// Thrown by the checks below; its reason names the key at fault and becomes the error of
// renderClipToSwf.
struct Fault
{
    std::string reason;
};

// The description read and checked, in pixels.
struct Key
{
    int frame = 0;
    double x = 0;
    double y = 0;
    double turn = 0; // degrees, clockwise
};

struct FrameSpan
{
    int first = 0;
    int last = 0;
};

struct ClipObject
{
    std::vector<std::uint16_t> shapes;        // one per outline of its part, bottom first
    std::vector<Key> keys;                    // ascending frames; empty: stands at the origin
    std::optional<FrameSpan> shown;           // seen only from first to last frame; absent: always
    std::optional<std::pair<int, int>> blink; // seen `first` frames, then hidden `second`, over and over

    // The shown range is tested first, then the blink cycle, counted from the first shown frame
    // (or 0). Example: shown [10, 20] and blink [3, 2] make frames 10–12 seen, 13–14 hidden, 15–17
    // seen, 18–19 hidden and 20 seen; every other frame is hidden.
    bool visibleAt(int frame) const
    {
        const int from = shown ? shown->first : 0;
        if (shown && (frame < shown->first || frame > shown->last))
            return false;
        // Both blink counts are at least 1 (framePair checks them), so the period is never zero.
        return !blink || (frame - from) % (blink->first + blink->second) < blink->first;
    }
};

double number(const json& value, const std::string& where)
{
    if (!value.is_number())
        throw Fault{where + " is not a number"};
    const double n = value.get<double>();
    if (!std::isfinite(n))
        throw Fault{where + " is not a finite number"};
    return n;
}

double coordinate(const json& value, const std::string& where)
{
    const double n = number(value, where);
    if (std::abs(n) > kMaxCoordinate)
        throw Fault{where + " lies beyond " + std::to_string(static_cast<int>(kMaxCoordinate)) + " pixels"};
    return n;
}

int wholeNumber(const json& value, const std::string& where, int low, int high)
{
    // Only JSON integers pass: 12.0 is a float to nlohmann::json and is refused, as is "12".
    if (!value.is_number_integer() || value.get<long long>() < low || value.get<long long>() > high)
        throw Fault{where + " must be a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high)};
    return static_cast<int>(value.get<long long>());
}

std::int32_t twips(double pixels)
{
    // Rounded to the nearest twip, halves away from zero: 10.33 px is 206.6 twips and becomes 207.
    return static_cast<std::int32_t>(std::lround(pixels * swf::kTwipsPerPixel));
}

swf::Rgb colour(const json& value, const std::string& where)
{
    const std::string text = value.is_string() ? value.get<std::string>() : std::string();
    if (text.size() != 7 || text[0] != '#')
        throw Fault{where + " must be a colour written #rrggbb"};
    int channel[3];
    for (int i = 0; i < 3; ++i) {
        const int high = ascii::hexValue(text[1 + 2 * i]);
        const int low = ascii::hexValue(text[2 + 2 * i]);
        if (high < 0 || low < 0)
            throw Fault{where + " must be a colour written #rrggbb"};
        channel[i] = high * 16 + low;
    }
    return {static_cast<std::uint8_t>(channel[0]), static_cast<std::uint8_t>(channel[1]),
            static_cast<std::uint8_t>(channel[2])};
}

// [x, y] is a corner reached by a straight edge, [cx, cy, x, y] a corner reached by a curve
// through (cx, cy).
swf::Outline outline(const json& item, const std::string& where)
{
    if (!item.is_object())
        throw Fault{where + " is not an object with \"fill\" and \"outline\""};
    swf::Outline result;
    // A missing "fill" reaches colour as a null value and fails there with the colour message.
    result.fill = colour(item.contains("fill") ? item["fill"] : json(), where + " fill");
    const json points = item.contains("outline") ? item["outline"] : json();
    if (!points.is_array() || points.size() < 3)
        throw Fault{where + " outline must list at least three points"};
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::string at = where + " point " + std::to_string(i + 1);
        const json& p = points[i];
        // The first point must be a plain [x, y]: it is where the pen starts, and a curve needs a
        // point before it.
        if (!p.is_array() || (p.size() != 2 && (p.size() != 4 || i == 0)))
            throw Fault{at + " must be [x, y]" + (i == 0 ? "" : " or [cx, cy, x, y]")};
        const swf::Point last{twips(coordinate(p[p.size() - 2], at)), twips(coordinate(p[p.size() - 1], at))};
        // The first point only sets the start. No edge back to it is added here, since defineShape
        // closes any outline that does not end at its start.
        if (i == 0) {
            result.start = last;
            continue;
        }
        swf::Edge edge{last, std::nullopt};
        if (p.size() == 4)
            edge.control = swf::Point{twips(coordinate(p[0], at)), twips(coordinate(p[1], at))};
        result.edges.push_back(edge);
    }
    return result;
}

std::vector<Key> keys(const json& object, const std::string& where, int frames)
{
    std::vector<Key> result;
    // With no "keys" the list stays empty and the object stays at the origin, unturned. A "keys"
    // that is present must hold at least one key.
    if (!object.contains("keys"))
        return result;
    const json& list = object["keys"];
    if (!list.is_array() || list.empty())
        throw Fault{where + " keys must be a list of at least one key"};
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string at = where + " key " + std::to_string(i + 1);
        const json& k = list[i];
        if (!k.is_object() || !k.contains("frame") || !k.contains("at") || !k["at"].is_array() ||
            k["at"].size() != 2)
            throw Fault{at + " must give \"frame\" and \"at\": [x, y]"};
        Key key;
        key.frame = wholeNumber(k["frame"], at + " frame", 0, frames - 1);
        // Frames must rise strictly, so two keys never share a frame; the scan in placement relies
        // on that order.
        if (!result.empty() && key.frame <= result.back().frame)
            throw Fault{at + " frame must come after the frame of the key before"};
        key.x = coordinate(k["at"][0], at + " at");
        key.y = coordinate(k["at"][1], at + " at");
        key.turn = k.contains("turn") ? number(k["turn"], at + " turn") : 0.0;
        result.push_back(key);
    }
    return result;
}

std::pair<int, int> framePair(const json& object, const char* key, const std::string& where, int low,
                              int high)
{
    // Callers check contains first: operator[] of a const nlohmann::json needs the key to exist.
    const json& value = object[key];
    if (!value.is_array() || value.size() != 2)
        throw Fault{where + " " + key + " must be a pair of whole numbers"};
    return {wholeNumber(value[0], where + " " + key, low, high),
            wholeNumber(value[1], where + " " + key, low, high)};
}

// Where the object's keys put it at a frame: held before its first key and after its last, moved
// and turned evenly in between.
swf::Matrix placement(const std::vector<Key>& keys, int frame)
{
    if (keys.empty())
        return {};
    // The scan leaves before at the last key at or before frame, and after at the first key past
    // it. Before the first key both point to the first key; after the last key both point to the
    // last.
    const Key* before = &keys.front();
    const Key* after = &keys.front();
    for (const Key& key : keys) {
        if (key.frame <= frame)
            before = after = &key;
        else {
            after = &key;
            break;
        }
    }
    double t = 0;
    // Example: keys at frame 10 (x 0, turn 0) and frame 20 (x 100, turn 90) give, at frame 15, t =
    // 0.5, x 50 and turn 45. With both pointers on one key, t stays 0.
    if (after->frame != before->frame && frame > before->frame)
        t = double(frame - before->frame) / double(after->frame - before->frame);
    const double x = before->x + (after->x - before->x) * t;
    const double y = before->y + (after->y - before->y) * t;
    const double turn = before->turn + (after->turn - before->turn) * t;
    return swf::Matrix::rotation(turn, twips(x), twips(y));
}

// Where the object stands at a frame; a hidden object stands there shrunk to nothing.
swf::Matrix placement(const ClipObject& object, int frame)
{
    swf::Matrix matrix = placement(object.keys, frame);
    // Scale and skew go to zero while the translation stays. A change of visibility therefore
    // changes the matrix, and the frame loop sends it as a move like any other.
    if (!object.visibleAt(frame)) {
        matrix.scaleX = matrix.scaleY = 0;
        matrix.rotateSkew0 = matrix.rotateSkew1 = 0;
    }
    return matrix;
}

std::string render(const json& clip)
{
    if (!clip.is_object())
        throw Fault{"the clip must be one object"};
    const auto field = [&clip](const char* key) -> const json& {
        if (!clip.contains(key))
            throw Fault{std::string("has no \"") + key + "\""};
        return clip[key];
    };
    const json& size = field("size");
    if (!size.is_array() || size.size() != 2)
        throw Fault{"size must be [width, height] in pixels"};
    const int width = wholeNumber(size[0], "size width", 1, kMaxStagePixels);
    const int height = wholeNumber(size[1], "size height", 1, kMaxStagePixels);
    const int rate = wholeNumber(field("rate"), "rate", 1, kMaxRate);
    const int frames = wholeNumber(field("frames"), "frames", 1, kMaxFrames);

    // The rectangle is xMin, xMax, yMin, yMax in twips: a 400 × 300 pixel stage is 0 to 8000 by 0
    // to 6000.
    swf::Writer writer(kClipSwfVersion, {0, twips(width), 0, twips(height)}, rate);
    writer.setBackgroundColor(colour(field("background"), "background"));

    const json& parts = field("parts");
    if (!parts.is_object() || parts.empty())
        throw Fault{"parts must name at least one part"};
    std::map<std::string, std::vector<std::uint16_t>> shapesOfPart;
    std::size_t outlines = 0;
    for (const auto& [name, list] : parts.items()) {
        const std::string where = "part \"" + name + "\"";
        if (!list.is_array() || list.empty())
            throw Fault{where + " must be a list of filled outlines"};
        std::vector<std::uint16_t>& shapes = shapesOfPart[name];
        for (std::size_t i = 0; i < list.size(); ++i) {
            // Counted before each shape is defined, so no shape beyond the limit reaches the
            // writer.
            if (++outlines > kMaxOutlinesInAll)
                throw Fault{"the parts hold more than " + std::to_string(kMaxOutlinesInAll) + " outlines"};
            // Every outline is a shape of its own, so overlapping colours of one part stack in order.
            const auto id = writer.defineShape(
                swf::Shape{{outline(list[i], where + " outline " + std::to_string(i + 1))}});
            if (!id)
                throw Fault{where + " outline " + std::to_string(i + 1) + " cannot be written"};
            shapes.push_back(*id);
        }
    }

    const json& objects = field("objects");
    if (!objects.is_array() || objects.empty())
        throw Fault{"objects must list at least one object"};
    std::vector<ClipObject> placed;
    // Depths are handed out in object order and, within an object, in outline order. Later objects
    // stand above earlier ones, and the outlines of a part stack bottom first.
    std::uint16_t depth = 1;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const std::string where = "object " + std::to_string(i + 1);
        const json& object = objects[i];
        if (!object.is_object() || !object.contains("part") || !object["part"].is_string())
            throw Fault{where + " must name its \"part\""};
        const auto part = shapesOfPart.find(object["part"].get<std::string>());
        if (part == shapesOfPart.end())
            throw Fault{where + " names the part \"" + object["part"].get<std::string>() +
                        "\", which is not defined"};
        // The object takes its own copy of the shape ids of its part; shown and blink stay absent
        // unless given.
        ClipObject clipObject{part->second, keys(object, where, frames), std::nullopt, std::nullopt};
        if (object.contains("shown")) {
            const auto [first, last] = framePair(object, "shown", where, 0, frames - 1);
            if (last < first)
                throw Fault{where + " shown must not end before it begins"};
            clipObject.shown = FrameSpan{first, last};
        }
        if (object.contains("blink"))
            clipObject.blink = framePair(object, "blink", where, 1, frames);
        // Frame 0 is placed with its own matrix, so an object hidden at the start is placed shrunk
        // rather than left out, and every depth is filled from the first frame.
        const swf::Matrix start = placement(clipObject, 0);
        for (std::uint16_t shape : clipObject.shapes)
            writer.place(depth++, shape, start);
        placed.push_back(std::move(clipObject));
    }
    writer.showFrame();

    for (int frame = 1; frame < frames; ++frame) {
        // at retraces the depths handed out above: same objects, same order, one step per shape
        // whether it moved or not. A skipped step would move the wrong depths.
        std::uint16_t at = 1;
        for (const ClipObject& object : placed) {
            const swf::Matrix now = placement(object, frame);
            // Only a changed matrix is sent, so objects holding still add no tags.
            const bool moved = !(now == placement(object, frame - 1));
            for (std::size_t s = 0; s < object.shapes.size(); ++s, ++at) {
                if (moved)
                    writer.move(at, now);
            }
        }
        writer.showFrame();
    }
    return writer.finish();
}

} // namespace

std::optional<std::string> renderClipToSwf(std::string_view description, std::string& error)
{
    json clip;
    try {
        clip = json::parse(description);
    } catch (const json::parse_error& e) {
        error = std::string("not valid JSON (") + e.what() + ")";
        return std::nullopt;
    }
    try {
        return render(clip);
    } catch (const Fault& fault) {
        error = fault.reason;
        return std::nullopt;
    } catch (const json::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

} // namespace kestrova::services

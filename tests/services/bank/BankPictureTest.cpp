// Checks that the bank's drawings are true to the road: prohibition signs with the symbol over the bar
// and inside the ring, warning symbols inside the triangle's inner border, and no picture that names
// an option of its question.
//
// A sign is drawn in layers, one top-level element each (see the bank's README). The checks render
// every layer alone with librsvg, the renderer the import uses, and judge the pixels, so that they
// hold for any way of drawing a symbol.
#include <algorithm>
#include <cairo.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kBankDir = KESTROVA_BANK_DIR;
constexpr int kSize = 400; // pixels a side: the signs' 200-unit canvas at twice its size

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A drawing cut into its opening <svg> tag and its top-level elements, in drawing order.
struct Layers
{
    std::string head;
    std::vector<std::string> elements;

    std::string document(const std::vector<std::size_t>& which) const
    {
        std::string svg = head;
        for (std::size_t i : which)
            svg += elements[i];
        return svg + "</svg>";
    }
};

Layers splitLayers(const std::string& svg)
{
    Layers layers;
    const std::size_t open = svg.find("<svg");
    const std::size_t headEnd = svg.find('>', open);
    const std::size_t close = svg.rfind("</svg>");
    if (open == std::string::npos || headEnd == std::string::npos || close == std::string::npos ||
        close < headEnd)
        return layers;
    layers.head = svg.substr(open, headEnd + 1 - open);
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t at = svg.find('<', headEnd); at < close; at = svg.find('<', at + 1)) {
        const std::size_t end = svg.find('>', at);
        if (end == std::string::npos || end > close)
            break;
        const bool closing = svg[at + 1] == '/';
        const bool selfClosing = svg[end - 1] == '/';
        if (depth == 0 && !closing)
            start = at;
        if (closing)
            --depth;
        else if (!selfClosing)
            ++depth;
        if (depth == 0)
            layers.elements.push_back(svg.substr(start, end + 1 - start));
        at = end;
    }
    return layers;
}

struct Pixel
{
    int r = 0, g = 0, b = 0, a = 0; // straight (not premultiplied) colour

    bool painted() const { return a >= 128; }
    bool red() const { return painted() && r > 150 && g < 90 && b < 90; }
    bool yellow() const { return painted() && r > 180 && g > 150 && b < 90; }
    bool dark() const { return painted() && (r * 299 + g * 587 + b * 114) / 1000 < 110; }
};

// Pixels of a drawing rendered on a transparent canvas of kSize × kSize.
class Image
{
public:
    static Image render(const std::string& svg)
    {
        Image image;
        GError* error = nullptr;
        RsvgHandle* handle =
            rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
        if (!handle) {
            if (error)
                g_error_free(error);
            return image;
        }
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize), cairo_surface_destroy);
        std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
        const RsvgRectangle viewport{0, 0, kSize, kSize};
        const bool drawn = rsvg_handle_render_document(handle, cr.get(), &viewport, &error);
        g_object_unref(handle);
        if (error)
            g_error_free(error);
        if (!drawn)
            return image;
        cairo_surface_flush(surface.get());
        const unsigned char* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        image.m_pixels.resize(static_cast<std::size_t>(kSize * kSize));
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const std::uint32_t argb = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
                Pixel& p = image.m_pixels[static_cast<std::size_t>(y * kSize + x)];
                p.a = static_cast<int>(argb >> 24);
                if (p.a > 0) {
                    p.r = static_cast<int>(((argb >> 16) & 0xff) * 255 / static_cast<unsigned>(p.a));
                    p.g = static_cast<int>(((argb >> 8) & 0xff) * 255 / static_cast<unsigned>(p.a));
                    p.b = static_cast<int>((argb & 0xff) * 255 / static_cast<unsigned>(p.a));
                }
            }
        }
        return image;
    }

    bool valid() const { return !m_pixels.empty(); }
    const Pixel& at(int x, int y) const { return m_pixels[static_cast<std::size_t>(y * kSize + x)]; }
    const Pixel& at(std::size_t i) const { return m_pixels[i]; }
    std::size_t size() const { return m_pixels.size(); }

    std::size_t count(bool (Pixel::*test)() const) const
    {
        return static_cast<std::size_t>(
            std::count_if(m_pixels.begin(), m_pixels.end(), [test](const Pixel& p) { return (p.*test)(); }));
    }

    // Most of what the layer paints is of the tested colour.
    bool mostly(bool (Pixel::*test)() const) const
    {
        const std::size_t painted = count(&Pixel::painted);
        return painted > 0 && count(test) * 10 >= painted * 9;
    }

private:
    std::vector<Pixel> m_pixels;
};

// The pixels reached from (x, y) through pixels that pass `open`.
template <typename Open> std::vector<bool> flood(int x0, int y0, Open open)
{
    std::vector<bool> seen(static_cast<std::size_t>(kSize * kSize), false);
    std::vector<std::pair<int, int>> stack = {{x0, y0}};
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        if (x < 0 || y < 0 || x >= kSize || y >= kSize)
            continue;
        const std::size_t i = static_cast<std::size_t>(y * kSize + x);
        if (seen[i] || !open(x, y))
            continue;
        seen[i] = true;
        stack.insert(stack.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
    }
    return seen;
}

std::vector<fs::path> signs(const std::string& prefix)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kBankDir / "pictures" / "signs")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".svg"))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Prohibition signs (禁令标志): white ground, red ring, red bar, black symbol. The symbol lies over the
// bar (the bar is drawn first) and inside the ring.
TEST(BankSigns, ProhibitionSymbolsLieOverTheBarAndInsideTheRing)
{
    int ringed = 0;
    int barred = 0;
    for (const fs::path& file : signs("p-")) {
        const std::string name = file.filename().string();
        const Layers layers = splitLayers(readFile(file));
        ASSERT_FALSE(layers.elements.empty()) << name << ": no layers";
        std::vector<Image> alone;
        for (std::size_t i = 0; i < layers.elements.size(); ++i) {
            alone.push_back(Image::render(layers.document({i})));
            ASSERT_TRUE(alone.back().valid()) << name << ": layer " << i << " does not render";
        }
        const int centre = kSize / 2;
        // The ring: the largest red layer above the ground that leaves the centre open; the bar: a
        // narrow red layer across the centre. Signs with a red ground (禁止驶入, 停车让行) have neither.
        std::size_t ring = 0;
        std::vector<std::size_t> bars;
        for (std::size_t i = 1; i < alone.size(); ++i) {
            if (!alone[i].mostly(&Pixel::red))
                continue;
            if (alone[i].at(centre, centre).painted()) {
                if (alone[i].count(&Pixel::painted) * 4 < alone[i].size())
                    bars.push_back(i);
            } else if (ring == 0 || alone[i].count(&Pixel::painted) > alone[ring].count(&Pixel::painted)) {
                ring = i;
            }
        }
        if (ring == 0)
            continue;
        ++ringed;
        std::vector<std::size_t> symbol;
        for (std::size_t i = 1; i < alone.size(); ++i) {
            if (i != ring && std::find(bars.begin(), bars.end(), i) == bars.end())
                symbol.push_back(i);
        }
        if (symbol.empty())
            continue;
        const Image whole = Image::render(layers.document([&] {
            std::vector<std::size_t> all(layers.elements.size());
            for (std::size_t i = 0; i < all.size(); ++i)
                all[i] = i;
            return all;
        }()));
        const Image drawing = Image::render(layers.document(symbol));
        ASSERT_TRUE(whole.valid() && drawing.valid()) << name;

        // Inside the ring: every symbol pixel is reached from the centre without crossing the ring.
        const std::vector<bool> inside =
            flood(centre, centre, [&](int x, int y) { return alone[ring].at(x, y).a < 40; });
        std::size_t outside = 0;
        for (std::size_t i = 0; i < drawing.size(); ++i)
            outside += drawing.at(i).painted() && !inside[i] ? 1 : 0;
        EXPECT_EQ(outside, 0u) << name << ": " << outside << " symbol pixels lie on or outside the ring";

        // Over the bar: where bar and symbol meet, the sign shows the symbol, not the bar's red.
        if (bars.empty())
            continue;
        ++barred;
        std::size_t covered = 0;
        for (std::size_t i = 0; i < drawing.size(); ++i) {
            const bool underBar = std::any_of(bars.begin(), bars.end(),
                                              [&](std::size_t b) { return alone[b].at(i).painted(); });
            covered += underBar && drawing.at(i).painted() && whole.at(i).red() ? 1 : 0;
        }
        EXPECT_EQ(covered, 0u) << name << ": the bar is drawn over " << covered
                               << " pixels of the symbol; draw the bar first";
    }
    EXPECT_GT(ringed, 10) << "prohibition signs with a red ring not recognised";
    EXPECT_GT(barred, 5) << "prohibition signs with a bar not recognised";
}

// Warning signs (警告标志): yellow triangle, black inner border, black symbol inside that border.
TEST(BankSigns, WarningSymbolsStayInsideTheInnerBorder)
{
    int checked = 0;
    for (const fs::path& file : signs("w-")) {
        const std::string name = file.filename().string();
        const Layers layers = splitLayers(readFile(file));
        ASSERT_GE(layers.elements.size(), 3u) << name << ": plate, border and symbol expected";
        const Image first = Image::render(layers.document({0}));
        ASSERT_TRUE(first.valid()) << name;
        // The plate's centre of area: a triangle's lies inside whatever border it has.
        long sumX = 0, sumY = 0, area = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                if (first.at(x, y).painted()) {
                    sumX += x;
                    sumY += y;
                    ++area;
                }
            }
        }
        ASSERT_GT(area, 0) << name << ": the plate draws nothing";
        const int cx = static_cast<int>(sumX / area);
        const int cy = static_cast<int>(sumY / area);
        ASSERT_TRUE(first.at(cx, cy).yellow()) << name << ": the first layer is the yellow plate";
        // The plate: the leading layers that span the triangle and leave its centre yellow; the rest is
        // the symbol.
        std::vector<std::size_t> plate;
        std::vector<std::size_t> symbol;
        for (std::size_t i = 0; i < layers.elements.size(); ++i) {
            const Image layer = Image::render(layers.document({i}));
            const bool platePart = symbol.empty() && layer.at(cx, cy).yellow() &&
                                   layer.count(&Pixel::painted) * 2 > static_cast<std::size_t>(area);
            (platePart ? plate : symbol).push_back(i);
        }
        ASSERT_FALSE(symbol.empty()) << name << ": no symbol";
        const Image plateImage = Image::render(layers.document(plate));
        const std::vector<bool> inside =
            flood(cx, cy, [&](int x, int y) { return !plateImage.at(x, y).dark(); });
        const auto insideArea = std::count(inside.begin(), inside.end(), true);
        EXPECT_LT(insideArea * 10, area * 8) << name << ": the plate has no inner border";
        const Image drawing = Image::render(layers.document(symbol));
        ASSERT_TRUE(drawing.valid()) << name;
        std::size_t outside = 0;
        for (std::size_t i = 0; i < drawing.size(); ++i)
            outside += drawing.at(i).painted() && !inside[i] ? 1 : 0;
        EXPECT_EQ(outside, 0u) << name << ": " << outside
                               << " symbol pixels lie on or outside the inner border";
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

// The texts a drawing writes (<text> elements, their <tspan>s joined), entities decoded, trimmed.
std::vector<std::string> drawnTexts(const std::string& svg)
{
    std::vector<std::string> texts;
    static const std::regex textElement(R"(<text\b[^>]*>([\s\S]*?)</text>)");
    static const std::regex tag(R"(<[^>]*>)");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), textElement); it != std::sregex_iterator();
         ++it) {
        std::string text = std::regex_replace((*it)[1].str(), tag, "");
        for (const auto& [entity, plain] : std::map<std::string, std::string>{
                 {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
            for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
                text.replace(at, entity.size(), plain);
        }
        const std::size_t first = text.find_first_not_of(" \t\n");
        const std::size_t last = text.find_last_not_of(" \t\n");
        if (first != std::string::npos)
            texts.push_back(text.substr(first, last + 1 - first));
    }
    return texts;
}

bool holdsChinese(const std::string& utf8)
{
    // Three-byte UTF-8 sequences from U+4E00 to U+9FFF start with the bytes E4 to E9.
    return std::any_of(utf8.begin(), utf8.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0xE4 && b <= 0xE9;
    });
}

// A picture shows the situation, never what to do about it: no label in a drawing names an option,
// either by writing the option out or by writing a word only the options use. A sign's own legend
// (signs/) is the sign as it stands on the road and is exempt; so are names of road users (A, B车,
// 甲车, 本车), which the options use to say who goes first.
TEST(BankPictures, NoLabelNamesAnOption)
{
    static const std::regex roadUser(R"(^([A-Z]|[A-Z]车|甲车|乙车|丙车|丁车|本车)$)");
    int labelled = 0;
    for (const char* file : {"subject1.json", "subject4.json"}) {
        std::ifstream in(kBankDir / file);
        const json bank = json::parse(in, nullptr, false);
        ASSERT_TRUE(bank.is_object()) << file;
        for (const json& q : bank["questions"]) {
            const std::string picture = q.value("picture", "");
            if (!picture.ends_with(".svg") || picture.starts_with("signs/"))
                continue;
            const std::string question = q.value("question", "");
            const std::vector<std::string> texts = drawnTexts(readFile(kBankDir / "pictures" / picture));
            labelled += texts.empty() ? 0 : 1;
            for (const std::string& text : texts) {
                if (!holdsChinese(text) || std::regex_match(text, roadUser))
                    continue;
                for (const json& option : q["options"]) {
                    const std::string o = option.get<std::string>();
                    if (o.empty())
                        continue;
                    const bool writesOption = text.find(o) != std::string::npos;
                    const bool pointsAtOption =
                        o.find(text) != std::string::npos && question.find(text) == std::string::npos;
                    EXPECT_FALSE(writesOption || pointsAtOption)
                        << file << " index " << q.value("index", -1) << ": " << picture << " writes 「"
                        << text << "」, which names the option 「" << o << "」";
                }
            }
        }
    }
    EXPECT_GT(labelled, 20) << "no labelled picture found to check";
}

// The label check's own reading of a drawing: tspans joined, entities decoded.
TEST(BankPictures, DrawnTextsAreReadWhole)
{
    const std::string svg =
        R"(<svg><text x="1">警告<tspan>标志</tspan></text><text> A &amp; B </text></svg>)";
    EXPECT_EQ(drawnTexts(svg), (std::vector<std::string>{"警告标志", "A & B"}));
}

} // namespace

// PNG image controls, drawing wrappers and layered windows: placement arithmetic, the draw-state
// machine, what a control shows, font descriptions, image decoding, and layer composition.
#include <QBuffer>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <ui/Controls.h>
#include <ui/PngLayerWindow.h>
#include <ui/Window.h>

namespace kestrova::ui {
namespace {

// Yields the encoded PNG bytes of one flat colour, the same form controls get from files; ARGB32
// keeps the colour's alpha, which the first picture test checks.
QByteArray png(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// placeImage gives an image's rectangle in a box. kPlaceFit shrinks it keeping its proportions and
// centres it, but never enlarges it. kPlaceStretch fills the box. Placement 0, or an unknown value
// such as 7, keeps the natural size at the top-left, even past the box. For 333x100 in 200x200:
// the width becomes 200, the height 100·200/333 = 60.06, cut to 60, and the top is (200−60)/2 =
// 70.
TEST(PngPlacementTest, FitStretchAndNaturalSize)
{
    struct Case
    {
        QSize image;
        QSize box;
        int placement;
        QRect expected;
    };
    // For 300x600: fitting the width first gives 200x400, still too tall, so the height is fitted
    // next, giving 100x200 at a left edge of (200−100)/2 = 50.
    for (const Case& c :
         {Case{{400, 100}, {200, 200}, kPlaceFit, {0, 75, 200, 50}},
          Case{{100, 100}, {200, 200}, kPlaceFit, {50, 50, 100, 100}}, // never enlarged
          Case{{100, 400}, {200, 200}, kPlaceFit, {75, 0, 50, 200}},
          Case{{333, 100}, {200, 200}, kPlaceFit, {0, 70, 200, 60}},  // 100·200/333 cut to 60
          Case{{300, 600}, {200, 200}, kPlaceFit, {50, 0, 100, 200}}, // width first, then height
          Case{{400, 100}, {200, 200}, kPlaceStretch, {0, 0, 200, 200}},
          Case{{290, 83}, {356, 97}, 0, {0, 0, 290, 83}}, Case{{400, 100}, {200, 200}, 7, {0, 0, 400, 100}}})
        EXPECT_EQ(placeImage(c.image, c.box, c.placement), c.expected)
            << c.image.width() << "x" << c.image.height() << " placement " << c.placement;
}

// nextDrawState depends only on the state and the event. A press holds against mouse moves and
// focus loss. Button-up turns pressed into hover but leaves normal as it is. Focus-in only lowers
// pressed to hover. Disabling wins from hover, and enabling brings a disabled control back to
// normal.
TEST(PngDrawStateTest, EveryTransition)
{
    struct Case
    {
        int from;
        ControlEvent event;
        int to;
    };
    for (const Case& c : {Case{kStateNormal, ControlEvent::MouseMove, kStateHover},
                          Case{kStatePressed, ControlEvent::MouseMove, kStatePressed},
                          Case{kStateHover, ControlEvent::ButtonDown, kStatePressed},
                          Case{kStatePressed, ControlEvent::ButtonUp, kStateHover},
                          Case{kStateNormal, ControlEvent::ButtonUp, kStateNormal},
                          Case{kStateHover, ControlEvent::MouseLeave, kStateNormal},
                          Case{kStatePressed, ControlEvent::FocusIn, kStateHover},
                          Case{kStateNormal, ControlEvent::FocusIn, kStateNormal},
                          Case{kStateHover, ControlEvent::FocusOut, kStateNormal},
                          Case{kStatePressed, ControlEvent::FocusOut, kStatePressed},
                          Case{kStateHover, ControlEvent::Disabled, kStateDisabled},
                          Case{kStateDisabled, ControlEvent::Enabled, kStateNormal}})
        EXPECT_EQ(nextDrawState(c.from, c.event), c.to) << c.from << " " << static_cast<int>(c.event);
}

// One real window with a 356x97 PictureBox in its client area. It is opened and exposed before
// each test, so paints really happen.
class PngControlTest : public ::testing::Test
{
protected:
    Window window{"PngWindow", "png", 0, 0, 428, 370};
    // A raw pointer that the fixture never deletes.
    PictureBox* box = new PictureBox(window.client(), "图片框3", 44, 3, 356, 97);

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running on a window that never opened.
        ASSERT_TRUE(window.open());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { window.hide(); }
};

// showPngPicture makes the box an image button. The picture is 290x83 and half transparent. Points
// inside it keep that alpha, while the strips right of x 290 and below y 83 stay fully
// transparent.
TEST_F(PngControlTest, ThePictureShowsWithItsAlphaAndLeavesTheRestToWhatLiesBeneath)
{
    const QImage before = renderControl(box);
    showPngPicture(box, png({290, 83}, QColor(200, 30, 30, 128)));
    EXPECT_EQ(box->property(kPropType).toInt(), kTypeImageButton);
    // Nothing is drawn before the control's first paint.
    if (!box->property(kPropSnapshot).toBool()) {
        // kPropSnapshot is set only once the control has painted. Before that a render gives
        // transparent pixels, so this check runs only if no paint has happened yet.
        EXPECT_EQ(renderControl(box).pixelColor(10, 10).alpha(), 0);
    }
    // repaint() paints at once, which is what sets the snapshot flag checked next.
    box->repaint();
    ASSERT_TRUE(box->property(kPropSnapshot).toBool());
    const QImage shown = renderControl(box);
    ASSERT_EQ(shown.size(), QSize(356, 97));
    const QColor inside = shown.pixelColor(10, 10);
    EXPECT_GT(inside.alpha(), 100);
    // The range 100 to 160 brackets the source alpha of 128.
    EXPECT_LT(inside.alpha(), 160);                  // the PNG's own alpha
    EXPECT_EQ(shown.pixelColor(300, 10).alpha(), 0); // the right strip
    EXPECT_EQ(shown.pixelColor(10, 90).alpha(), 0);  // the bottom strip
    (void)before;

    // With only a normal image the picture is the same in every state.
    for (const int state : {kStateHover, kStatePressed, kStateDisabled}) {
        // The state is set directly, not through nextDrawState, so only the drawing for each state
        // is tested.
        box->setProperty(kPropDrawState, state);
        EXPECT_EQ(renderControl(box), shown) << state;
    }
}

// setImagesFromBytes takes the normal, hover, pressed and disabled bytes in that order: red,
// green, blue, and bytes that are no image. Moving gives hover and green, pressing gives blue,
// releasing returns to hover, and disabling falls back to the normal red because the disabled
// image failed to decode.
TEST_F(PngControlTest, StateImagesFollowTheMouseAndTheEnabledState)
{
    PngControl control;
    control.attachImageButton(box);
    control.setImagesFromBytes(png({10, 10}, Qt::red), png({10, 10}, Qt::green), png({10, 10}, Qt::blue),
                               QByteArray("not an image"));
    box->repaint();
    // A fresh render at each call, so each check sees the current state.
    const auto colour = [this] { return renderControl(box).pixelColor(5, 5); };
    EXPECT_EQ(colour(), QColor(Qt::red));
    QTest::mouseMove(box, QPoint(5, 5));
    EXPECT_EQ(box->property(kPropDrawState).toInt(), kStateHover);
    EXPECT_EQ(colour(), QColor(Qt::green));
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(colour(), QColor(Qt::blue));
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(box->property(kPropDrawState).toInt(), kStateHover);
    box->setEnabled(false);
    EXPECT_EQ(box->property(kPropDrawState).toInt(), kStateDisabled);
    EXPECT_EQ(colour(), QColor(Qt::red)); // the disabled bytes were no image: the normal one shows
    box->setEnabled(true);
    EXPECT_EQ(box->property(kPropDrawState).toInt(), kStateNormal);
    // An omitted image is left as it was.
    control.setImagesFromBytes(std::nullopt, png({10, 10}, Qt::yellow));
    // The control is back in the normal state and the normal image was left as it was, so red
    // shows. The new yellow hover image is not on screen here.
    EXPECT_EQ(colour(), QColor(Qt::red));
}

// attach moves the handle to the latest widget, and their shared parent is prepared (kPropWndProc)
// once, not once per child. A failed attach(nullptr) keeps the handle. move takes x, y, width and
// height as optionals, and each nullopt keeps the current value.
TEST_F(PngControlTest, AParentIsPreparedOnceAndMovesKeepWhatIsOmitted)
{
    auto* second = new PictureBox(window.client(), "图片框4", 10, 120, 50, 40);
    PngControl control;
    ASSERT_TRUE(control.attach(box));
    ASSERT_TRUE(control.attach(second));
    EXPECT_EQ(window.client()->property(kPropWndProc).toInt(), 1);
    EXPECT_FALSE(control.attach(nullptr));
    EXPECT_EQ(control.handle(), second);

    // Only x changes, from 10 to 30; y 120 and the 50x40 size stay.
    control.move(30, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(second->geometry(), QRect(30, 120, 50, 40));
    // Only the height changes, from 40 to 60, on top of the earlier move.
    control.move(std::nullopt, std::nullopt, std::nullopt, 60);
    EXPECT_EQ(second->geometry(), QRect(30, 120, 50, 60));
    control.setToolTip(QStringLiteral("提示"));
    // kPropToolTips is 1 once a tooltip has been set on that widget.
    EXPECT_EQ(second->property(kPropToolTips).toInt(), 1);
    EXPECT_EQ(second->toolTip(), QStringLiteral("提示"));
    delete second;
    // The widget is deleted directly, not through the control; isAlive then reports false.
    EXPECT_FALSE(control.isAlive());
    control.move(1, 1, 1, 1); // on a window that is gone: nothing happens
}

// fromGdiFont maps a LogFont to a Qt font. Weights 600 and 700 count as bold, while 400, 800 and
// 900 do not. Italic is set only by the value 1, so 2 gives none. A height of −12 becomes a
// 12-pixel size in kUnitPixel. The call returns 1 on success.
TEST(DrawingTest, FontDescriptionsBecomeFonts)
{
    struct Case
    {
        int weight;
        std::uint8_t italic;
        std::uint8_t underline;
        std::uint8_t strikeOut;
        int style;
    };
    for (const Case& c : {Case{400, 0, 0, 0, 0}, Case{600, 0, 0, 0, kFontBold}, Case{700, 0, 0, 0, kFontBold},
                          Case{800, 0, 0, 0, 0}, Case{900, 0, 0, 0, 0}, Case{400, 1, 0, 0, kFontItalic},
                          Case{700, 1, 1, 1, kFontBold | kFontItalic | kFontUnderline | kFontStrikeout},
                          Case{400, 2, 0, 0, 0}}) {
        FontWrapper font;
        LogFont description;
        description.height = -12;
        description.weight = c.weight;
        description.italic = c.italic;
        description.underline = c.underline;
        description.strikeOut = c.strikeOut;
        description.faceName = GBK("宋体");
        ASSERT_EQ(font.fromGdiFont(description), 1);
        EXPECT_EQ(font.style(), c.style) << c.weight << " " << int(c.italic);
        EXPECT_EQ(font.size(), 12.0);
        EXPECT_EQ(font.unit(), kUnitPixel);
        EXPECT_EQ(font.handle()->pixelSize(), 12);
        // The Qt font's own bold flag agrees with the style the wrapper reports, for every row.
        EXPECT_EQ(font.handle()->bold(), (c.style & kFontBold) != 0);
    }
    FontWrapper none;
    // Without a description it returns 0 and no font handle is made.
    EXPECT_EQ(none.fromGdiFont(std::nullopt), 0);
    EXPECT_EQ(none.handle(), nullptr);
    QWidget plain;
    EXPECT_EQ(none.fromWindow(&plain), 0); // a widget without a font of its own
    QWidget own;
    QFont big;
    big.setPixelSize(20);
    big.setBold(true);
    own.setFont(big);
    // A widget with a font set on it gives 1, and its pixel size and bold style are read back.
    EXPECT_EQ(none.fromWindow(&own), 1);
    EXPECT_EQ(none.size(), 20.0);
    EXPECT_EQ(none.style(), kFontBold);
}

// imageFromBytes returns null for empty bytes and for a PNG signature followed by junk. A decoded
// image keeps both its pixels and its source bytes, with the same length.
TEST(DrawingTest, ImagesFromBytesKeepTheirBytes)
{
    EXPECT_EQ(imageFromBytes(QByteArray()), nullptr);
    EXPECT_EQ(imageFromBytes(QByteArray("\x89PNG garbage", 12)), nullptr);
    const QByteArray bytes = png({7, 5}, Qt::red);
    const ImageHandle image = imageFromBytes(bytes);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixels.size(), QSize(7, 5));
    EXPECT_EQ(image->source.bytes(), bytes);
    EXPECT_EQ(image->source.size(), static_cast<std::size_t>(bytes.size()));
    // A MemoryStream reports size 0 both before and after open(); open() gives it a stream, and
    // release() drops it again.
    MemoryStream stream;
    EXPECT_EQ(stream.size(), 0u);
    stream.open();
    EXPECT_NE(stream.stream(), nullptr);
    EXPECT_EQ(stream.size(), 0u);
    stream.release();
    EXPECT_EQ(stream.stream(), nullptr);
}

// Like png() but opaque RGB32 and in a chosen format, so each row below starts with that format's
// own signature.
QByteArray encoded(const char* format)
{
    QImage image(QSize(6, 4), QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// pictureFormat names a format from its leading signature bytes, and decodePicture and
// imageFromBytes both decode each format to its size.
TEST(DrawingTest, PictureFormatsAreToldByTheirSignatures)
{
    // Qt writes no GIF: a 1x1 one by hand.
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00!\xf9\x04\x01\x00\x00"
                         "\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                         43);
    struct Case
    {
        QByteArray bytes;
        const char* format;
        QSize size;
    };
    for (const Case& c : {Case{encoded("PNG"), "png", {6, 4}}, Case{encoded("JPG"), "jpg", {6, 4}},
                          Case{encoded("BMP"), "bmp", {6, 4}}, Case{encoded("ICO"), "ico", {6, 4}},
                          Case{gif, "gif", {1, 1}}}) {
        SCOPED_TRACE(c.format);
        ASSERT_FALSE(c.bytes.isEmpty());
        ASSERT_NE(pictureFormat(c.bytes), nullptr);
        EXPECT_STREQ(pictureFormat(c.bytes), c.format);
        EXPECT_EQ(decodePicture(c.bytes).size(), c.size);
        const ImageHandle image = imageFromBytes(c.bytes);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->pixels.size(), c.size);
    }
    // A picture whose format has no signature here is still detected.
    const QByteArray portable("P1\n2 1\n1 0\n");
    // decodePicture still decodes this 2x1 image, so decoding does not depend on pictureFormat
    // knowing the format.
    EXPECT_EQ(pictureFormat(portable), nullptr);
    EXPECT_EQ(decodePicture(portable).size(), QSize(2, 1));
    // The std::string form with a PNG signature and nothing valid after it gives a null image.
    EXPECT_TRUE(decodePicture(std::string("\x89PNG\r\n\x1a\n but no more", 20)).isNull());
    // Too short for any signature (three PNG bytes, a lone "B"), or no raster signature at all, as
    // with the SVG text: each gives null.
    for (const QByteArray& none :
         {QByteArray(), QByteArray("\x89PN", 4), QByteArray("<svg/>"), QByteArray("B")})
        EXPECT_EQ(pictureFormat(none), nullptr) << none.toStdString();
    // The pointer-and-length form with a null pointer gives null rather than reading.
    EXPECT_EQ(pictureFormat(nullptr, 8), nullptr);
}

// A picture in a known format goes straight to its decoder: decoding the login window's PNGs does
// not load every image plugin installed just to ask each whether it reads them. In a process of its
// own, as an earlier test may have loaded the plugins already.
// Exits 0 when a PNG decoded and no image plugin is mapped afterwards.
[[noreturn]] void decodeAPngAndExit()
{
    // Written by hand: Qt's writer asks the plugins too.
    static const unsigned char kRedPixel[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
        0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xc9, 0xfe, 0x92,
        0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    const ImageHandle image =
        imageFromBytes(QByteArray(reinterpret_cast<const char*>(kRedPixel), sizeof kRedPixel));
    // It counts as decoded only if an image came back and its one pixel is pure red.
    const bool decoded = image && image->pixels.pixel(0, 0) == qRgb(255, 0, 0);
    // The process's memory map lists every mapped file. A path with "/imageformats/" means a Qt
    // image plugin library was loaded.
    std::ifstream maps("/proc/self/maps");
    const std::string mapped{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
    // _Exit ends at once, with no destructors or exit handlers, and the code says what happened: 2
    // if not decoded, 1 if a plugin was mapped, 0 otherwise.
    std::_Exit(!decoded ? 2 : mapped.find("/imageformats/") != std::string::npos ? 1 : 0);
}

TEST(DrawingTest, DecodingAPngLoadsNoImagePlugin)
{
    // The "threadsafe" style runs the test binary afresh for the child, so plugins loaded by
    // earlier tests in this process cannot show up in its map.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(decodeAPngAndExit(), testing::ExitedWithCode(0), "");
}

TEST(PngLayerTest, ChildrenAreComposedLowerOverHigherAndTextBoxesDrawTheirText)
{
    // argbFromColor takes a colour in 0x00BBGGRR order and an alpha, and returns 0xAARRGGBB:
    // 0x00332211 with 0x80 gives 0x80112233.
    EXPECT_EQ(argbFromColor(0x00332211, 0x80), 0x80112233u);
    QWidget window;
    window.resize(120, 80);
    PngLayerWindow layer;
    layer.adoptChildren(); // never attached: nothing happens
    ASSERT_TRUE(layer.attach(&window));
    // A white 4x4 back image; the point (100,10) lies outside both panels and comes out white from
    // it.
    ASSERT_TRUE(layer.setBackImageFromBytes(png({4, 4}, QColor(255, 255, 255))));
    EXPECT_FALSE(layer.setBackImageFromBytes("not an image"));

    auto* lower = new QWidget(&window); // made first: lower in the z-order
    lower->setGeometry(0, 0, 60, 40);
    lower->setProperty(kPropType, kTypeImagePanel);
    setImageProperty(lower, kPropBackImage, imageFromBytes(png({60, 40}, Qt::red)));
    auto* higher = new QWidget(&window);
    higher->setGeometry(30, 20, 60, 40);
    higher->setProperty(kPropType, kTypeImagePanel);
    setImageProperty(higher, kPropBackImage, imageFromBytes(png({60, 40}, Qt::blue)));
    auto* box = new QLineEdit(&window);
    box->setGeometry(0, 50, 120, 30);
    box->setProperty(kPropType, kTypeTextBox);
    // −1 for the fill and border colours means none, so the box lets the background through.
    box->setProperty(kPropBackColor, -1);
    box->setProperty(kPropBorderColor, -1);
    box->setProperty(kPropTextColor, 0);
    // Called once all three children exist; the earlier call, before attach, did nothing.
    layer.adoptChildren();

    QImage picture = composeLayer(&window);
    // The point (40,30) lies in both panels. It is red, so the child made first is drawn over the
    // later one.
    EXPECT_EQ(picture.pixelColor(40, 30), QColor(Qt::red));    // the overlap: the lower child covers
    EXPECT_EQ(picture.pixelColor(100, 10), QColor(Qt::white)); // the background shows around
    // The point (85,30) lies only in the higher panel (x 30 to 90), past the lower one's right
    // edge at 60.
    EXPECT_EQ(picture.pixelColor(85, 30), QColor(Qt::blue));
    const QImage withoutText = picture.copy(0, 50, 120, 30);
    // Without fill or border colours the box shows the background and, once it has text, the text.
    for (int x = 0; x < 120; ++x)
        ASSERT_EQ(withoutText.pixelColor(x, 15), QColor(Qt::white)) << x;
    box->setText(QStringLiteral("驾考 Kestrova"));
    picture = composeLayer(&window);
    int dark = 0;
    // Counts pixels darker than lightness 128 inside the box, a 2-pixel margin in. More than 20
    // means the text was drawn.
    for (int y = 52; y < 78; ++y)
        for (int x = 2; x < 118; ++x)
            dark += picture.pixelColor(x, y).lightness() < 128 ? 1 : 0;
    EXPECT_GT(dark, 20);
    // With a fill colour the box is filled.
    box->setProperty(kPropBackColor, 0x0000FF00);
    box->setProperty(kPropBackAlpha, 255);
    EXPECT_EQ(composeLayer(&window).pixelColor(110, 55), QColor(Qt::green));
}

// caretShown tells whether a window's layer draws the caret at that moment. Only the layer whose
// text box has focus may ever show it.
TEST(PngLayerTest, TheCaretBlinksOnlyInTheLayerWithTheFocusedBox)
{
    Window first("first", "first", 0, 0, 200, 100);
    Window second("second", "second", 300, 0, 200, 100);
    PngLayerWindow layerA;
    PngLayerWindow layerB;
    QLineEdit* boxes[2] = {};
    int i = 0;
    // Each window gets its own layer, a white back image and one text box, adopted after the box
    // exists.
    for (auto [window, layer] : {std::pair{&first, &layerA}, std::pair{&second, &layerB}}) {
        ASSERT_TRUE(window->open());
        ASSERT_TRUE(layer->attach(window));
        layer->setBackImageFromBytes(png({4, 4}, Qt::white));
        auto* box = new QLineEdit(window);
        box->setGeometry(10, 10, 100, 24);
        box->setProperty(kPropType, kTypeTextBox);
        box->show();
        layer->adoptChildren();
        boxes[i++] = box;
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
    first.activateWindow();
    boxes[0]->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes[0]->hasFocus(); }, 3000));
    // The wait below samples for up to 3 s and marks both phases of the first window's blink. Its
    // own result is dropped; seenOn and seenOff are checked instead.
    bool seenOn = false;
    bool seenOff = false;
    (void)QTest::qWaitFor(
        [&] {
            (caretShown(&first) ? seenOn : seenOff) = true;
            // Checked at every sample, not only at the end, so any moment the second window shows
            // a caret fails.
            EXPECT_FALSE(caretShown(&second));
            return seenOn && seenOff;
        },
        3000);
    EXPECT_TRUE(seenOn);
    EXPECT_TRUE(seenOff);
    first.hide();
    second.hide();
}

} // namespace
} // namespace kestrova::ui

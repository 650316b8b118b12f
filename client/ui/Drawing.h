// Small owners of the drawing objects the PNG controls and layered windows use: the bytes an image
// is decoded from, fonts, font families and text formats. Each holds one object, releases it when
// replaced or destroyed, and is empty (a null handle) when it holds none.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace kestrova::ui {

// A block of bytes an image or other reader works from. open() with bytes copies them into a
// fixed block of exactly their length; open() without makes an empty block.
class MemoryStream
{
public:
    void release() { m_block.reset(); }
    // Releases first; returns the block now held.
    const QByteArray* open(std::optional<QByteArray> bytes = std::nullopt);
    const QByteArray* stream() const { return m_block.get(); }
    std::size_t size() const { return m_block ? static_cast<std::size_t>(m_block->size()) : 0; }
    QByteArray bytes() const { return m_block ? *m_block : QByteArray(); }

private:
    std::unique_ptr<QByteArray> m_block;
};

// A decoded image together with the bytes it came from, which live exactly as long as it does.
struct Image
{
    QImage pixels;
    MemoryStream source;
};
using ImageHandle = std::shared_ptr<const Image>;

// The image in bytes (PNG, JPEG, ...), or null when the bytes are empty or not an image.
ImageHandle imageFromBytes(const QByteArray& bytes);

// The format name Qt's image readers use for the picture these bytes begin with ("png", "jpg",
// "gif", "bmp" or "ico"), or null when they begin with none of those signatures.
const char* pictureFormat(const char* data, std::size_t size);
inline const char* pictureFormat(const QByteArray& bytes)
{
    return pictureFormat(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The picture in bytes, decoded; a null image when the bytes are empty or not a picture. A picture
// whose signature names its format goes straight to that decoder: left to detect it, Qt's reader
// loads every image plugin installed to ask each whether it reads the bytes, which the login window
// would pay for at every start.
QImage decodePicture(const char* data, std::size_t size);
inline QImage decodePicture(const std::string& bytes)
{
    return decodePicture(bytes.data(), bytes.size());
}
inline QImage decodePicture(const QByteArray& bytes)
{
    return decodePicture(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// How far two colours (values 0x00BBGGRR) stand apart for reading: the ratio of their relative
// luminances, each plus 0.05, the lighter over the darker (1 for equal colours, 21 for black on
// white). Text wants 4.5 or more against its background.
inline constexpr double kReadableContrast = 4.5;
double contrastRatio(std::uint32_t first, std::uint32_t second);
// The text colour itself when it stands out from the background by least; otherwise the nearest
// shade of it that does, toward black (or toward white on a dark background).
std::uint32_t readableColour(std::uint32_t text, std::uint32_t background, double least = kReadableContrast);

// Font style bits and units, as the drawing code counts them.
inline constexpr int kFontBold = 1;
inline constexpr int kFontItalic = 2;
inline constexpr int kFontUnderline = 4;
inline constexpr int kFontStrikeout = 8;
inline constexpr int kUnitPixel = 2;
inline constexpr int kUnitPoint = 3;

// The fields of a font description that fromGdiFont reads (the layout of the system's LOGFONT).
struct LogFont
{
    std::int32_t height = 0; // negative: character height; the size is its absolute value
    std::int32_t weight = 400;
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strikeOut = 0;
    std::string faceName; // GBK
};

class FontFamilyWrapper
{
public:
    void release() { m_family.reset(); }
    // An installed family of that name (GBK); false and empty when there is none.
    bool fromName(const std::string& gbkName);
    const QString* handle() const { return m_family.get(); }
    void setHandle(std::unique_ptr<QString> family) { m_family = std::move(family); }

private:
    std::unique_ptr<QString> m_family;
};

class FontWrapper
{
public:
    void release() { m_font.reset(); }
    // A font of the family with size (in unit) and style bits; status 1 when made, 0 when not.
    int create(const std::string& gbkFamily, double size, int style, int unit);
    // The font a widget draws with, when it has one of its own; status 0 otherwise.
    int fromWindow(const QWidget* window);
    int fromGdiFont(const std::optional<LogFont>& font);
    const QFont* handle() const { return m_font.get(); }
    void setHandle(std::unique_ptr<QFont> font) { m_font = std::move(font); }
    int style() const { return m_style; }
    double size() const { return m_size; }
    int unit() const { return m_unit; }
    // The line height in pixels for this font, or 0 without one.
    int height() const;

private:
    std::unique_ptr<QFont> m_font;
    int m_style = 0;
    double m_size = 0;
    int m_unit = kUnitPixel;
};

// Alignments as the text drawing code names them: near, centre, far.
inline constexpr int kAlignNear = 0;
inline constexpr int kAlignCenter = 1;
inline constexpr int kAlignFar = 2;

class StringFormatWrapper
{
public:
    void release() { m_flags.reset(); }
    void create(int flags = 0);
    void setAlignment(int horizontal);
    void setLineAlignment(int vertical);
    void setAlignments(int horizontal, int vertical);
    // Qt alignment and text flags for drawing; null when nothing was created.
    const int* handle() const { return m_flags.get(); }
    void setHandle(std::unique_ptr<int> flags) { m_flags = std::move(flags); }

private:
    std::unique_ptr<int> m_flags;
};

} // namespace kestrova::ui

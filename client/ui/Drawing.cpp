#include "Drawing.h"

#include "Boundary.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImageReader>
#include <QWidget>
#include <cmath>
#include <string_view>

namespace kestrova::ui {

namespace {

// One channel of a colour value (0 to 255) in linear light.
double linearChannel(unsigned channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(std::uint32_t colour)
{
    return 0.2126 * linearChannel(colour & 0xFF) + 0.7152 * linearChannel((colour >> 8) & 0xFF) +
           0.0722 * linearChannel((colour >> 16) & 0xFF);
}

// The colour moved toward target by the fraction t (0: itself, 1: the target), channel by channel.
std::uint32_t mixed(std::uint32_t colour, std::uint32_t target, double t)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double from = (colour >> shift) & 0xFF;
        const double to = (target >> shift) & 0xFF;
        out |= static_cast<std::uint32_t>(std::lround(from + (to - from) * t)) << shift;
    }
    return out;
}

} // namespace

double contrastRatio(std::uint32_t first, std::uint32_t second)
{
    const double a = luminance(first) + 0.05;
    const double b = luminance(second) + 0.05;
    return a > b ? a / b : b / a;
}

std::uint32_t readableColour(std::uint32_t text, std::uint32_t background, double least)
{
    if (contrastRatio(text, background) >= least)
        return text;
    // Toward black on a light background, toward white on a dark one: the least change that reads.
    const std::uint32_t target = luminance(background) > 0.18 ? 0x000000 : 0xFFFFFF;
    double low = 0;
    double high = 1;
    for (int step = 0; step < 20; ++step) {
        const double middle = (low + high) / 2;
        (contrastRatio(mixed(text, target, middle), background) >= least ? high : low) = middle;
    }
    // Channels are whole numbers: step on until the rounded colour reads too (or is the target).
    while (high < 1 && contrastRatio(mixed(text, target, high), background) < least)
        high = std::min(1.0, high + 1.0 / 255);
    return mixed(text, target, high);
}

const QByteArray* MemoryStream::open(std::optional<QByteArray> bytes)
{
    release();
    m_block = std::make_unique<QByteArray>(bytes ? std::move(*bytes) : QByteArray());
    return m_block.get();
}

ImageHandle imageFromBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    auto image = std::make_shared<Image>();
    const QByteArray* block = image->source.open(bytes);
    if (!block)
        return nullptr;
    image->pixels = decodePicture(*block);
    if (image->pixels.isNull())
        return nullptr;
    return image;
}

const char* pictureFormat(const char* data, std::size_t size)
{
    const std::string_view head(data, data ? size : 0);
    struct Signature
    {
        std::string_view magic;
        const char* format;
    };
    static constexpr Signature kSignatures[] = {
        {std::string_view("\x89PNG\r\n\x1a\n", 8), "png"},
        {std::string_view("\xff\xd8\xff", 3), "jpg"},
        {"GIF87a", "gif"},
        {"GIF89a", "gif"},
        {"BM", "bmp"},
        {std::string_view("\0\0\1\0", 4), "ico"},
    };
    for (const Signature& signature : kSignatures) {
        if (head.starts_with(signature.magic))
            return signature.format;
    }
    return nullptr;
}

QImage decodePicture(const char* data, std::size_t size)
{
    if (!data || size == 0)
        return QImage();
    QByteArray bytes = QByteArray::fromRawData(data, static_cast<qsizetype>(size)); // not copied
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const char* format = pictureFormat(data, size);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(format == nullptr);
    return reader.read();
}

bool FontFamilyWrapper::fromName(const std::string& gbkName)
{
    release();
    const QString name = toQt(gbkName);
    if (name.isEmpty() || !QFontDatabase::families().contains(name, Qt::CaseInsensitive))
        return false;
    m_family = std::make_unique<QString>(name);
    return true;
}

int FontWrapper::create(const std::string& gbkFamily, double size, int style, int unit)
{
    FontFamilyWrapper family; // lives only for the call
    QFont font;
    // A family the system does not have still makes a font: the fallbacks draw it.
    font.setFamily(family.fromName(gbkFamily) ? *family.handle() : toQt(gbkFamily));
    if (unit == kUnitPoint)
        font.setPointSizeF(size);
    else
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setBold(style & kFontBold);
    font.setItalic(style & kFontItalic);
    font.setUnderline(style & kFontUnderline);
    font.setStrikeOut(style & kFontStrikeout);
    m_font = std::make_unique<QFont>(font);
    m_style = style;
    m_size = size;
    m_unit = unit;
    return 1;
}

int FontWrapper::fromWindow(const QWidget* window)
{
    // A widget that was never given a font of its own draws with its parent's: there is none here.
    if (!window || !window->testAttribute(Qt::WA_SetFont))
        return fromGdiFont(std::nullopt);
    const QFont& font = window->font();
    LogFont description;
    description.height = -(font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height());
    description.weight = font.bold() ? 700 : 400;
    description.italic = font.italic() ? 1 : 0;
    description.underline = font.underline() ? 1 : 0;
    description.strikeOut = font.strikeOut() ? 1 : 0;
    description.faceName = fromQt(font.family());
    return fromGdiFont(description);
}

int FontWrapper::fromGdiFont(const std::optional<LogFont>& font)
{
    if (!font)
        return 0;
    // Bold is exactly the semi-bold and bold weights; heavier ones are not counted as bold.
    int style = (font->weight == 600 || font->weight == 700) ? kFontBold : 0;
    style |= font->italic == 1 ? kFontItalic : 0;
    style |= font->underline == 1 ? kFontUnderline : 0;
    style |= font->strikeOut == 1 ? kFontStrikeout : 0;
    return create(font->faceName, std::abs(static_cast<double>(font->height)), style, kUnitPixel);
}

int FontWrapper::height() const
{
    return m_font ? QFontMetrics(*m_font).height() : 0;
}

namespace {

int horizontalFlags(int alignment)
{
    return alignment == kAlignCenter ? Qt::AlignHCenter
           : alignment == kAlignFar  ? Qt::AlignRight
                                     : Qt::AlignLeft;
}

int verticalFlags(int alignment)
{
    return alignment == kAlignCenter ? Qt::AlignVCenter
           : alignment == kAlignFar  ? Qt::AlignBottom
                                     : Qt::AlignTop;
}

} // namespace

void StringFormatWrapper::create(int flags)
{
    m_flags = std::make_unique<int>(flags | Qt::AlignLeft | Qt::AlignTop);
}

void StringFormatWrapper::setAlignment(int horizontal)
{
    if (!m_flags)
        create();
    *m_flags = (*m_flags & ~Qt::AlignHorizontal_Mask) | horizontalFlags(horizontal);
}

void StringFormatWrapper::setLineAlignment(int vertical)
{
    if (!m_flags)
        create();
    *m_flags = (*m_flags & ~Qt::AlignVertical_Mask) | verticalFlags(vertical);
}

void StringFormatWrapper::setAlignments(int horizontal, int vertical)
{
    setAlignment(horizontal);
    setLineAlignment(vertical);
}

} // namespace kestrova::ui

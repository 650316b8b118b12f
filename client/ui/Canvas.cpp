/*
 * Keeps a backing image that every write paints into, together with a record of each text drawn,
 * so paintEvent only copies the image, shifted up by the view top. drawText grows the content,
 * paints the lines and records the text. writeLines moves the write position down a line at a time
 * and makes room first: a scrollable canvas grows its content and moves the view, while a plain
 * one shifts its picture and records up. When scrollable, the scroll bar and setViewTop keep each
 * other in step. clear, growContent and resizeEvent rebuild the image and content height and then
 * re-place the bar.
 */
#include "Canvas.h"

#include "Drawing.h"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace kestrova::ui {
namespace {

// The lines of a text; "\r\n", "\n" and "\r" all end a line.
std::vector<Text> splitLines(const Text& text)
{
    // Each line ending pushes the line, and the final push is always made, so "a\r\nb" gives
    // {"a","b"}, "a\n" gives {"a",""} and empty text gives one empty line.
    std::vector<Text> lines;
    Text line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    lines.push_back(line);
    return lines;
}

constexpr int kScrollBarWidth = 12;
// Lines a wheel notch moves the view by.
constexpr int kLinesPerNotch = 3;

} // namespace

// A zero or negative size still gives at least a 1×1 image and content height.
Canvas::Canvas(QWidget* parent, const char* name, int x, int y, int w, int h)
    : Control(parent, name, x, y, w, h), m_image(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32),
      m_contentHeight(std::max(h, 1))
{
    setBackgroundColour(0xFFFFFF);
    m_font = font();
    m_image.fill(background());
}

QColor Canvas::background() const
{
    return colourFromValue(backgroundColour().value_or(0xFFFFFF));
}

void Canvas::setCanvasFont(const Text& family, int pixelHeight, bool bold)
{
    m_font = QFont(toQt(family));
    m_font.setPixelSize(std::max(pixelHeight, 1));
    m_font.setBold(bold);
}

void Canvas::setCanvasFont(const QFont& font)
{
    m_font = font;
    setFont(font);
}

int Canvas::lineHeight() const
{
    return QFontMetrics(m_font).height() + m_lineSpacing;
}

void Canvas::setLineSpacing(int pixels)
{
    m_lineSpacing = std::max(pixels, 0);
}

void Canvas::setScrollable(bool on)
{
    if (on == isScrollable())
        return;
    if (!on) {
        // Turning scrolling off drops the grown content height and the view offset, but the image
        // keeps its size.
        delete m_scrollBar;
        m_scrollBar = nullptr;
        setContentsMargins(0, 0, 0, 0);
        m_contentHeight = std::max(height(), 1);
        m_viewTop = 0;
        update();
        return;
    }
    // The bar's strip is not part of the client area: lines fitted to its width stay clear of it.
    setContentsMargins(0, 0, kScrollBarWidth, 0);
    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setObjectName(objectName() + QStringLiteral("ScrollBar"));
    m_scrollBar->setFocusPolicy(Qt::NoFocus);
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int value) { setViewTop(value); });
    placeScrollBar();
}

void Canvas::setViewTop(int y)
{
    // The top stays within the content: with content 300 high and a canvas 100 high, any y is
    // clamped into 0..200.
    const int top = std::clamp(y, 0, std::max(m_contentHeight - height(), 0));
    // Returning on an unchanged value ends the loop where setValue emits valueChanged, which calls
    // back into setViewTop.
    if (top == m_viewTop)
        return;
    m_viewTop = top;
    if (m_scrollBar && m_scrollBar->value() != top)
        m_scrollBar->setValue(top);
    update();
}

void Canvas::growContent(int bottom)
{
    // Only a scrollable canvas grows, and only downward; a plain canvas leaves text below its
    // bottom clipped.
    if (!isScrollable() || bottom <= m_contentHeight)
        return;
    m_contentHeight = bottom;
    // The image is replaced by a taller copy, with the new rows in background colour, only when it
    // is shorter than the content.
    if (m_image.height() < bottom) {
        QImage grown(m_image.width(), bottom, QImage::Format_RGB32);
        grown.fill(background());
        QPainter painter(&grown);
        painter.drawImage(0, 0, m_image);
        painter.end();
        m_image = std::move(grown);
    }
    placeScrollBar();
}

void Canvas::placeScrollBar()
{
    if (!m_scrollBar)
        return;
    m_scrollBar->setGeometry(width() - kScrollBarWidth, 0, kScrollBarWidth, height());
    // The bar's range is how far the view can move; it is hidden when the content fits, and
    // setViewTop re-clamps the view after the content has shrunk.
    const int most = std::max(m_contentHeight - height(), 0);
    m_scrollBar->setRange(0, most);
    m_scrollBar->setPageStep(height());
    m_scrollBar->setSingleStep(lineHeight());
    m_scrollBar->setVisible(most > 0);
    setViewTop(m_viewTop);
}

void Canvas::clear(int x, int y, int w, int h)
{
    // Only the all-zero call counts as clearing the whole canvas: the content returns to the
    // canvas height and the view to the top.
    if (x == 0 && y == 0 && w == 0 && h == 0 && isScrollable()) {
        m_contentHeight = std::max(height(), 1);
        m_viewTop = 0;
        placeScrollBar();
    }
    // For clear(10, 20, 0, 0) on a plain canvas 200 wide and 100 high, the area runs from (10,20)
    // to (199,99), since QRect's corner form includes both corners.
    const int right = w > 0 ? x + w : width();
    const int bottom =
        h > 0 ? y + h : (isScrollable() ? std::max(m_contentHeight, m_image.height()) : height());
    const QRect area(QPoint(x, y), QPoint(right - 1, bottom - 1));
    QPainter painter(&m_image);
    painter.fillRect(area, background());
    painter.end();
    if (x == 0 && y == 0 && w == 0 && h == 0)
        m_drawn.clear(); // the whole canvas, text scrolled out of sight included
    else
        std::erase_if(m_drawn, [&](const CanvasText& t) { return area.contains(t.x, t.y); });
    m_writeX = x;
    m_writeY = y;
    update();
}

void Canvas::drawText(int x, int y, const Text& text)
{
    const std::vector<Text> lines = splitLines(text);
    const QFontMetrics metrics(m_font);
    // The content holds the ink of the last line (the spacing below it is not needed).
    growContent(y + static_cast<int>(lines.size() - 1) * lineHeight() + metrics.height());
    QPainter painter(&m_image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_font);
    // Only the painted pen is adjusted for contrast; the record keeps the text colour as given.
    painter.setPen(colourFromValue(readableColour(textColour(), backgroundColour().value_or(0xFFFFFF))));
    int lineY = y;
    for (const Text& line : lines) {
        painter.drawText(x, lineY + metrics.ascent(), toQt(line));
        lineY += lineHeight();
    }
    painter.end();
    // Multi-line text is recorded once, at its starting point, not line by line.
    m_drawn.push_back({text, x, y, textColour()});
    update();
}

void Canvas::writeAt(int x, int y, const Text& text)
{
    drawText(x, y, text);
}

void Canvas::writeAt(int x, int y, long long number)
{
    drawText(x, y, std::to_string(number));
}

void Canvas::writeLines(const Text& text, bool scroll)
{
    const int step = lineHeight();
    for (const Text& line : splitLines(text)) {
        // The view follows only when the new line would end below it, so that line lands on the
        // bottom edge.
        if (scroll && isScrollable()) {
            // The content grows as the line needs and the view follows it down.
            growContent(m_writeY + step);
            if (m_writeY + step > m_viewTop + height())
                setViewTop(m_writeY + step - height());
        } else if (scroll && m_writeY + step > height()) {
            // With writeY 95, line step 18 and height 100, the shift is 13 and the line is then
            // written at 82.
            const int shift = m_writeY + step - height();
            // Move the picture up and blank what comes free at the bottom.
            if (shift < m_image.height()) {
                const QImage moved = m_image.copy(0, shift, m_image.width(), m_image.height() - shift);
                m_image.fill(background());
                QPainter painter(&m_image);
                painter.drawImage(0, 0, moved);
            } else {
                m_image.fill(background());
            }
            // Records move up with the picture, and those that end above the top are dropped.
            for (CanvasText& t : m_drawn)
                t.y -= shift;
            std::erase_if(m_drawn, [step](const CanvasText& t) { return t.y + step <= 0; });
            m_writeY -= shift;
        }
        drawText(m_writeX, m_writeY, line);
        m_writeY += step;
    }
}

void Canvas::writeLine(const Text& text)
{
    writeLines(text, false);
}

void Canvas::scrollWriteLine(const Text& text)
{
    writeLines(text, true);
}

Text Canvas::drawnText() const
{
    Text all;
    for (const CanvasText& t : m_drawn) {
        // Records are joined with '\n', so a multi-line record adds its own line breaks inside.
        if (!all.empty())
            all += '\n';
        all += t.text;
    }
    return all;
}

void Canvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, -m_viewTop, m_image);
}

void Canvas::wheelEvent(QWheelEvent* event)
{
    const int most = std::max(m_contentHeight - height(), 0);
    // A wheel notch is 120 units; smaller deltas give zero notches and the event passes on to the
    // parent, as it does on a plain canvas or one that fits.
    const int notches = event->angleDelta().y() / 120;
    if (!isScrollable() || most == 0 || notches == 0) {
        event->ignore();
        return;
    }
    // A positive delta (wheel away from the user) lowers the view top: one notch moves it up by
    // three line heights.
    setViewTop(m_viewTop - notches * kLinesPerNotch * lineHeight());
    event->accept();
}

void Canvas::resizeEvent(QResizeEvent* event)
{
    const QSize wanted = event->size().expandedTo(QSize(1, 1));
    // The image only ever grows, so anything drawn outside a smaller size stays in it when the
    // canvas is enlarged again.
    if (wanted.width() > m_image.width() || wanted.height() > m_image.height()) {
        QImage grown(wanted.expandedTo(m_image.size()), QImage::Format_RGB32);
        grown.fill(background());
        QPainter painter(&grown);
        painter.drawImage(0, 0, m_image);
        painter.end();
        m_image = std::move(grown);
    }
    m_contentHeight = std::max(m_contentHeight, wanted.height());
    // A plain canvas's content is always exactly its height; a scrollable one keeps the content it
    // has grown.
    if (!isScrollable())
        m_contentHeight = wanted.height();
    placeScrollBar();
    QWidget::resizeEvent(event);
}

} // namespace kestrova::ui

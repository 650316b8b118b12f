// A canvas (画板): a drawing surface with its own backing picture, so what is drawn stays drawn
// until cleared (auto-redraw). Text goes either to a given point or to the write position, which
// clearing sets and each written line moves down. Every canvas also keeps the texts it has drawn
// since it was last cleared, so the program and tests can read what the user sees.
//
// Text is drawn in its colour, darkened (or lightened) where that colour would stand out from the
// canvas's background by less than 4.5:1, so it is always readable; the recorded colour is the one
// the program gave. A scrollable canvas keeps everything written on it: lines written past its
// bottom make its content taller instead of being cut off or scrolled away, and a scroll bar and
// the mouse wheel move the view over the content.
#pragma once

#include "Controls.h"

#include <QImage>
#include <QWidget>

class QScrollBar;

namespace kestrova::ui {

struct CanvasText
{
    Text text;
    int x = 0; // top-left corner of the text, canvas pixels
    int y = 0;
    std::uint32_t colour = 0; // 0x00BBGGRR
};

class Canvas final : public Control<QWidget>
{
public:
    Canvas(QWidget* parent, const char* name, int x, int y, int w, int h);

    bool autoRedraw() const { return m_autoRedraw; }
    void setAutoRedraw(bool on) { m_autoRedraw = on; }

    // Font of everything written from now on.
    void setCanvasFont(const Text& family, int pixelHeight, bool bold);
    // The same from a whole font, which also becomes the canvas's own font (font()).
    void setCanvasFont(const QFont& font);
    // A line's height: the font's, and the spacing kept between lines.
    int lineHeight() const;
    void setLineSpacing(int pixels);

    // Scrolling over content taller than the canvas (off by default); the scroll bar's strip at the
    // right edge is then outside the client area (clientWidth).
    void setScrollable(bool on);
    bool isScrollable() const { return m_scrollBar != nullptr; }
    // The content's height (the canvas's height unless a scrollable canvas grew), and the content
    // row at the top of the view; setViewTop keeps the view inside the content.
    int contentHeight() const { return m_contentHeight; }
    int viewTop() const { return m_viewTop; }
    void setViewTop(int y);
    QScrollBar* scrollBar() const { return m_scrollBar; }

    // Fills the rectangle with the background colour and moves the write position to its top-left
    // corner; a width or height below 1 means up to the canvas edge (the content's bottom). Recorded
    // texts that start inside the rectangle are forgotten. Clearing the whole canvas also brings a
    // grown content back to the canvas's height, the view to the top.
    void clear(int x = 0, int y = 0, int w = 0, int h = 0);
    // Writes text (or a number, in decimal) with its top-left corner at (x, y) in the text colour.
    void writeAt(int x, int y, const Text& text);
    void writeAt(int x, int y, long long number);
    // Writes text at the write position and moves the position down by one line per line written
    // (on a scrollable canvas a line past the bottom makes the content taller).
    void writeLine(const Text& text);
    // The same, but first scrolls the canvas up as far as needed when the line would pass the bottom
    // (a scrollable canvas moves its view down instead, keeping what went above it).
    void scrollWriteLine(const Text& text);

    int writeX() const { return m_writeX; }
    int writeY() const { return m_writeY; }
    // Moves the write position (below the bottom edge, the next scrolled line scrolls the canvas).
    void setWritePosition(int x, int y)
    {
        m_writeX = x;
        m_writeY = y;
    }

    // Recorded positions are content positions: on a scrolled canvas, y - viewTop() is on screen.
    const std::vector<CanvasText>& drawnTexts() const { return m_drawn; }
    // The recorded texts in drawing order, one per line.
    Text drawnText() const;
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void drawText(int x, int y, const Text& text);
    void writeLines(const Text& text, bool scroll);
    QColor background() const;
    // A scrollable canvas's content reaches down to bottom at least.
    void growContent(int bottom);
    void placeScrollBar();

    QImage m_image;
    QFont m_font;
    bool m_autoRedraw = true;
    int m_writeX = 0;
    int m_writeY = 0;
    int m_lineSpacing = 0;
    int m_contentHeight = 0;
    int m_viewTop = 0;
    QScrollBar* m_scrollBar = nullptr;
    std::vector<CanvasText> m_drawn;
};

} // namespace kestrova::ui

// Layered PNG windows: a top-level window whose whole look is composed, with per-pixel alpha, from
// a background image and its PNG children (image panels, image buttons, transparent text boxes),
// drawn by the layer itself, blinking caret of the focused text box included. It shares the
// properties, draw states, image choice and placements of the PNG controls.
#pragma once

#include "PngControl.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace kestrova::ui {

// A colour value (red in the low byte) and an alpha as one ARGB value.
std::uint32_t argbFromColor(std::uint32_t color, std::uint32_t alpha);

class PngLayerWindow
{
public:
    // Makes a top-level window a layered window with a caret timer; false without a window.
    bool attach(QWidget* window);
    bool setBackImage(ImageHandle image);
    bool setBackImageFromBytes(const QByteArray& bytes);
    // Takes over the window's PNG children (from PngControl, if they were its) and composes.
    void adoptChildren();
    // Moves or sizes the window in screen coordinates; an omitted value keeps its current one.
    void move(std::optional<int> left, std::optional<int> top, std::optional<int> width,
              std::optional<int> height, bool noRedraw = false);
    QWidget* handle() const { return m_window; }
    bool isAlive() const { return !m_window.isNull(); }

private:
    QPointer<QWidget> m_window;
};

// The window's picture: its background and its PNG children, as the layer draws it.
QImage composeLayer(const QWidget* window);
// The last picture handed to a layered window (what the screen shows), and whether its caret is
// drawn now (tests).
QImage shownLayer(const QWidget* window);
bool caretShown(const QWidget* window);

} // namespace kestrova::ui

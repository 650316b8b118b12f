// PNG image controls: a picture box or button that draws a PNG, with its alpha, over whatever lies
// beneath it, one image per state (normal, hover, pressed, disabled). Everything a control needs is
// kept in the widget's own properties under fixed names, so one PngControl object serves any number
// of controls; the object itself holds only the widget it was last attached to.
//
// showPngPicture is the program's one entry point: the banner and the result faces go through it.
#pragma once

#include "Drawing.h"

#include <QPointer>
#include <QRect>
#include <QVariant>
#include <QWidget>
#include <optional>

namespace kestrova::ui {

class PngLayerWindow;

// The property names.
inline constexpr const char* kPropType = "PngControl_Type";
inline constexpr const char* kPropWndProc = "PngControl_WndProc";
inline constexpr const char* kPropChildWndProc = "PngControl_ChildWndProc";
inline constexpr const char* kPropNormalImage = "PngControl_NormalImage";
inline constexpr const char* kPropHoverImage = "PngControl_OverlImage";
inline constexpr const char* kPropPressedImage = "PngControl_DownImage";
inline constexpr const char* kPropDisabledImage = "PngControl_DisableImage";
inline constexpr const char* kPropDrawState = "Vesk_DrawState";
inline constexpr const char* kPropFocused = "PngControl_IsFoucs";
inline constexpr const char* kPropPlacement = "PngControl_BackType";
inline constexpr const char* kPropSnapshot = "PngControl_CacheBitmap";
inline constexpr const char* kPropToolTips = "Vesk_ToolTips";
inline constexpr const char* kPropBackImage = "PngControl_BackImage";
inline constexpr const char* kPropBackColor = "PngControl_BackColor";
inline constexpr const char* kPropBackAlpha = "PngControl_BackAlpha";
inline constexpr const char* kPropBorderColor = "PngControl_OrderColor";
inline constexpr const char* kPropBorderAlpha = "PngControl_OrderAlpha";
inline constexpr const char* kPropTextColor = "PngControl_TextColor";
inline constexpr const char* kPropCaretTimer = "PngControl_Time";

// Control types and draw states.
inline constexpr int kTypeImagePanel = 2;
inline constexpr int kTypeImageButton = 3;
inline constexpr int kTypeTextBox = 4;
inline constexpr int kStateNormal = 0;
inline constexpr int kStateHover = 1;
inline constexpr int kStatePressed = 2;
inline constexpr int kStateDisabled = 3;
// Placements.
inline constexpr int kPlaceStretch = 1;
inline constexpr int kPlaceFit = 2;

// What happens to a control, as its draw state sees it.
enum class ControlEvent
{
    MouseMove,
    MouseLeave,
    ButtonDown,
    ButtonUp,
    FocusIn,
    FocusOut,
    Enabled,
    Disabled,
};
// The draw state after an event.
int nextDrawState(int current, ControlEvent event);

// An image of size `image` scaled to fit `box`: only ever shrunk, width first, then height,
// divisions cut toward zero.
QSize scaleToFit(QSize image, QSize box);
// Where an image is drawn in a box for a placement: stretched, fitted and centred, or at its
// natural size at the top-left corner.
QRect placeImage(QSize image, QSize box, int placement);

// The image a control shows in a state: the state's own, else the normal one.
ImageHandle imageForState(const QWidget* control, int state);
ImageHandle imageProperty(const QWidget* widget, const char* name);
void setImageProperty(QWidget* widget, const char* name, ImageHandle image);

class PngControl
{
public:
    // Makes the widget a PNG control (its parent prepared once); false when there is no widget.
    bool attach(QWidget* window);
    QWidget* handle() const { return m_window; }
    bool setProperty(const char* name, const QVariant& value);
    QVariant getProperty(const char* name) const;
    bool isAlive() const { return !m_window.isNull(); }
    void invalidate();
    // Registers or updates the control's tooltip. Qt shows tooltips beside the cursor, so
    // atCursor (centred under the control when false) has no effect here.
    void setToolTip(const QString& text, bool atCursor = true);
    // Moves or sizes the control; an omitted value keeps its current one.
    void move(std::optional<int> left, std::optional<int> top, std::optional<int> width,
              std::optional<int> height, bool noRedraw = false);
    // A visible push button in parent, made an image button without an image.
    QWidget* createButton(QWidget* parent, int left, int top, int width, int height, const QString& text);
    void attachImageButton(QWidget* window, ImageHandle normal = nullptr);
    // Each given image replaces that state's; an omitted one is left as it is.
    void setImages(std::optional<ImageHandle> normal, std::optional<ImageHandle> hover = std::nullopt,
                   std::optional<ImageHandle> pressed = std::nullopt,
                   std::optional<ImageHandle> disabled = std::nullopt);
    // As setImages, from bytes; bytes that are empty or not an image store no image.
    void setImagesFromBytes(std::optional<QByteArray> normal, std::optional<QByteArray> hover = std::nullopt,
                            std::optional<QByteArray> pressed = std::nullopt,
                            std::optional<QByteArray> disabled = std::nullopt);
    void setImagePlacement(int placement);

private:
    QPointer<QWidget> m_window;
};

// The control's picture for its current state, placed in its rectangle, on a transparent image of
// its size (what its paint copies to the screen in one step).
QImage renderControl(const QWidget* control);

// The program's PNG objects (made at start, gone at exit); showPngPicture uses them.
void setProgramPngControl(PngControl* control);
void setProgramPngLayer(PngLayerWindow* layer);

// Puts a PNG into a picture box: the normal image and, when given, the other states' images.
void showPngPicture(QWidget* box, const QByteArray& normal, const QByteArray& hover = {},
                    const QByteArray& pressed = {}, const QByteArray& disabled = {});

} // namespace kestrova::ui

Q_DECLARE_METATYPE(kestrova::ui::ImageHandle)

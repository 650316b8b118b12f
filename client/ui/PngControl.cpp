/*
 * Turns ordinary widgets into PNG image controls whose whole look is a picture chosen by draw
 * state. attachImageButton gives a widget the image-button type and hooks it to one shared event
 * filter. The filter turns Qt events into ControlEvent values and runs them through nextDrawState
 * into the widget's draw-state property, then repaints. Each paint draws renderControl's
 * transparent canvas in place of the widget's own look. All per-control data lives in widget
 * properties, so a PngControl object only points at the last widget it attached. Once a
 * PngLayerWindow has adopted a control and set its child-handling property, this filter leaves it
 * alone and the layer draws it instead.
 */
#include "PngControl.h"

#include "PngLayerWindow.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace kestrova::ui {
namespace {

// The one handler of every PNG control's and parent's events (what subclassing their window
// procedures does elsewhere).
class ControlEvents final : public QObject
{
public:
    static ControlEvents& instance()
    {
        static auto* events = new ControlEvents; // lives as long as the widgets it watches
        return *events;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* control = qobject_cast<QWidget*>(watched);
        // Only image buttons are handled here. attach also installs this filter on their parents,
        // but a parent has no image-button type, so its events pass through untouched at this
        // check.
        if (!control || control->property(kPropType).toInt() != kTypeImageButton ||
            control->property(kPropChildWndProc).isValid())
            return false; // a parent, or a control a layered window has taken over
        switch (event->type()) {
        case QEvent::Paint: {
            // The snapshot flag is set before rendering because renderControl returns an empty
            // canvas until it is set, so the image appears from the first paint on.
            control->setProperty(kPropSnapshot, true);
            QPainter painter(control);
            painter.drawImage(0, 0, renderControl(control));
            // Returning true stops the widget's own painting, so a QPushButton shows only the
            // picture and no bevel or text.
            return true;
        }
        // Enter counts as a move, so the hover image shows as soon as the cursor arrives.
        case QEvent::Enter:
        case QEvent::MouseMove:
            change(control, ControlEvent::MouseMove);
            break;
        case QEvent::Leave:
            change(control, ControlEvent::MouseLeave);
            break;
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                change(control, ControlEvent::ButtonDown);
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                change(control, ControlEvent::ButtonUp);
            break;
        case QEvent::FocusIn:
            control->setProperty(kPropFocused, 1);
            change(control, ControlEvent::FocusIn);
            break;
        case QEvent::FocusOut:
            control->setProperty(kPropFocused, 0);
            change(control, ControlEvent::FocusOut);
            break;
        case QEvent::EnabledChange:
            change(control, control->isEnabled() ? ControlEvent::Enabled : ControlEvent::Disabled);
            break;
        default:
            break;
        }
        // Events other than paint are only observed: returning false lets the widget still get its
        // clicks, focus and other events.
        return false;
    }

private:
    static void change(QWidget* control, ControlEvent event)
    {
        // The property is written only on a real change, but update runs every time, so each
        // handled event schedules a repaint.
        const int state = nextDrawState(control->property(kPropDrawState).toInt(), event);
        if (state != control->property(kPropDrawState).toInt())
            control->setProperty(kPropDrawState, state);
        control->update();
    }
};

PngControl* g_programControl = nullptr;
PngLayerWindow* g_programLayer = nullptr;

} // namespace

// Worked cases: MouseMove while Pressed stays Pressed, and while Normal gives Hover. ButtonUp from
// Pressed gives Hover and from Hover gives Normal. FocusIn turns Pressed into Hover, FocusOut
// turns Hover into Normal, and Enabled always resets to Normal.
int nextDrawState(int current, ControlEvent event)
{
    switch (event) {
    case ControlEvent::MouseMove:
        return current == kStateHover || current == kStatePressed ? current : kStateHover;
    case ControlEvent::MouseLeave:
        return kStateNormal;
    case ControlEvent::ButtonDown:
        return kStatePressed;
    case ControlEvent::ButtonUp:
        return current == kStatePressed ? kStateHover : kStateNormal;
    case ControlEvent::FocusIn:
        return current == kStatePressed ? kStateHover : current;
    case ControlEvent::FocusOut:
        return current == kStateHover ? kStateNormal : current;
    case ControlEvent::Enabled:
        return kStateNormal;
    case ControlEvent::Disabled:
        return kStateDisabled;
    }
    return current;
}

// Never enlarges. A 400x200 image in a 100x100 box becomes 100x50 at the width step and skips the
// height step. A 100x300 image in a 200x150 box keeps its width, then becomes 50x150. The products
// go through long long so they cannot overflow int before the division.
QSize scaleToFit(QSize image, QSize box)
{
    int width = image.width();
    int height = image.height();
    if (width > box.width() && width > 0) {
        height = static_cast<int>(static_cast<long long>(height) * box.width() / width);
        width = box.width();
    }
    if (height > box.height() && height > 0) {
        width = static_cast<int>(static_cast<long long>(width) * box.height() / height);
        height = box.height();
    }
    return {width, height};
}

// Any other placement value, zero included, keeps the natural size at the top-left, which may
// spill past the box. Fit centres with integer halves, so a 100x50 result in a 100x100 box starts
// at (0, 25).
QRect placeImage(QSize image, QSize box, int placement)
{
    if (placement == kPlaceStretch)
        return QRect(QPoint(0, 0), box);
    if (placement == kPlaceFit) {
        const QSize fitted = scaleToFit(image, box);
        return QRect(QPoint((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2),
                     fitted);
    }
    return QRect(QPoint(0, 0), image);
}

// A null widget, or a property that was never set, gives an empty handle.
ImageHandle imageProperty(const QWidget* widget, const char* name)
{
    return widget ? widget->property(name).value<ImageHandle>() : nullptr;
}

void setImageProperty(QWidget* widget, const char* name, ImageHandle image)
{
    widget->setProperty(name, QVariant::fromValue(std::move(image)));
}

ImageHandle imageForState(const QWidget* control, int state)
{
    // Any state other than hover, pressed or disabled reads the normal image, and an unset state
    // image falls back to normal.
    const char* name = state == kStateHover      ? kPropHoverImage
                       : state == kStatePressed  ? kPropPressedImage
                       : state == kStateDisabled ? kPropDisabledImage
                                                 : kPropNormalImage;
    ImageHandle image = imageProperty(control, name);
    return image ? image : imageProperty(control, kPropNormalImage);
}

QImage renderControl(const QWidget* control)
{
    // The canvas always has the control's size, so a natural-size image larger than the control is
    // cut off at the control's edges.
    QImage canvas(control->size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    if (!control->property(kPropSnapshot).toBool())
        return canvas; // nothing is drawn before the control's first paint
    const ImageHandle image = imageForState(control, control->property(kPropDrawState).toInt());
    // With no image for the state and no normal image, the control paints fully transparent.
    if (image) {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect place =
            placeImage(image->pixels.size(), control->size(), control->property(kPropPlacement).toInt());
        painter.drawImage(place, image->pixels);
    }
    return canvas;
}

bool PngControl::attach(QWidget* window)
{
    if (!window)
        return false;
    QWidget* parent = window->parentWidget();
    // A parent is prepared once, however many controls it holds.
    if (parent && !parent->property(kPropType).isValid() && !parent->property(kPropWndProc).isValid()) {
        parent->setProperty(kPropWndProc, 1);
        parent->installEventFilter(&ControlEvents::instance());
    }
    // The control paints over its parent's picture: it has no background of its own.
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAutoFillBackground(false);
    // QPointer turns null when the widget is destroyed, and every other method checks for that.
    m_window = window;
    return true;
}

bool PngControl::setProperty(const char* name, const QVariant& value)
{
    if (!m_window)
        return false;
    m_window->setProperty(name, value);
    return true;
}

QVariant PngControl::getProperty(const char* name) const
{
    return m_window ? m_window->property(name) : QVariant();
}

void PngControl::invalidate()
{
    if (m_window)
        m_window->update();
}

void PngControl::setToolTip(const QString& text, bool atCursor)
{
    if (!m_window)
        return;
    // Qt places every tooltip beside the cursor; there is no centred placement to choose.
    (void)atCursor;
    m_window->setToolTip(text);
    m_window->setProperty(kPropToolTips, 1);
}

void PngControl::move(std::optional<int> left, std::optional<int> top, std::optional<int> width,
                      std::optional<int> height, bool noRedraw)
{
    if (!m_window)
        return;
    // With noRedraw, updates are switched off during the geometry change and then restored to
    // their previous setting rather than forced on.
    const bool updates = m_window->updatesEnabled();
    if (noRedraw)
        m_window->setUpdatesEnabled(false);
    if (left || top)
        m_window->move(left.value_or(m_window->x()), top.value_or(m_window->y()));
    if (width || height)
        m_window->resize(width.value_or(m_window->width()), height.value_or(m_window->height()));
    if (noRedraw)
        m_window->setUpdatesEnabled(updates);
}

QWidget* PngControl::createButton(QWidget* parent, int left, int top, int width, int height,
                                  const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setGeometry(left, top, width, height);
    button->show();
    attachImageButton(button);
    return button;
}

void PngControl::attachImageButton(QWidget* window, ImageHandle normal)
{
    if (!attach(window))
        return;
    // The type must be set before the filter can act, because the filter ignores widgets without
    // the image-button type.
    window->setProperty(kPropType, kTypeImageButton);
    if (normal)
        setImageProperty(window, kPropNormalImage, std::move(normal));
    // The property guard prevents a second install. PngLayerWindow::adoptChildren clears this
    // property, so a later call here installs the filter again.
    if (!window->property(kPropWndProc).isValid()) {
        window->setProperty(kPropWndProc, 1);
        window->installEventFilter(&ControlEvents::instance());
    }
    // Mouse tracking makes Qt send move events with no button held, which the hover state needs.
    window->setMouseTracking(true);
    window->update();
}

void PngControl::setImages(std::optional<ImageHandle> normal, std::optional<ImageHandle> hover,
                           std::optional<ImageHandle> pressed, std::optional<ImageHandle> disabled)
{
    if (!m_window)
        return;
    // References to the parameters, paired with their property names, let one loop handle all four
    // states.
    const std::pair<std::optional<ImageHandle>&, const char*> states[] = {{normal, kPropNormalImage},
                                                                          {hover, kPropHoverImage},
                                                                          {pressed, kPropPressedImage},
                                                                          {disabled, kPropDisabledImage}};
    for (auto& [image, name] : states) {
        if (image)
            setImageProperty(m_window, name, *image);
    }
    m_window->update();
}

void PngControl::setImagesFromBytes(std::optional<QByteArray> normal, std::optional<QByteArray> hover,
                                    std::optional<QByteArray> pressed, std::optional<QByteArray> disabled)
{
    // Only an absent optional stays absent. Present bytes, even empty ones, are decoded and passed
    // on, so they replace that state's image.
    const auto decode = [](const std::optional<QByteArray>& bytes) -> std::optional<ImageHandle> {
        if (!bytes)
            return std::nullopt;
        return imageFromBytes(*bytes);
    };
    setImages(decode(normal), decode(hover), decode(pressed), decode(disabled));
}

void PngControl::setImagePlacement(int placement)
{
    if (m_window) {
        m_window->setProperty(kPropPlacement, placement);
        m_window->update();
    }
}

void setProgramPngControl(PngControl* control)
{
    // The pointers are stored but not owned.
    g_programControl = control;
}

void setProgramPngLayer(PngLayerWindow* layer)
{
    g_programLayer = layer;
}

void showPngPicture(QWidget* box, const QByteArray& normal, const QByteArray& hover,
                    const QByteArray& pressed, const QByteArray& disabled)
{
    // Because the control's data lives in the box's properties, the box keeps working after the
    // local object goes away at return.
    PngControl local;
    PngControl& control = g_programControl ? *g_programControl : local;
    control.attachImageButton(box);
    // Arguments the caller leaves out arrive as present empty arrays, so every call sets all four
    // states.
    control.setImagesFromBytes(normal, hover, pressed, disabled);
    // The box, if it is a child of the layer's window, is then drawn by the layer instead of by
    // ControlEvents.
    if (g_programLayer)
        g_programLayer->adoptChildren();
}

} // namespace kestrova::ui

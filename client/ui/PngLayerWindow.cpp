/*
 * Composes a top-level window's whole picture from its background image and its PNG-typed
 * children, and paints that picture in place of the window and the children drawing themselves.
 * attach marks the window with a caret-timer property and installs one shared event filter, and
 * adoptChildren installs the same filter on each PNG child. Button and text-box events update draw
 * states or schedule a recompose. compose stores composeLayer's result in a property, and the
 * window's paint copies it out with the focused text box's caret on top. One process-wide focus
 * record and a 500 ms timer per window drive the caret blink.
 */
#include "PngLayerWindow.h"

#include "Boundary.h"

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace kestrova::ui {
namespace {

// Stored in the caret-timer property as a marker: a top-level widget holding it is a layered
// window, and children are recognised by their parent holding it.
constexpr int kCaretTimer = 64;
constexpr int kCaretHeight = 12;

// The layer whose text box has the focus, that box, and whether the caret is drawn now.
struct FocusState
{
    QPointer<QWidget> layer;
    QPointer<QWidget> box;
    bool blink = false;
};

FocusState& focus()
{
    static FocusState state;
    return state;
}

// What the screen shows of a layered window: the last composed picture.
const char* const kPropShown = "PngLayer_Shown";

// Declared ahead because the filter's handlers call it.
void compose(QWidget* window);

// QColor::fromRgba reads the value as 0xAARRGGBB, the layout that argbFromColor builds.
QColor colourOf(std::uint32_t argb)
{
    return QColor::fromRgba(argb);
}

// Everything the layer does for itself and its adopted children.
class LayerEvents final : public QObject
{
public:
    static LayerEvents& instance()
    {
        static auto* events = new LayerEvents;
        return *events;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        if (widget->property(kPropCaretTimer).toInt() == kCaretTimer && widget->isWindow())
            return layerEvent(widget, event);
        const QWidget* parent = widget->parentWidget();
        if (!parent || parent->property(kPropCaretTimer).toInt() != kCaretTimer ||
            !widget->property(kPropType).isValid())
            return false;
        // Paint is swallowed for every PNG child, panels included. Non-PNG children were already
        // passed through above.
        if (event->type() == QEvent::Paint)
            return true; // the layer draws its children; they draw nothing themselves
        if (!widget->property(kPropChildWndProc).isValid())
            return false; // image panels only show
        const int type = widget->property(kPropType).toInt();
        if (type == kTypeImageButton)
            buttonEvent(widget, event);
        else if (type == kTypeTextBox)
            textBoxEvent(widget, event);
        // Input is only observed, so buttons still click and text boxes still edit.
        return false;
    }

private:
    static bool layerEvent(QWidget* window, QEvent* event)
    {
        if (event->type() != QEvent::Paint)
            return false;
        QPainter painter(window);
        // Source mode replaces the window's pixels, alpha included, instead of blending over them,
        // so transparent parts stay transparent.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, shownLayer(window));
        if (caretShown(window)) {
            QWidget* box = focus().box;
            // The caret sits at the box's left edge plus the text advance up to the cursor plus 5
            // pixels, centred vertically. For example, a 30-pixel-high box puts it 9 pixels below
            // the box top, spanning 12 pixels.
            const int x = box->x() + caretX(box) + 5;
            const int y = box->y() + (box->height() - kCaretHeight) / 2;
            painter.setPen(QColor(0, 0, 0));
            painter.drawLine(x, y, x, y + kCaretHeight - 1);
        }
        return true;
    }

    static int caretX(QWidget* box)
    {
        auto* edit = qobject_cast<QLineEdit*>(box);
        // A text box that is not a QLineEdit keeps the caret at its left edge.
        if (!edit)
            return 0;
        // The caret's place in the text, measured as the layer draws the text.
        return QFontMetrics(edit->font()).horizontalAdvance(edit->text().left(edit->cursorPosition()));
    }

    static void buttonEvent(QWidget* button, QEvent* event)
    {
        std::optional<ControlEvent> happened;
        const int state = button->property(kPropDrawState).toInt();
        switch (event->type()) {
        case QEvent::EnabledChange:
            happened = button->isEnabled() ? ControlEvent::Enabled : ControlEvent::Disabled;
            break;
        case QEvent::Leave:
            happened = ControlEvent::MouseLeave;
            break;
        case QEvent::Enter:
        case QEvent::MouseMove:
            // While the button is already hover or pressed, nothing is recorded, so moving inside
            // a button does not recompose the layer on every move.
            if (state != kStateHover && state != kStatePressed)
                happened = ControlEvent::MouseMove;
            break;
        case QEvent::MouseButtonPress:
            happened = ControlEvent::ButtonDown;
            break;
        case QEvent::MouseButtonRelease:
            happened = ControlEvent::ButtonUp;
            break;
        default:
            break;
        }
        if (!happened)
            return;
        button->setProperty(kPropDrawState, nextDrawState(state, *happened));
        // The whole parent layer is recomposed, because the button draws nothing itself.
        compose(button->parentWidget());
    }

    static void textBoxEvent(QWidget* box, QEvent* event)
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            // Blink starts false, so the caret first appears on the next timer tick.
            focus().blink = false;
            focus().layer = box->parentWidget();
            focus().box = box;
            break;
        case QEvent::FocusOut:
            // Any text box losing focus clears the record, whichever box held it.
            focus().layer = nullptr;
            focus().box = nullptr;
            break;
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::MouseButtonRelease:
            break;
        default:
            return;
        }
        // The box handles the event first; the layer is composed from its new text afterwards.
        QPointer<QWidget> parent = box->parentWidget();
        // The zero-delay timer runs after the box has handled the current event. The QPointer
        // check covers a parent destroyed in the meantime.
        QTimer::singleShot(0, parent, [parent] {
            if (parent)
                compose(parent);
        });
    }
};

// Draws one child in this order: fill colour, image, border, then text. The fill, border and text
// apply to text boxes only, and each later step covers the earlier ones.
void drawChild(QPainter& painter, const QWidget* child)
{
    const int type = child->property(kPropType).toInt();
    const QRect area = child->geometry();
    ImageHandle image;
    if (type == kTypeImagePanel || type == kTypeTextBox)
        image = imageProperty(child, kPropBackImage);
    else if (type == kTypeImageButton)
        image = imageForState(child, child->property(kPropDrawState).toInt());
    if (type == kTypeTextBox) {
        bool ok = false;
        const qint64 colour = child->property(kPropBackColor).toLongLong(&ok);
        // A missing or non-numeric colour property, or -1, means no fill; the border below follows
        // the same rule.
        if (ok && colour != -1)
            painter.fillRect(area, colourOf(argbFromColor(static_cast<std::uint32_t>(colour),
                                                          child->property(kPropBackAlpha).toUInt())));
    }
    if (image) {
        const int placement = child->property(kPropPlacement).toInt();
        // The placement is worked out in child coordinates, then shifted by the child's top-left
        // into layer coordinates.
        const QRect place =
            placeImage(image->pixels.size(), area.size(), placement).translated(area.topLeft());
        painter.save();
        if (placement != kPlaceStretch && placement != kPlaceFit)
            painter.setClipRect(area); // a large natural-size image stays inside its child
        painter.drawImage(place, image->pixels);
        painter.restore();
    }
    if (type != kTypeTextBox)
        return;
    bool ok = false;
    const qint64 border = child->property(kPropBorderColor).toLongLong(&ok);
    if (ok && border != -1) {
        painter.setPen(colourOf(
            argbFromColor(static_cast<std::uint32_t>(border), child->property(kPropBorderAlpha).toUInt())));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel rectangle on the full area would reach one pixel past its right and bottom
        // edges; shrinking it keeps the border inside the child.
        painter.drawRect(area.adjusted(0, 0, -1, -1));
    }
    QString text;
    // A QLineEdit shows its text; any other text box shows its window title.
    if (auto* edit = qobject_cast<const QLineEdit*>(child))
        text = edit->text();
    else
        text = child->windowTitle();
    if (text.isEmpty())
        return;
    FontWrapper font;
    if (!font.fromWindow(child))
        font.setHandle(std::make_unique<QFont>(child->font()));
    painter.setFont(*font.handle());
    // The text is always opaque; only the fill and border take an alpha.
    painter.setPen(colourOf(argbFromColor(child->property(kPropTextColor).toUInt(), 255)));
    StringFormatWrapper format;
    format.create(Qt::TextSingleLine);
    format.setAlignments(kAlignNear, kAlignCenter);
    // Single line, near-aligned horizontally and centred vertically, inset 2 pixels on each side.
    painter.drawText(area.adjusted(2, 2, -2, -2), *format.handle(), text);
}

void compose(QWidget* window)
{
    if (!window)
        return;
    // Keeping the picture on the window lets paints and caret blinks reuse it without composing
    // again.
    window->setProperty(kPropShown, composeLayer(window));
    window->update();
}

} // namespace

// Swaps red and blue into ARGB. Colour 0x00FF8000 with alpha 128 gives 0x800080FF: red 0x00, green
// 0x80, blue 0xFF. Only alpha's low byte counts, so an alpha of 300 becomes 44.
std::uint32_t argbFromColor(std::uint32_t color, std::uint32_t alpha)
{
    const std::uint32_t red = color & 0xFF;
    const std::uint32_t green = (color >> 8) & 0xFF;
    const std::uint32_t blue = (color >> 16) & 0xFF;
    return (alpha & 0xFF) << 24 | red << 16 | green << 8 | blue;
}

QImage composeLayer(const QWidget* window)
{
    QImage picture(window->size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (const ImageHandle back = imageProperty(window, kPropBackImage))
        painter.drawImage(QRect(QPoint(0, 0), window->size()), back->pixels);
    // From the top child downwards: a lower child covers a higher one where they overlap.
    const QObjectList& children = window->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const auto* child = qobject_cast<const QWidget*>(*it);
        // Plain children and child windows are left out.
        if (child && child->property(kPropType).isValid() && !child->isWindow())
            drawChild(painter, child);
    }
    return picture;
}

QImage shownLayer(const QWidget* window)
{
    // The result is null for a null window and before the first compose.
    return window ? window->property(kPropShown).value<QImage>() : QImage();
}

bool caretShown(const QWidget* window)
{
    const FocusState& state = focus();
    // The caret needs four things: this window is the focus layer, the box is alive, the blink
    // phase is on, and a composed picture exists.
    return window && state.layer == window && state.box && state.blink && !shownLayer(window).isNull();
}

bool PngLayerWindow::attach(QWidget* window)
{
    if (!window)
        return false;
    m_window = window;
    // Changing a shown window's flags hides it: show it again afterwards.
    const bool shown = window->isVisible();
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setWindowFlag(Qt::FramelessWindowHint);
    if (shown)
        window->show();
    // The filter is installed on every attach. The marker guards the timer, so each window gets
    // only one.
    window->installEventFilter(&LayerEvents::instance());
    if (window->property(kPropCaretTimer).toInt() != kCaretTimer) {
        window->setProperty(kPropCaretTimer, kCaretTimer);
        auto* timer = new QTimer(window); // goes with the window
        timer->setObjectName(QStringLiteral("PngLayer_CaretTimer"));
        // A tick only toggles the blink and repaints; layerEvent draws the caret over the stored
        // picture, so nothing is recomposed.
        QObject::connect(timer, &QTimer::timeout, window, [window] {
            FocusState& state = focus();
            if (state.layer != window || !state.box || shownLayer(window).isNull())
                return;
            state.blink = !state.blink;
            window->update();
        });
        timer->start(500);
    }
    return true;
}

bool PngLayerWindow::setBackImage(ImageHandle image)
{
    // An empty handle is refused and the old background stays.
    if (!m_window || !image)
        return false;
    setImageProperty(m_window, kPropBackImage, std::move(image));
    compose(m_window);
    return true;
}

bool PngLayerWindow::setBackImageFromBytes(const QByteArray& bytes)
{
    return setBackImage(imageFromBytes(bytes));
}

void PngLayerWindow::adoptChildren()
{
    if (!m_window)
        return;
    for (QObject* object : m_window->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || !child->property(kPropType).isValid())
            continue;
        // A child that was a PNG control gets its own handling back before the layer takes it.
        if (child->property(kPropWndProc).isValid())
            child->setProperty(kPropWndProc, QVariant());
        const int type = child->property(kPropType).toInt();
        // Only buttons and text boxes get the child-handling mark and mouse tracking; panels are
        // only drawn. The mark also makes ControlEvents ignore a former PNG control.
        if (!child->property(kPropChildWndProc).isValid() &&
            (type == kTypeImageButton || type == kTypeTextBox)) {
            child->setProperty(kPropChildWndProc, 1);
            child->setMouseTracking(true);
        }
        child->installEventFilter(&LayerEvents::instance()); // installing twice keeps one
    }
    compose(m_window);
}

void PngLayerWindow::move(std::optional<int> left, std::optional<int> top, std::optional<int> width,
                          std::optional<int> height, bool noRedraw)
{
    if (!m_window)
        return;
    if (left || top)
        m_window->move(left.value_or(m_window->x()), top.value_or(m_window->y()));
    if (width || height)
        m_window->resize(width.value_or(m_window->width()), height.value_or(m_window->height()));
    // With noRedraw, the stored picture keeps its old size until the next compose.
    if (!noRedraw)
        compose(m_window);
}

} // namespace kestrova::ui

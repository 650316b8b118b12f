#include "Skin.h"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWidget>
#include <map>
#include <optional>

namespace kestrova::ui {
namespace {

const std::map<QString, QPalette::ColorRole>& roles()
{
    static const std::map<QString, QPalette::ColorRole> known = {
        {QStringLiteral("Window"), QPalette::Window},
        {QStringLiteral("WindowText"), QPalette::WindowText},
        {QStringLiteral("Base"), QPalette::Base},
        {QStringLiteral("AlternateBase"), QPalette::AlternateBase},
        {QStringLiteral("Text"), QPalette::Text},
        {QStringLiteral("Button"), QPalette::Button},
        {QStringLiteral("ButtonText"), QPalette::ButtonText},
        {QStringLiteral("Highlight"), QPalette::Highlight},
        {QStringLiteral("HighlightedText"), QPalette::HighlightedText},
        {QStringLiteral("ToolTipBase"), QPalette::ToolTipBase},
        {QStringLiteral("ToolTipText"), QPalette::ToolTipText},
        {QStringLiteral("Link"), QPalette::Link},
        {QStringLiteral("PlaceholderText"), QPalette::PlaceholderText},
    };
    return known;
}

// A style's standard icon, asked of the style only when it is first drawn or measured.
class DeferredIconEngine final : public QIconEngine
{
public:
    DeferredIconEngine(const QStyle* style, QStyle::StandardPixmap which, const QWidget* widget)
        : m_style(style), m_which(which), m_widget(widget)
    {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("kestrova-deferred"); }
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

private:
    const QIcon& icon()
    {
        // The style it came from may have been replaced since: the application's style then gives
        // the icon.
        if (!m_icon) {
            const QStyle* style = m_style ? m_style.data() : QApplication::style();
            m_icon = style ? style->standardIcon(m_which, nullptr, m_widget) : QIcon();
        }
        return *m_icon;
    }

    QPointer<const QStyle> m_style;
    QStyle::StandardPixmap m_which;
    QPointer<const QWidget> m_widget;
    std::optional<QIcon> m_icon;
};

// Fusion, with the standard icons asked for without a style option made when first drawn. Qt's
// own icons are PNG files that its reader, left to detect their format, opens by loading every
// image plugin installed; a menu bar asks for its overflow button's icon as it is made, so every
// window with a menu would otherwise pay for that at once, the login window at the program's start.
class SkinStyle final : public QProxyStyle
{
public:
    explicit SkinStyle(QStyle* base) : QProxyStyle(base) {}

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        if (option)
            return QProxyStyle::standardIcon(which, option, widget);
        return QIcon(new DeferredIconEngine(baseStyle(), which, widget));
    }
};

} // namespace

std::optional<Skin> parseSkin(const QByteArray& data)
{
    if (!data.startsWith(".SHE\n"))
        return std::nullopt;
    const QString text = QString::fromUtf8(data.mid(5));
    const qsizetype styleAt = text.indexOf(QStringLiteral("\n[style]\n"));
    if (styleAt < 0)
        return std::nullopt;
    const QStringList head = text.left(styleAt).split(QLatin1Char('\n'));
    if (head.isEmpty() || head.front().trimmed() != QStringLiteral("kestrova-skin 1"))
        return std::nullopt;
    Skin skin;
    bool inPalette = false;
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QString line = head[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line == QStringLiteral("[palette]")) {
            inPalette = true;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inPalette || equals <= 0)
            return std::nullopt;
        const QString role = line.left(equals).trimmed();
        const QString colour = line.mid(equals + 1).trimmed();
        if (!roles().contains(role) || !QColor::isValidColorName(colour) ||
            !colour.startsWith(QLatin1Char('#')))
            return std::nullopt;
        skin.palette.emplace_back(role, colour);
    }
    skin.styleSheet = text.mid(styleAt + 9);
    return skin;
}

const QByteArray& programSkinData()
{
    static const QByteArray data = [] {
        QFile file(QStringLiteral(":/kestrova/skin/kestrova.she"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return data;
}

void installProgramStyle()
{
    // Put on once: replacing it would polish every widget again. The application deletes it when
    // another style takes its place, and it is then put on anew.
    static QPointer<QStyle> installed;
    if (installed)
        return;
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        installed = new SkinStyle(fusion);
        QApplication::setStyle(installed);
    }
}

bool attachSkin(const QByteArray& data, QWidget* titleMenuWindow)
{
    const std::optional<Skin> skin = parseSkin(data);
    if (!skin || !qApp)
        return false;
    installProgramStyle();
    QPalette palette = QApplication::palette();
    for (const auto& [role, colour] : skin->palette) {
        palette.setColor(QPalette::All, roles().at(role), QColor(colour));
    }
    QApplication::setPalette(palette);
    qApp->setStyleSheet(skin->styleSheet);
    if (titleMenuWindow) {
        titleMenuWindow->setProperty("kestrovaTitleMenu", true);
        // A property selector is matched when the style sheet is applied: apply it again here.
        titleMenuWindow->setStyleSheet(titleMenuWindow->styleSheet());
    }
    return true;
}

} // namespace kestrova::ui

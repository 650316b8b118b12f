#include "Skin.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>
#include <map>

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

bool attachSkin(const QByteArray& data, QWidget* titleMenuWindow)
{
    const std::optional<Skin> skin = parseSkin(data);
    if (!skin || !qApp)
        return false;
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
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

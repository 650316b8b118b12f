// The program's skin: a theme it carries as data and applies to every window, those opened later
// included. The data is our own format: the four bytes ".SHE", a line naming the format, then a
// [palette] section of Role=#rrggbb lines and a [style] section holding a Qt style sheet.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace kestrova::ui {

struct Skin
{
    std::vector<std::pair<QString, QString>> palette; // role name, colour, in file order
    QString styleSheet;
};

// The skin in data; nullopt when the data is not a skin (wrong magic, unknown format line, a
// palette line that is not Role=#colour for a known role).
std::optional<Skin> parseSkin(const QByteArray& data);

// The skin the program carries.
const QByteArray& programSkinData();

// Puts the program's style on the application: Fusion, with the standard icons that are asked for
// without a style option made when first drawn; once, unless another style has replaced it since.
// attachSkin puts it on too.
void installProgramStyle();

// Applies a skin to the whole program: the program's style (above), the palette and the style sheet, for
// every window now and later. titleMenuWindow, when given, gets its menu bar drawn as part of the
// title strip. False when the data is not a skin; the program then keeps its plain look.
bool attachSkin(const QByteArray& data, QWidget* titleMenuWindow = nullptr);

} // namespace kestrova::ui

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The symbols the views draw, by the names the views use ("doc.text", "folder", ...): the icon
// theme's symbol when the desktop has one, else our own drawing, always filled with one colour so
// the window looks the same with or without an icon theme.

#include <QColor>
#include <QIcon>
#include <QString>

namespace quorvel::QuorvelIcons {

// The icon for a symbol name the views use, drawn in `color` (invalid colour: the palette's text
// colour at paint time, so it follows light and dark). A name the table does not know gives a null
// icon, so a misspelt name shows as a missing icon in the window rather than as a wrong one.
QIcon symbol(const QString& name, const QColor& color = QColor());

// The application's icon, as drawn in its own SVG.
QIcon application();

// The freedesktop icon-theme name a symbol maps to (the first one tried); empty for an unknown name.
QString themeName(const QString& name);

// Every symbol name the table knows, in table order.
QStringList symbolNames();

} // namespace quorvel::QuorvelIcons

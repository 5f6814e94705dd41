// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The symbols the views show, from the desktop's icon theme or, without one, from our own
// drawings compiled into the program, tinted so both look alike.

#include <QColor>
#include <QIcon>
#include <QString>

namespace quorvel::QuorvelIcons {

// The icon for a symbol name the views use ("doc.text", "folder", ...), drawn in `color`
// (invalid colour: the palette's text colour at paint time, so it follows light/dark).
QIcon symbol(const QString& name, const QColor& color = QColor());
// The freedesktop icon-theme name a symbol maps to (for tests and docs).
QString themeName(const QString& name);

} // namespace quorvel::QuorvelIcons

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/QuorvelIcons.h"

namespace quorvel::QuorvelIcons {

QString themeName(const QString& name) { return name; }
QIcon symbol(const QString& name, const QColor&) { return QIcon::fromTheme(name); }

} // namespace quorvel::QuorvelIcons

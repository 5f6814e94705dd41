// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One table of the texts in the window that name a facility of the other desktop, mapped to
// their Linux form.

#include <QString>

namespace quorvel::PlatformTexts {

// The text the window shows for `original`: its Linux form when the table has one, else `original`.
QString text(const QString& original);

} // namespace quorvel::PlatformTexts

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts of the window that name a facility of another desktop, in the form this desktop's
// users know; a port to that desktop swaps this table for one that keeps them.

#include <QString>

namespace quorvel::PlatformTexts {

// The text the window shows for `original`: its Linux form when the table has one, else `original`.
QString text(const QString& original);

} // namespace quorvel::PlatformTexts

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/BusyIndicator.h"

namespace quorvel {

BusyIndicator::BusyIndicator(const QString& name, QWidget* parent) : QProgressBar(parent) {
    // A range of 0 to 0 makes the bar show a busy animation with no progress value.
    setRange(0, 0);
    setTextVisible(false);
    setFixedSize(48, 8);
    setAccessibleName(name);
}

} // namespace quorvel

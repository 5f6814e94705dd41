// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small indicator that something is under way, with no measure of how far: shown beside the
// control whose work is running.

#include <QProgressBar>

namespace quorvel {

class BusyIndicator : public QProgressBar {
    Q_OBJECT
public:
    // `name` is what assistive technology announces ("Installing").
    explicit BusyIndicator(const QString& name, QWidget* parent = nullptr);
};

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One line of text in a tone that gives up its middle when the row is too narrow, so both the
// start and the end of a long path stay readable. text() keeps the whole line.

#include "app/workspace/SettingsForm.h"

namespace quorvel {

class ElidedLabel : public ToneLabel {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, Tone tone, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A check box drawn as a small switch: a track tinted with the accent when on, and a knob.

#include <QCheckBox>

namespace quorvel {

class SwitchBox : public QCheckBox {
    Q_OBJECT
public:
    explicit SwitchBox(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    static constexpr int trackWidth = 26;
    static constexpr int trackHeight = 15;
    static constexpr int gap = 6;
};

} // namespace quorvel

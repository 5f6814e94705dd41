// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/SwitchBox.h"

#include "app/workspace/QuorvelTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvel {

// Draws a QCheckBox as a switch: a rounded track, a knob on the left when off or on the right when
// on, and the text after it. The size hint and the painting both use the trackWidth, trackHeight
// and gap constants, so they stay aligned. Checking and toggling are left to QCheckBox; only the
// drawing and the clickable area change.
SwitchBox::SwitchBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setAccessibleName(text);
    setFocusPolicy(Qt::TabFocus);
}

QSize SwitchBox::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    // The width is 26 + 6 + the text width + 2. The height is the larger of 15 and the font
    // height, plus 2.
    return {trackWidth + gap + metrics.horizontalAdvance(text()) + 2, std::max(trackHeight, metrics.height()) + 2};
}

// The whole widget, including the gap and the text, toggles the switch.
bool SwitchBox::hitButton(const QPoint& position) const { return rect().contains(position); }

void SwitchBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    const QRectF track(1, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    QColor fill = isChecked() ? QuorvelTheme::accent(colors) : QuorvelTheme::outline(colors);
    // Off uses the outline color at 25 % alpha. Disabled multiplies the alpha by 0.45, so an on
    // track goes from 1.0 to 0.45 and an off track from 0.25 to 0.1125.
    if (!isChecked()) fill.setAlphaF(0.25f);
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.45f);
    painter.setPen(hasFocus() ? QPen(QuorvelTheme::accent(colors), 1.5) : QPen(QuorvelTheme::outline(colors), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
    const qreal knob = trackHeight - 4;
    // The knob is 15 - 4 = 11 px, inset 2 px. When off its left edge is 1 + 2 = 3; when on it is
    // 27 - 11 - 2 = 14.
    const qreal left = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? QColor(Qt::white) : colors.color(QPalette::Disabled, QPalette::Button));
    painter.drawEllipse(QRectF(left, track.top() + 2, knob, knob));
    painter.setPen(colors.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(QRect(trackWidth + gap + 1, 0, width() - trackWidth - gap - 1, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

} // namespace quorvel

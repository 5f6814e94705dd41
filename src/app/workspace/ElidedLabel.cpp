// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/ElidedLabel.h"

#include <QPainter>

namespace quorvel {

ElidedLabel::ElidedLabel(const QString& text, Tone tone, QWidget* parent) : ToneLabel(text, tone, parent) {
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // The Ignored horizontal policy lets a layout squeeze the label below its text's width, so a
    // long line gives up its middle instead of forcing the row wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4, ToneLabel::minimumSizeHint().height()};
}

// The text is painted here rather than by the base label, so only the drawn form is elided and
// text() still returns the whole line; the colour follows the enabled state.
void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
}

} // namespace quorvel

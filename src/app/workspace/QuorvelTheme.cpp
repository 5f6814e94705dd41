// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/QuorvelTheme.h"

#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QString>

namespace quorvel::QuorvelTheme {

// Lightness runs 0–255, so a window colour of lightness 30 counts as dark and one of 240 as light.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor accent(const QPalette& palette) { return isDark(palette) ? QColor(0xC6, 0xB2, 0xFA) : QColor(0x65, 0x45, 0xA8); }

QColor secondaryText(const QPalette& palette) {
    QColor color = palette.color(QPalette::PlaceholderText);
    // Some styles leave the role unset (fully transparent); fall back to a dimmed text colour.
    if (color.alpha() == 0) {
        color = palette.color(QPalette::WindowText);
        color.setAlphaF(0.55f);
    }
    return color;
}

QColor outline(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.12f);
    return color;
}

// The window colour goes down first so the 3 % text overlay shifts it the same way whatever was
// painted beneath.
void paintBar(QPainter& painter, const QRect& rect, const QPalette& palette) {
    QColor tint = palette.color(QPalette::WindowText);
    tint.setAlphaF(0.03f);
    painter.fillRect(rect, palette.color(QPalette::Window));
    painter.fillRect(rect, tint);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // Fixed at 1 px so layouts never stretch it; the line takes the palette's Mid colour.
    line->setFixedHeight(1);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

bool showsFocusRing(const QWidget& widget) {
    // Qt sets WA_KeyboardFocusChange on the window when focus moves by keyboard, so a widget
    // focused by a click draws no ring.
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(accent(palette), 1.5));
    painter.setBrush(Qt::NoBrush);
    // Inset 1 px so the 1.5 px pen stays inside rect instead of being clipped at its edges.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

QString css(const QColor& color) {
    // Alpha is written as an integer 0–255, e.g. opaque red becomes rgba(255,0,0,255).
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

void paintSurface(QPainter& painter, const QRectF& rect, qreal radius, const QColor& tint, const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px outline on pixel centres, so it is drawn sharp rather
    // than smeared over two pixels.
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(inner, radius, radius);
    // The window colour goes first, so a translucent tint looks the same over any background.
    painter.fillPath(path, palette.color(QPalette::Window));
    painter.fillPath(path, tint);
    painter.setPen(QPen(outline(palette), 1));
    painter.drawPath(path);
    painter.restore();
}

} // namespace quorvel::QuorvelTheme

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/SettingsActionButton.h"

#include "app/workspace/QuorvelIcons.h"
#include "app/workspace/QuorvelTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvel {

namespace {

// Side of the square the symbol is painted in; sizeHint reserves this space and paintEvent draws
// into it, so both rely on the same value.
constexpr int symbolSide = 16;
// Space between symbol and title, counted only when a symbol is set.
constexpr int symbolGap = 6;

// Active-group text colour with its own alpha scaled, so an already translucent text colour stays
// proportionally fainter; opaque text at 0.05 gives alpha 0.05, whatever the window's active
// state.
QColor primary(const QPalette& palette, qreal opacity) {
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Works on a copy of the inherited font, so family and other attributes carry over.
QFont labelFont(QFont font) {
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

// Delegates with an empty symbol, which sizeHint and paintEvent both treat as no symbol.
SettingsActionButton::SettingsActionButton(const QString& title, QWidget* parent) : SettingsActionButton({}, title, parent) {}

SettingsActionButton::SettingsActionButton(const QString& symbol, const QString& title, QWidget* parent)
    : QPushButton(title, parent), symbol_(symbol) {
    setFont(labelFont(font()));
    setAccessibleName(title);
    setCursor(Qt::ArrowCursor);
    // Fixed policy makes layouts give exactly sizeHint, which minimumSizeHint also returns.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SettingsActionButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // A 60-pixel title with a symbol gives 60 + 24 + 16 + 6 = 106.
    int width = metrics.horizontalAdvance(text()) + 2 * horizontalPadding;
    if (!symbol_.isEmpty()) width += symbolSide + symbolGap;
    // Taller of text line and symbol, plus 7 above and below: a 17-pixel line gives 17 + 14 = 31.
    const int height = std::max(metrics.height(), symbolSide) + 2 * verticalPadding;
    return {width, height};
}

void SettingsActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    // Set before any drawing so frame, symbol and text all fade together while pressed.
    if (isDown()) painter.setOpacity(0.82);
    // The half-pixel inset centres the 1-pixel outline on pixel centres, keeping the antialiased
    // stroke inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, cornerRadius, cornerRadius);
    if (isEnabled()) {
        // The regular translucent material: the window colour lifted towards the text colour.
        painter.fillPath(shape, colors.color(QPalette::Window));
        // Laid over the opaque window fill, so the parent does not show through the 5% tint.
        painter.fillPath(shape, primary(colors, 0.05));
        const bool ring = QuorvelTheme::showsFocusRing(*this);
        painter.setPen(QPen(ring ? QuorvelTheme::accent(colors) : primary(colors, 0.12), ring ? 1.5 : 1));
    } else {
        painter.fillPath(shape, primary(colors, 0.06));
        painter.setPen(QPen(primary(colors, 0.16), 1));
    }
    painter.drawPath(shape);

    // Symbol and text share this colour; disabled keeps 76% of the text alpha.
    const QColor ink = primary(colors, isEnabled() ? 1.0 : 0.76);
    QRect content = rect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    // Centres the symbol-plus-title block, clamped at zero so an overlong label starts at the left
    // padding: content 100, title 60 and a symbol give (100 - 60 - 22) / 2 = 9.
    int left = content.left() + std::max(0, (content.width() - textWidth - (symbol_.isEmpty() ? 0 : symbolSide + symbolGap)) / 2);
    if (!symbol_.isEmpty()) {
        // The +1 sets the symbol one pixel below the exact centre.
        const QRect symbolRect(left, content.center().y() - symbolSide / 2 + 1, symbolSide, symbolSide);
        QuorvelIcons::symbol(symbol_, ink).paint(&painter, symbolRect);
        left += symbolSide + symbolGap;
    }
    painter.setPen(ink);
    painter.setFont(font());
    // QRect's right() is inclusive, hence the +1 to reach the content's right edge.
    painter.drawText(QRect(left, content.top(), content.right() - left + 1, content.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

} // namespace quorvel

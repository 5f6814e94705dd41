// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's shared colours and its fallback "glass" look: the accent that follows light and
// dark, the secondary text colour, and the tinted, outlined surfaces of selected rows and menus.

#include <QColor>
#include <QPalette>

class QFrame;
class QPainter;
class QRect;
class QRectF;
class QString;
class QWidget;

namespace quorvel::QuorvelTheme {

// Whether the palette reads as dark (its window colour is closer to black than to white).
bool isDark(const QPalette& palette);
// #C6B2FA on a dark palette, #6545A8 otherwise.
QColor accent(const QPalette& palette);
// Captions, unavailable notes and the unsaved-changes dot.
QColor secondaryText(const QPalette& palette);
// The 1 px outline of a surface: the text colour at 12 %.
QColor outline(const QPalette& palette);

// The bar material behind the header, find and status bars: the window colour lifted slightly
// towards the text colour.
void paintBar(QPainter& painter, const QRect& rect, const QPalette& palette);
// A 1 px horizontal divider between stacked parts of the window.
QFrame* divider(QWidget* parent);
// Whether a focused widget draws its focus ring: only after the keyboard moved the focus, as the
// desktop's styles do, so a click does not leave a ring behind.
bool showsFocusRing(const QWidget& widget);
// The accent outline of a focused control, just inside `rect`.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QPalette& palette);
// A colour as style sheets write it, alpha included.
QString css(const QColor& color);

// A rounded surface: the window colour, overlaid with `tint`, outlined by a 1 px line.
void paintSurface(QPainter& painter, const QRectF& rect, qreal radius, const QColor& tint, const QPalette& palette);

} // namespace quorvel::QuorvelTheme

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/PlaceholderView.h"

#include "app/editor/QuorvelApplication.h"
#include "app/workspace/QuorvelIcons.h"
#include "app/workspace/QuorvelTheme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

// Builds a column centred by equal stretches above and below: the icon, the bold title, a 10 px
// gap, then the two buttons centred between stretches of their own.
PlaceholderView::PlaceholderView(QuorvelApplication& application, QWidget* parent)
    : QWidget(parent), icon_(new QLabel(this)), title_(new QLabel(QStringLiteral("No File Open"), this)),
      newDocument_(new QPushButton(QStringLiteral("New Document"), this)),
      open_(new QPushButton(QStringLiteral("Open\u2026"), this)) {
    setObjectName(QStringLiteral("placeholder"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    icon_->setAlignment(Qt::AlignCenter);
    icon_->setAccessibleName(QStringLiteral("No File Open"));
    layout->addWidget(icon_);
    // The title is 1.4 times the label's inherited size, e.g. 10 pt becomes 14 pt.
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    title_->setAlignment(Qt::AlignCenter);
    layout->addWidget(title_);
    layout->addSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    newDocument_->setDefault(true);
    newDocument_->setAutoDefault(true);
    buttons->addWidget(newDocument_);
    buttons->addWidget(open_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);

    // Both connections use the application as their context, so they end if it is destroyed before
    // the buttons.
    connect(newDocument_, &QPushButton::clicked, &application, [&application] { application.makeNewTab(); });
    connect(open_, &QPushButton::clicked, &application, [&application] { application.openPanel(); });
    // Called once here so the first look is set before any palette change arrives.
    refreshLook();
}

// The icon is baked into a fixed pixmap and the colours into a style sheet, so neither follows a
// palette change by itself; this reapplies both from the current palette.
void PlaceholderView::refreshLook() {
    icon_->setPixmap(QuorvelIcons::symbol(QStringLiteral("doc"), QuorvelTheme::secondaryText(palette()))
                         .pixmap(QSize(48, 48), devicePixelRatioF()));
    // The prominent button takes the accent; the other keeps the plain bordered look.
    const QColor accent = QuorvelTheme::accent(palette());
    const QColor onAccent = QuorvelTheme::isDark(palette()) ? QColor(0x1C, 0x12, 0x33) : QColor(Qt::white);
    newDocument_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                                               " padding: 5px 14px; } QPushButton:focus { border: 2px solid %3; }")
                                    .arg(accent.name(), onAccent.name(), palette().color(QPalette::Highlight).name()));
}

// Only palette changes rebuild the look; the base handler still runs for every event.
void PlaceholderView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) refreshLook();
    QWidget::changeEvent(event);
}

} // namespace quorvel

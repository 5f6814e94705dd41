// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/ActionRow.h"

#include <QBoxLayout>
#include <QResizeEvent>

#include <algorithm>

namespace quorvel {

ActionRow::ActionRow(QWidget* parent) : QWidget(parent), layout_(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(spacing);
    // The row's own hints below decide how narrow it may get; the layout's would forbid stacking.
    layout_->setSizeConstraint(QLayout::SetNoConstraint);
    // The trailing stretch keeps the buttons to the left; addWidget inserts before it, so it stays
    // last.
    layout_->addStretch(1);
    // A fixed vertical policy makes the row's height follow sizeHint, which changes when the row
    // stacks.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ActionRow::addWidget(QWidget* widget) {
    layout_->insertWidget(layout_->count() - 1, widget, 0, Qt::AlignLeft);
    arrange(width());
}

// Sums the visible buttons' hint widths plus the spacing between them: hints of 80 and 100 give 80
// + 8 + 100 = 188. The stretch has no widget and is skipped.
int ActionRow::sideBySideWidth() const {
    int total = 0;
    int shown = 0;
    for (int index = 0; index < layout_->count(); ++index) {
        const QWidget* widget = layout_->itemAt(index)->widget();
        if (!widget || widget->isHidden()) continue;
        total += widget->sizeHint().width();
        ++shown;
    }
    return total + spacing * std::max(0, shown - 1);
}

QSize ActionRow::sizeHint() const {
    int widest = 0;
    int height = 0;
    int shown = 0;
    for (int index = 0; index < layout_->count(); ++index) {
        const QWidget* widget = layout_->itemAt(index)->widget();
        if (!widget || widget->isHidden()) continue;
        const QSize hint = widget->sizeHint();
        widest = std::max(widest, hint.width());
        // Stacked, the heights add up and the widest button sets the width; side by side, the
        // tallest button sets the height.
        height = stacked_ ? height + hint.height() : std::max(height, hint.height());
        ++shown;
    }
    if (stacked_) height += spacing * std::max(0, shown - 1);
    return {stacked_ ? widest : sideBySideWidth(), height};
}

QSize ActionRow::minimumSizeHint() const {
    int widest = 0;
    for (int index = 0; index < layout_->count(); ++index)
        if (const QWidget* widget = layout_->itemAt(index)->widget(); widget && !widget->isHidden())
            widest = std::max(widest, widget->sizeHint().width());
    // The least width is the widest single button, low enough for the row to shrink into stacking.
    return {widest, sizeHint().height()};
}

void ActionRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

void ActionRow::arrange(int width) {
    // A width of 0, before any layout, keeps the row side by side. With 188 needed, a width of 150
    // stacks the row and 188 does not. When the state is unchanged, the method returns early.
    const bool stack = width > 0 && width < sideBySideWidth();
    if (stack == stacked_) return;
    stacked_ = stack;
    layout_->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // The height changes with the direction; the form lays the rows out again.
    updateGeometry();
}

} // namespace quorvel

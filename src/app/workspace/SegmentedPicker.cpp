// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/SegmentedPicker.h"

#include "app/workspace/QuorvelTheme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace quorvel {

namespace {

// Radius of the track; a checked segment's fill uses 2 less at a 2 px inset, so its curve stays
// concentric with the track.
constexpr qreal trackRadius = 8;

class Segment final : public QPushButton {
public:
    Segment(const QString& title, QWidget* parent) : QPushButton(title, parent) {
        setCheckable(true);
        setAccessibleName(title);
        // Tab focus only: a click checks the segment without taking the keyboard focus.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::ArrowCursor);
    }

    // Text width plus 16 px per side and text height plus 7 px per side, e.g. a 40 px word at 16
    // px line height gives 72×30.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 2 * 16, metrics.height() + 2 * 7};
    }
    // Same as sizeHint, so a layout never squeezes a segment below its text.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colors = palette();
        // A pressed segment draws at 82 % opacity, fill and text alike.
        if (isDown()) painter.setOpacity(0.82);
        QColor ink = colors.color(QPalette::Active, QPalette::WindowText);
        if (isChecked()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), trackRadius - 2, trackRadius - 2);
            painter.fillPath(shape, QuorvelTheme::accent(colors));
            // The window colour reads on the accent in light and dark alike.
            ink = colors.color(QPalette::Active, QPalette::Window);
        }
        // Disabled text keeps half its alpha, on the accent fill as well.
        if (!isEnabled()) ink.setAlphaF(ink.alphaF() * 0.5f);
        if (hasFocus()) {
            painter.setPen(QPen(QuorvelTheme::accent(colors), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), trackRadius - 1, trackRadius - 1);
        }
        painter.setPen(ink);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

} // namespace

SegmentedPicker::SegmentedPicker(const QString& name, const QStringList& titles, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    setAccessibleName(name);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Exclusive, so checking one segment unchecks the others; button ids equal positions in
    // titles.
    group_->setExclusive(true);
    for (int index = 0; index < titles.size(); ++index) {
        auto* segment = new Segment(titles[index], this);
        group_->addButton(segment, index);
        layout->addWidget(segment);
    }
    // Done before the click handler is connected, and setCurrentIndex emits nothing, so the
    // initial choice sends no signal. An empty title list leaves current_ as it was initialised.
    if (!titles.isEmpty()) setCurrentIndex(0);
    // A click on the segment already chosen changes nothing, and says nothing.
    connect(group_, &QButtonGroup::idClicked, this, [this](int index) {
        if (index == current_) return;
        current_ = index;
        emit currentIndexChanged(index);
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int SegmentedPicker::currentIndex() const { return current_; }

// An index with no segment is ignored. The signal comes only through idClicked, so a change made
// here is silent.
void SegmentedPicker::setCurrentIndex(int index) {
    QAbstractButton* segment = group_->button(index);
    if (!segment) return;
    segment->setChecked(true);
    current_ = index;
}

QAbstractButton* SegmentedPicker::segment(int index) const { return group_->button(index); }

// Counts the buttons in the group, one per title.
int SegmentedPicker::count() const { return static_cast<int>(group_->buttons().size()); }

// Paints only the track, a 5 % text-tinted surface; the segments draw themselves on top of it.
void SegmentedPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor tint = palette().color(QPalette::WindowText);
    tint.setAlphaF(0.05f);
    QuorvelTheme::paintSurface(painter, rect(), trackRadius, tint, palette());
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/SettingsForm.h"

#include "app/workspace/QuorvelTheme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <mutex>

namespace quorvel {

namespace {

// Exposes a HeadingLabel to assistive technology with the Heading role and the label's text as its
// name.
class HeadingAccessible final : public QAccessibleWidget {
public:
    explicit HeadingAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}
    QString text(QAccessible::Text kind) const override {
        // Read on each request, so a later setText is announced without touching this interface.
        if (kind == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

// Qt asks each installed factory for an interface; this one answers only for widgets whose
// meta-object class name, namespace included, is quorvel::HeadingLabel, and returns null so other
// factories and the defaults handle everything else.
QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("quorvel::HeadingLabel") && object && object->isWidgetType())
        return new HeadingAccessible(static_cast<QLabel*>(object));
    return nullptr;
}

} // namespace

HeadingLabel::HeadingLabel(const QString& text, int pixels, QWidget* parent) : QLabel(text, parent) {
    // call_once installs the factory on the first heading built, once per process, rather than
    // once per label.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(accessibleFactory); });
    QFont heading = font();
    heading.setPixelSize(pixels);
    heading.setWeight(QFont::DemiBold);
    setFont(heading);
}

ToneLabel::ToneLabel(const QString& text, Tone tone, QWidget* parent) : QLabel(text, parent), tone_(tone) {
    setWordWrap(true);
    // Text can be selected and copied with the mouse but not edited.
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    applyTone();
}

QColor ToneLabel::color(Tone tone, const QPalette& palette) {
    switch (tone) {
    case Tone::secondary: return QuorvelTheme::secondaryText(palette);
    // Failure uses fixed reds, a lighter one on dark palettes.
    case Tone::failure: return QuorvelTheme::isDark(palette) ? QColor(0xFF, 0x69, 0x61) : QColor(0xD7, 0x00, 0x15);
    // Primary falls through to the plain window text colour, as would any value outside the enum.
    case Tone::primary: break;
    }
    return palette.color(QPalette::WindowText);
}

void ToneLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // Reparenting matters too, because applyTone reads the parent's palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyTone();
}

void ToneLabel::applyTone() {
    // Measured on the surrounding window's palette, since ours carries the tone already.
    const QPalette base = parentWidget() ? parentWidget()->palette() : palette();
    const QColor wanted = color(tone_, base);
    if (palette().color(QPalette::WindowText) == wanted) return; // also ends the change event's echo
    QPalette own = palette();
    own.setColor(QPalette::WindowText, wanted);
    // Only WindowText is overridden; every other role keeps the label's own palette.
    setPalette(own);
}

SettingsSection::SettingsSection(QWidget* parent) : QFrame(parent) {
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(0, 2, 0, 2);
    rows_->setSpacing(1);
}

// Each row is a plain widget hosting a horizontal layout; its 14-pixel side margins match the
// inset of the separator lines in paintEvent. The row is the returned layout's parentWidget.
QHBoxLayout* SettingsSection::addRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 9, 14, 9);
    layout->setSpacing(10);
    rows_->addWidget(row);
    return layout;
}

QWidget* SettingsSection::addRow(QWidget* content) {
    QHBoxLayout* layout = addRow();
    layout->addWidget(content, 1);
    // Returning the row lets callers hide it, and paintEvent then draws no separator for it.
    return layout->parentWidget();
}

QWidget* SettingsSection::addLabelledRow(const QString& label, QWidget* control) {
    QHBoxLayout* layout = addRow();
    auto* name = new QLabel(label, layout->parentWidget());
    // Gives the label's mnemonic, if any, the control as its focus target.
    name->setBuddy(control);
    layout->addWidget(name);
    // The stretch pushes the control to the right edge.
    layout->addStretch(1);
    layout->addWidget(control);
    return layout->parentWidget();
}

void SettingsSection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor tint = palette().color(QPalette::WindowText);
    tint.setAlphaF(0.03f);
    // Rounded surface of radius 10, tinted with 3% of the text colour.
    QuorvelTheme::paintSurface(painter, rect(), 10, tint, palette());
    painter.setPen(QPen(QuorvelTheme::outline(palette()), 1));
    const QWidget* above = nullptr;
    // Walks rows in layout order; items without a widget and hidden rows are skipped without
    // becoming `above`, so lines fall only between consecutive visible rows.
    for (int index = 0; index < rows_->count(); ++index) {
        const QWidget* row = rows_->itemAt(index)->widget();
        if (!row || row->isHidden()) continue;
        if (above) {
            // Midpoint of the 1-pixel spacing gap: a row ending at 40 (bottom is inclusive) and
            // the next starting at 42 give (40 + 42 + 1) / 2 = 41.
            const int y = (above->geometry().bottom() + row->geometry().top() + 1) / 2;
            painter.drawLine(14, y, width() - 14, y);
        }
        above = row;
    }
}

SettingsForm::SettingsForm(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width; with no horizontal bar, pages only ever scroll
    // vertically.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    content->setAutoFillBackground(false);
    QFont font = content->font();
    font.setPixelSize(fontPixels);
    // Set on the content widget, so every label and control added below inherits it.
    content->setFont(font);
    sections_ = new QVBoxLayout(content);
    sections_->setContentsMargins(26, 8, 26, 24);
    sections_->setSpacing(8);
    // The trailing stretch keeps sections packed at the top; addSection always inserts before it,
    // so it stays last.
    sections_->addStretch(1);
    setWidget(content);
    // Neither viewport nor content paints a background, so the window behind shows through.
    viewport()->setAutoFillBackground(false);
}

SettingsSection* SettingsForm::addSection(const QString& title) {
    const int at = sections_->count() - 1; // before the closing stretch
    if (!title.isEmpty()) {
        auto* heading = new ToneLabel(title, ToneLabel::Tone::secondary, widget());
        QFont font = heading->font();
        font.setWeight(QFont::DemiBold);
        // 13 pixels with the default size.
        font.setPixelSize(fontPixels - 1);
        heading->setFont(font);
        heading->setContentsMargins(4, 10, 0, 0);
        sections_->insertWidget(at, heading);
    }
    auto* section = new SettingsSection(widget());
    // Recomputed after the heading's insertion, so the section lands after its heading and still
    // before the stretch.
    sections_->insertWidget(sections_->count() - 1, section);
    return section;
}

} // namespace quorvel

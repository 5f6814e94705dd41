// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/FontSizeStepper.h"

#include "app/workspace/QuorvelTheme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace quorvel {

namespace {

// A screen reader hears a spin box named "Font size" whose value reads "{n} points" and which
// it can step and set like any other.
class FontSizeStepperAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    // Registered with the SpinBox role, so assistive tools treat the widget like a spin box.
    explicit FontSizeStepperAccessible(FontSizeStepper* stepper) : QAccessibleWidget(stepper, QAccessible::SpinBox) {}

    FontSizeStepper* stepper() const { return static_cast<FontSizeStepper*>(widget()); }

    // The value is read aloud through spokenText, so 13.7 is heard as "13 points". Every other
    // text kind comes from the base class.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return FontSizeStepper::spokenText(stepper()->value());
        return QAccessibleWidget::text(kind);
    }
    // Returning this object for the value interface is what lets a screen reader read, set and
    // step the size.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return stepper()->value(); }
    // std::clamp passes NaN through unchanged, so isfinite drops it, while infinity is clamped to
    // the maximum. The size is only requested through valueRequested; the shown value changes only
    // when the owner calls setValue. A request equal to the current size sends nothing.
    void setCurrentValue(const QVariant& value) override {
        const double size = std::clamp(value.toDouble(), FontSizeStepper::minimum, FontSizeStepper::maximum);
        if (std::isfinite(size) && size != stepper()->value()) emit stepper()->valueRequested(size);
    }
    QVariant maximumValue() const override { return FontSizeStepper::maximum; }
    QVariant minimumValue() const override { return FontSizeStepper::minimum; }
    QVariant minimumStepSize() const override { return FontSizeStepper::step; }
};

// The stepper is recognised by its class name including the namespace. Any other widget gets
// nullptr, so Qt goes on to its other factories.
QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("quorvel::FontSizeStepper") && object && object->isWidgetType())
        return new FontSizeStepperAccessible(static_cast<FontSizeStepper*>(object));
    return nullptr;
}

// Auto-repeat makes a held button fire clicked again and again, each click one step.
QToolButton* stepButton(const QString& title, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setAccessibleName(name);
    button->setFocusPolicy(Qt::NoFocus); // the stepper itself takes the keys
    button->setAutoRaise(true);
    button->setAutoRepeat(true);
    button->setFixedSize(26, 24);
    return button;
}

} // namespace

FontSizeStepper::FontSizeStepper(QWidget* parent) : QWidget(parent) {
    // A process-wide flag installs the factory once, however many steppers are created.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(accessibleFactory); });
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Font size"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    shown_ = new QLabel(this);
    shown_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Digits of equal width, so the buttons do not shift as the size changes.
    shown_->setMinimumWidth(shown_->fontMetrics().horizontalAdvance(QStringLiteral("00 pt")) + 2);
    down_ = stepButton(QStringLiteral("\u2212"), QStringLiteral("Smaller"), this);
    up_ = stepButton(QStringLiteral("+"), QStringLiteral("Larger"), this);
    auto* buttons = new QWidget(this);
    auto* pair = new QHBoxLayout(buttons);
    pair->setContentsMargins(2, 2, 2, 2);
    pair->setSpacing(0);
    pair->addWidget(down_);
    pair->addWidget(up_);
    layout->addWidget(shown_);
    layout->addWidget(buttons);
    connect(down_, &QToolButton::clicked, this, &FontSizeStepper::stepDown);
    connect(up_, &QToolButton::clicked, this, &FontSizeStepper::stepUp);
    refresh();
}

// The fraction is truncated, not rounded, so 13.7 shows as "13 pt"; the same holds for spokenText.
QString FontSizeStepper::shownText(double size) { return QStringLiteral("%1 pt").arg(static_cast<long long>(std::trunc(size))); }

QString FontSizeStepper::spokenText(double size) {
    return QStringLiteral("%1 points").arg(static_cast<long long>(std::trunc(size)));
}

// The result is clamped into [minimum, maximum], so stepping from a bound returns that same bound.
double FontSizeStepper::stepped(double size, int direction) {
    return std::clamp(size + direction * step, minimum, maximum);
}

// An unchanged value returns early, so no accessibility event is sent for nothing. Nothing is
// emitted here, so the owner can push values back without a loop.
void FontSizeStepper::setValue(double size) {
    if (size == value_) return;
    value_ = size;
    refresh();
    QAccessibleValueChangeEvent changed(this, value_);
    QAccessible::updateAccessibility(&changed);
}

void FontSizeStepper::stepBy(int direction) {
    // A size already past a bound (it cannot be, the preferences validate it) moves only inwards.
    const double next = stepped(value_, direction);
    // Above the maximum, stepping up clamps to a smaller value, and the direction test rejects it.
    // Stepping down from there lands on the maximum and is allowed.
    if (next == value_ || (direction > 0) != (next > value_)) return;
    emit valueRequested(next);
}

void FontSizeStepper::refresh() {
    shown_->setText(shownText(value_));
    // The button pointing past a bound is disabled: at the minimum "Smaller" is off, at the
    // maximum "Larger" is off.
    down_->setEnabled(value_ > minimum);
    up_->setEnabled(value_ < maximum);
    // A repaint is requested because paintEvent draws the surface behind the buttons.
    update();
}

// Both arrow pairs and the plus and minus keys step the size, each key press one step. Other keys
// get QWidget's default handling.
void FontSizeStepper::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Plus:
    case Qt::Key_Right: stepUp(); return;
    case Qt::Key_Down:
    case Qt::Key_Minus:
    case Qt::Key_Left: stepDown(); return;
    default: QWidget::keyPressEvent(event);
    }
}

void FontSizeStepper::paintEvent(QPaintEvent*) {
    // The pair of buttons sits on one rounded, outlined surface; focus shows as an accent outline.
    QPainter painter(this);
    // The rectangle is that of the widget holding both buttons, in this widget's coordinates, so
    // one rounded surface spans the pair.
    const QRect buttons = down_->parentWidget()->geometry();
    QColor tint = palette().color(QPalette::WindowText);
    tint.setAlphaF(0.05f);
    QuorvelTheme::paintSurface(painter, buttons, 7, tint, palette());
    if (QuorvelTheme::showsFocusRing(*this)) QuorvelTheme::paintFocusRing(painter, buttons, 7, palette());
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/vaults/FinderLabeledName.h"

#include "app/platform/PlatformTexts.h"
#include "app/workspace/QuorvelIcons.h"

#include <QEvent>
#include <QPainter>

namespace quorvel {

// Starts hidden; setColors shows the widget only when there is at least one colour.
FinderColorDots::FinderColorDots(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hide();
}

void FinderColorDots::setColors(std::vector<FinderColorLabel> colors) {
    // An unchanged list skips the accessible-name update, the layout pass and the repaint.
    if (colors == colors_) return;
    colors_ = std::move(colors);
    setAccessibleName(description(colors_));
    setVisible(!colors_.empty());
    updateGeometry();
    update();
}

QString FinderColorDots::description(const std::vector<FinderColorLabel>& colors) {
    if (colors.empty()) return {};
    QStringList names;
    for (FinderColorLabel color : colors) names << color.displayName();
    return PlatformTexts::text(QStringLiteral("Finder colors: ")) + names.join(QStringLiteral(", "));
}

// Three dots take 3 × 7 + 2 × 3 = 27 pixels; no dots take 0, with no trailing spacing.
int FinderColorDots::width(std::size_t count) {
    return count == 0 ? 0 : int(count) * dotSize + int(count - 1) * dotSpacing;
}

void FinderColorDots::paint(QPainter& painter, const QRect& rect, const std::vector<FinderColorLabel>& colors) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // In a rect 20 pixels high, the dots start 6 pixels below its top.
    const int top = rect.top() + (rect.height() - dotSize) / 2;
    int left = rect.left();
    for (FinderColorLabel color : colors) {
        painter.setBrush(color.displayColor());
        painter.drawEllipse(QRectF(left, top, dotSize, dotSize));
        left += dotSize + dotSpacing;
    }
    painter.restore();
}

QSize FinderColorDots::sizeHint() const { return {width(colors_.size()), dotSize}; }

void FinderColorDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), colors_);
}

FinderLabeledName::FinderLabeledName(const QString& name, const QString& symbol, std::vector<FinderColorLabel> colors,
                                     QWidget* parent)
    : QWidget(parent), name_(name), symbol_(symbol), dots_(new FinderColorDots(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Mouse events pass through to the widget beneath, such as the row this label sits in.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(name);
    dots_->setColors(std::move(colors));
    relayout();
}

void FinderLabeledName::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    setAccessibleName(name);
    relayout();
}

void FinderLabeledName::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    update();
}

// The dots widget ignores an unchanged list, but relayout still runs.
void FinderLabeledName::setColors(std::vector<FinderColorLabel> colors) {
    dots_->setColors(std::move(colors));
    relayout();
}

// For example, "a\nb" becomes "a⏎b", and other control characters become U+FFFD. Each code unit is
// replaced by exactly one, so the length stays the same.
QString FinderLabeledName::oneLine(const QString& name) {
    QString line = name;
    for (QChar& c : line)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QChar(0x23CE); // RETURN SYMBOL
        else if (c.category() == QChar::Other_Control)
            c = QChar::ReplacementCharacter;
    return line;
}

namespace {

// Name text laid out left to right whatever its script, so a right-to-left name never moves
// the icon or the dots; the embedding keeps its own letters in their order.
QString isolated(const QString& text) { return QChar(0x2068) + text + QChar(0x2069); }

} // namespace

// Draws the icon at the left, vertically centred, then the name, then the dots right after the
// name's drawn width rather than at the right edge. Example: a 200-pixel rect with two colours
// gives dotsWidth 17, textLeft 22 and textWidth 200 − 22 − 23 = 155; a name 80 pixels wide puts
// the dots at x 108.
void FinderLabeledName::paint(QPainter& painter, const QRect& rect, const QString& name, const QString& symbol,
                              const std::vector<FinderColorLabel>& colors, const QColor& text, bool paintDots) {
    const int dotsWidth = FinderColorDots::width(colors.size());
    const QRect iconRect(rect.left(), rect.top() + (rect.height() - iconSize) / 2, iconSize, iconSize);
    QuorvelIcons::symbol(symbol, text).paint(&painter, iconRect);
    const int textLeft = iconRect.right() + 1 + spacing;
    // Clamped at zero, so a rect too narrow for icon and dots elides the name to nothing instead
    // of giving a negative width.
    const int textWidth = std::max(0, rect.right() + 1 - textLeft - (dotsWidth ? dotsWidth + spacing : 0));
    const QFontMetrics metrics = painter.fontMetrics();
    const QString shown = metrics.elidedText(oneLine(name), Qt::ElideMiddle, textWidth);
    painter.save();
    painter.setPen(text);
    // A fixed left-to-right direction, together with isolated(), keeps the icon, name and dots in
    // that order in right-to-left interfaces.
    painter.setLayoutDirection(Qt::LeftToRight);
    painter.drawText(QRect(textLeft, rect.top(), textWidth, rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, isolated(shown));
    painter.restore();
    if (dotsWidth && paintDots) {
        // Measured on the elided text, so the dots follow a shortened name right after its
        // ellipsis.
        const int nameWidth = std::min(metrics.horizontalAdvance(shown), textWidth);
        FinderColorDots::paint(painter, QRect(textLeft + nameWidth + spacing, rect.top(), dotsWidth, rect.height()),
                               colors);
    }
}

// Asks for the whole name without elision; the height is the larger of the icon size and the line
// height.
QSize FinderLabeledName::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const int dotsWidth = FinderColorDots::width(colors().size());
    return {iconSize + spacing + metrics.horizontalAdvance(oneLine(name_)) + (dotsWidth ? spacing + dotsWidth : 0),
            std::max(iconSize, metrics.height())};
}

// Leaves room for the icon plus one letter and an ellipsis, so the name can shrink that far.
QSize FinderLabeledName::minimumSizeHint() const {
    return {iconSize + spacing + fontMetrics().horizontalAdvance(QStringLiteral("W…")),
            std::max(iconSize, fontMetrics().height())};
}

// Mirrors paint() with the rect at the widget's origin, so the child dots widget sits where
// paint() would have drawn the dots. With no colours the dots widget is hidden and is not moved.
void FinderLabeledName::relayout() {
    // The dots stay a widget of their own (for accessibility), placed where paint() would draw them.
    const std::size_t count = colors().size();
    const int dotsWidth = FinderColorDots::width(count);
    const int textLeft = iconSize + spacing;
    const int textWidth = std::max(0, width() - textLeft - (dotsWidth ? dotsWidth + spacing : 0));
    if (dotsWidth) {
        const QString shown = fontMetrics().elidedText(oneLine(name_), Qt::ElideMiddle, textWidth);
        const int nameWidth = std::min(fontMetrics().horizontalAdvance(shown), textWidth);
        dots_->setGeometry(textLeft + nameWidth + spacing, (height() - FinderColorDots::dotSize) / 2, dotsWidth,
                           FinderColorDots::dotSize);
    }
    updateGeometry();
    update();
}

void FinderLabeledName::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // paintDots is false because the child dots widget draws the dots; painting them here as well
    // would draw them twice.
    paint(painter, rect(), name_, symbol_, colors(), palette().color(foregroundRole()), false);
}

void FinderLabeledName::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void FinderLabeledName::changeEvent(QEvent* event) {
    // A new font changes the name's width, and so where the dots go.
    if (event->type() == QEvent::FontChange) relayout();
    QWidget::changeEvent(event);
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/LineNumberRuler.h"

#include "app/editor/EditorDocument.h"
#include "app/editor/EditorTextView.h"
#include "app/workspace/QuorvelTheme.h"

#include <QPaintEvent>
#include <QPainter>

namespace quorvel {

// Returns the existing ruler if the view's left margin already is one, so repeated calls add
// nothing. Otherwise it hands a new ruler to the view as a margin of thickness pixels, shown
// according to the document's setting.
LineNumberRuler* LineNumberRuler::install(EditorDocument& document) {
    EditorTextView& view = *document.editor();
    if (auto* ruler = qobject_cast<LineNumberRuler*>(view.leftMargin())) return ruler;
    auto* ruler = new LineNumberRuler(document, view);
    view.setLeftMargin(ruler, thickness);
    view.setLeftMarginVisible(document.showsLineNumbers());
    // The ruler is the context object, so this lambda, which holds the view by reference, is
    // dropped when the ruler goes.
    connect(&document, &EditorDocument::lineNumbersVisibilityChanged, ruler,
            [&view](bool visible) { view.setLeftMarginVisible(visible); });
    connect(&document, &EditorDocument::lineNumbersNeedRedraw, ruler, qOverload<>(&QWidget::update));
    connect(&view, &EditorTextView::visibleFragmentsChanged, ruler,
            [ruler](const QRect& rect) { ruler->update(0, rect.y(), thickness, rect.height()); });
    return ruler;
}

LineNumberRuler::LineNumberRuler(EditorDocument& document, EditorTextView& view)
    : QWidget(&view), document_(&document), view_(view) {
    // Opaque painting is valid because paintEvent fills the whole exposed rect with the window
    // colour.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Numbers are for the eye; assistive technologies read the caret's line from the status bar.
    setAccessibleName(QStringLiteral("Line numbers"));
}

QFont LineNumberRuler::labelFont() const {
    QFont font = this->font();
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    font.setFeature(QFont::Tag("tnum"), 1);
#endif
    return font;
}

// Places one label per visible fragment that starts a line, right-aligned: a label "12" that is w
// pixels wide gets x = 54 − w − 8, so its right edge stays 8 px from the ruler's edge.
std::vector<LineNumberRuler::Label> LineNumberRuler::labels() const {
    std::vector<Label> labels;
    if (!document_) return labels;
    const QFontMetrics metrics(labelFont());
    const TextSnapshot& text = view_.snapshot();
    // The viewport sits below the view's frame; the ruler starts at the same height.
    const int offset = view_.viewport()->y() - y();
    const auto place = [&](std::int64_t number, int top) {
        const QString label = QString::number(number);
        const int width = metrics.horizontalAdvance(label);
        labels.push_back({number, QRect(thickness - width - labelInset, offset + top + 1, width, metrics.height())});
    };
    for (const EditorTextView::VisibleFragment& fragment : view_.visibleFragments()) {
        // A fragment that does not start a line continues a wrapped one: no number.
        if (fragment.startsLine) place(fragment.line, fragment.top);
    }
    // An empty text shows no fragments, yet its single line still gets the number 1 at the top.
    if (text.empty() && labels.empty()) place(1, 0);
    return labels;
}

void LineNumberRuler::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    painter.setFont(labelFont());
    painter.setPen(QuorvelTheme::secondaryText(palette()));
    // Labels outside the exposed rect are skipped, so a partial update draws only the numbers it
    // covers.
    for (const Label& label : labels())
        if (label.rect.intersects(event->rect()))
            painter.drawText(label.rect, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, QString::number(label.number));
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/EditorTextViewAccessible.h"

#include "app/editor/EditorTextView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFontInfo>

#include <algorithm>
#include <climits>

namespace quorvel::EditorTextViewAccessible {

namespace {

// Up to this length the whole text is the view's value; beyond it nobody would listen to it, and
// building it would copy the document.
constexpr std::int64_t valueLimit = 100'000;
// Word, sentence and character queries read this far either side of their offset; a logical line
// longer than twice this is answered by the stretch of it around the offset.
constexpr std::int64_t contextUnits = 4096;
// Edits larger than this are announced as a change of value rather than with their text.
constexpr std::int64_t eventTextLimit = 1 << 20;

// Clamps to the int range instead of wrapping, so 3'000'000'000 becomes 2147483647 and
// -5'000'000'000 becomes INT_MIN.
int toInt(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX)); }

// Both sides hold 16-bit UTF-16 units, so the units are copied into the QString as they are, with
// no conversion.
QString toQString(const TextSnapshot& text, TextRange range) {
    const std::u16string units = text.text(range);
    return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
}

// A document of 100'001 units gets an empty value; one of 100'000 gets its whole text.
QString valueOf(const TextSnapshot& text) {
    return text.length() <= valueLimit ? toQString(text, {0, text.length()}) : QString();
}

// `offset` clamped to the text and moved off the middle of a surrogate pair.
std::int64_t snapped(const TextSnapshot& text, std::int64_t offset, bool forward) {
    // Clamping first keeps the two at() reads in bounds, since after it offset - 1 >= 0 and offset
    // < length whenever the test reaches them.
    const std::int64_t length = text.length();
    offset = std::clamp<std::int64_t>(offset, 0, length);
    // Example: a pair at units 4 and 5 with offset 5 gives 6 going forward and 4 going backward.
    if (offset > 0 && offset < length && QChar::isHighSurrogate(text.at(offset - 1)) && QChar::isLowSurrogate(text.at(offset)))
        offset += forward ? 1 : -1;
    return offset;
}

// A stretch of the text, for QAccessibleTextInterface's own boundary rules, which read the whole
// text they are given.
class TextStretch : public QAccessibleTextInterface {
public:
    explicit TextStretch(QString text) : text_(std::move(text)) {}

    // Selection, caret and geometry answer with neutral values, because the boundary queries made
    // on a stretch use only its text.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override { return text_.mid(startOffset, endOffset - startOffset); }
    int characterCount() const override { return static_cast<int>(text_.size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = -1;
        return {};
    }

private:
    QString text_;
};

// Picks which of the three Qt boundary queries textBy and lineBy answer.
enum class Side { Before, At, After };

// One object serves as the widget, text and editable-text interface, and interface_cast hands out
// the matching base. No answer is cached: each one reads the view's current snapshot.
class ViewInterface : public QAccessibleWidget, public QAccessibleTextInterface, public QAccessibleEditableTextInterface {
public:
    explicit ViewInterface(EditorTextView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.multiLine = true;
        state.editable = true;
        state.selectableText = true;
        state.focusable = true;
        return state;
    }

    QString text(QAccessible::Text type) const override {
        // Empty for documents longer than valueLimit.
        if (type == QAccessible::Value) return valueOf(snapshot());
        return QAccessibleWidget::text(type);
    }

    // Selection: the view has one at most.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        // A zero-length selection is only the caret and is reported as no selection, with offsets
        // 0 and 0.
        const TextRange selected = view()->selectedRange();
        if (selectionIndex != 0 || selected.length == 0) {
            *startOffset = *endOffset = 0;
            return;
        }
        *startOffset = toInt(selected.location);
        *endOffset = toInt(selected.end());
    }
    int selectionCount() const override { return view()->selectedRange().length > 0 ? 1 : 0; }
    // The view holds one selection at most, so adding one replaces whatever was selected.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex != 0) return;
        // Removing collapses the selection onto the caret, which leaves the caret where it was.
        const std::int64_t caret = view()->caretPosition();
        view()->setSelection(caret, caret);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex != 0) return;
        view()->setSelection(startOffset, endOffset);
    }

    int cursorPosition() const override { return toInt(view()->caretPosition()); }
    // The caret is set as an empty selection at the position.
    void setCursorPosition(int position) override { view()->setSelection(position, position); }

    QString text(int startOffset, int endOffset) const override {
        const TextSnapshot& text = snapshot();
        // End is clamped to [start, length], so a reversed or out-of-range pair gives an empty
        // string rather than a negative length. For example, (50, 10) on 100 units gives start 50,
        // end 50 and "".
        const std::int64_t start = std::clamp<std::int64_t>(startOffset, 0, text.length());
        const std::int64_t end = std::clamp<std::int64_t>(endOffset, start, text.length());
        return toQString(text, {start, end - start});
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset, int* endOffset) const override {
        return textBy(Side::Before, offset, type, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset, int* endOffset) const override {
        return textBy(Side::After, offset, type, startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset, int* endOffset) const override {
        return textBy(Side::At, offset, type, startOffset, endOffset);
    }
    int characterCount() const override { return toInt(snapshot().length()); }

    QRect characterRect(int offset) const override {
        const TextSnapshot& text = snapshot();
        // An offset at or past the end has no character, so the rectangle is empty.
        if (offset < 0 || offset >= text.length()) return {};
        const QRect caret = view()->caretRect(offset);
        // The caret position after the character is snapped forward, so a high surrogate's
        // rectangle spans the whole pair.
        const QRect next = view()->caretRect(snapped(text, offset + 1, true));
        QRect rect = caret;
        // A character whose end lies on another line (a line feed, the last of a wrapped line)
        // gets the width of an average one.
        if (next.top() == caret.top() && next.left() != caret.left())
            rect = QRect(QPoint(std::min(caret.left(), next.left()), caret.top()),
                         QPoint(std::max(caret.left(), next.left()) - 1, caret.bottom()));
        else
            rect.setWidth(std::max(1, view()->fontMetrics().averageCharWidth()));
        // Accessibility clients expect screen coordinates, so the top-left corner is mapped out of
        // the viewport.
        return QRect(view()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        // The point arrives in screen coordinates; a point outside the viewport gives -1.
        const QPoint inViewport = view()->viewport()->mapFromGlobal(point);
        if (!view()->viewport()->rect().contains(inViewport)) return -1;
        return toInt(view()->offsetAt(inViewport));
    }

    void scrollToSubstring(int startIndex, int endIndex) override {
        // A reversed pair becomes a zero-length range at startIndex.
        view()->scrollRangeToVisible({startIndex, std::max(0, endIndex - startIndex)});
    }

    // One run of plain text over the whole document: colours are for display and say nothing.
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        // characterCount itself is accepted, which is the position at the end of the text.
        if (offset < 0 || offset > characterCount()) {
            *startOffset = *endOffset = -1;
            return {};
        }
        *startOffset = 0;
        *endOffset = characterCount();
        const QFontInfo font(view()->font());
        return QStringLiteral("font-family:\"%1\";font-size:%2pt;").arg(font.family()).arg(font.pointSize());
    }

    // Delete, insert and replace all go through replace, so they share its snapping, its undo
    // label and where it puts the caret.
    void deleteText(int startOffset, int endOffset) override { replace(startOffset, endOffset, QString()); }
    void insertText(int offset, const QString& text) override { replace(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        replace(startOffset, endOffset, text);
    }

private:
    // createInterface builds this interface only for an EditorTextView, so the cast matches the
    // object given at construction.
    EditorTextView* view() const { return static_cast<EditorTextView*>(object()); }
    const TextSnapshot& snapshot() const { return view()->snapshot(); }

    // Offsets are swapped into order. The start snaps backward and the end forward, so a surrogate
    // pair is never cut. An empty range with empty text returns before making an undo step. The
    // caret ends after the new text: replace(7, 3, "ab") edits [3, 7) and leaves the caret at 5.
    // The edit is recorded under the translated "Typing" label.
    void replace(std::int64_t startOffset, std::int64_t endOffset, const QString& replacement) {
        const TextSnapshot& text = snapshot();
        if (endOffset < startOffset) std::swap(startOffset, endOffset);
        const std::int64_t start = snapped(text, startOffset, false);
        const std::int64_t end = std::max(start, snapped(text, endOffset, true));
        const QString typed = EditorTextView::userText(replacement);
        const std::u16string inserted(reinterpret_cast<const char16_t*>(typed.utf16()), static_cast<std::size_t>(typed.size()));
        if (start == end && inserted.empty()) return;
        view()->replaceRange({start, end - start}, inserted, QCoreApplication::translate("EditorTextView", "Typing"));
        const std::int64_t caret = start + static_cast<std::int64_t>(inserted.size());
        view()->setSelection(caret, caret);
    }

    // The outputs start at -1, so every early return reports no range. An offset equal to the
    // length is allowed. Lines and paragraphs are both treated as logical lines. For characters,
    // words and sentences, Qt's base implementation runs on a TextStretch and its offsets are
    // moved back by the stretch's start. Example: offset 10000 gives a stretch from 5904 and a
    // local offset of 4096, and a word found at 4090–4100 is reported as 9994–10004.
    QString textBy(Side side, int offset, QAccessible::TextBoundaryType type, int* startOffset, int* endOffset) const {
        *startOffset = *endOffset = -1;
        const TextSnapshot& text = snapshot();
        if (offset < 0 || offset > text.length()) return {};
        if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary)
            return lineBy(side, offset, startOffset, endOffset);
        if (type == QAccessible::NoBoundary) {
            if (side != Side::At) return {};
            // NoBoundary means the whole text, but past valueLimit only the stretch around the
            // offset.
            const TextRange all = text.length() <= valueLimit ? TextRange{0, text.length()} : around(offset, 0, text.length());
            *startOffset = toInt(all.location);
            *endOffset = toInt(all.end());
            return toQString(text, all);
        }
        // Characters, words and sentences by Qt's own rules, over the stretch around the offset.
        const TextRange stretch = around(offset, 0, text.length());
        TextStretch near(toQString(text, stretch));
        const int local = offset - toInt(stretch.location);
        QString result;
        switch (side) {
        case Side::Before: result = near.QAccessibleTextInterface::textBeforeOffset(local, type, startOffset, endOffset); break;
        case Side::At: result = near.QAccessibleTextInterface::textAtOffset(local, type, startOffset, endOffset); break;
        case Side::After: result = near.QAccessibleTextInterface::textAfterOffset(local, type, startOffset, endOffset); break;
        }
        // Qt leaves -1 when nothing is found, so only a found range is moved.
        if (*startOffset >= 0) {
            *startOffset += toInt(stretch.location);
            *endOffset += toInt(stretch.location);
        }
        return result;
    }

    // The logical line with its line feed, as Qt's own interfaces give lines.
    QString lineBy(Side side, std::int64_t offset, int* startOffset, int* endOffset) const {
        const TextSnapshot& text = snapshot();
        std::int64_t line = text.line(offset);
        if (side == Side::Before) {
            if (line <= 1) return {};
            --line;
        } else if (side == Side::After) {
            if (line >= text.lineCount()) return {};
            ++line;
        }
        const std::int64_t start = text.lineStart(line);
        // A line runs up to the next line's start, so it includes its line feed. The last line
        // runs to the end of the text.
        const std::int64_t end = line < text.lineCount() ? text.lineStart(line + 1) : text.length();
        // For Before and After the offset lies outside the target line, so it is clamped to that
        // line's nearer end. Example: a 10,000-unit line starting at 0, asked about at 7000, gives
        // 2904–10000.
        const TextRange range = around(std::clamp(offset, start, end), start, end);
        *startOffset = toInt(range.location);
        *endOffset = toInt(range.end());
        return toQString(text, range);
    }

    // Up to contextUnits either side of `offset` within [from, to], never splitting a pair.
    TextRange around(std::int64_t offset, std::int64_t from, std::int64_t to) const {
        const TextSnapshot& text = snapshot();
        // The window is cut to [from, to] before snapping. For example, offset 100 with from 0
        // starts at 0 rather than at -3996.
        const std::int64_t start = snapped(text, std::max(from, offset - contextUnits), false);
        const std::int64_t end = snapped(text, std::min(to, offset + contextUnits), true);
        return {start, end - start};
    }
};

QAccessibleInterface* createInterface(const QString& className, QObject* object) {
    // Qt asks the factory about every accessible object. The class name must match exactly, and
    // other objects get null, which leaves them to other factories.
    if (className != QLatin1String(EditorTextView::staticMetaObject.className())) return nullptr;
    auto* view = qobject_cast<EditorTextView*>(object);
    return view ? new ViewInterface(view) : nullptr;
}

// Takes the event as an rvalue, so temporaries can be passed straight to updateAccessibility,
// which wants a pointer.
void send(QAccessibleEvent&& event) { QAccessible::updateAccessibility(&event); }

} // namespace

void install() {
    // A function-local static runs its initializer once, even when several threads call install,
    // so the factory is registered only once.
    static const bool installed = [] {
        QAccessible::installFactory(&createInterface);
        return true;
    }();
    (void)installed;
}

void textReplaced(EditorTextView& view, const TextSnapshot& before, TextRange removed, TextRange inserted) {
    // Nothing is sent when no assistive client is active, or when the edit neither removed nor
    // inserted anything.
    if (!QAccessible::isActive() || (removed.length == 0 && inserted.length == 0)) return;
    const TextSnapshot& now = view.snapshot();
    if (removed.length > eventTextLimit || inserted.length > eventTextLimit) {
        // An edit larger than eventTextLimit is sent as a value change, which is empty past
        // valueLimit, so its text is never copied into an event.
        send(QAccessibleValueChangeEvent(&view, valueOf(now)));
        return;
    }
    // Inserted text starts where the removed text did, so one position serves both snapshots.
    // Removed text is read from `before`, because `now` no longer holds it.
    const int position = toInt(removed.location);
    if (removed.length == 0)
        send(QAccessibleTextInsertEvent(&view, position, toQString(now, inserted)));
    else if (inserted.length == 0)
        send(QAccessibleTextRemoveEvent(&view, position, toQString(before, removed)));
    else
        send(QAccessibleTextUpdateEvent(&view, position, toQString(before, removed), toQString(now, inserted)));
    // A small document also sends its new value, so clients that track the value stay in step.
    if (now.length() <= valueLimit) send(QAccessibleValueChangeEvent(&view, valueOf(now)));
}

void selectionMoved(EditorTextView& view) {
    if (!QAccessible::isActive()) return;
    // The caret event is always sent. The selection event follows only when something is selected.
    send(QAccessibleTextCursorEvent(&view, toInt(view.caretPosition())));
    if (const TextRange selected = view.selectedRange(); selected.length > 0)
        send(QAccessibleTextSelectionEvent(&view, toInt(selected.location), toInt(selected.end())));
}

} // namespace quorvel::EditorTextViewAccessible

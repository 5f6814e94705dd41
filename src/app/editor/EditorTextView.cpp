// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/EditorTextView.h"

#include "app/editor/EditorTextViewAccessible.h"

#include <QTextBlock>
#include <QTextLayout>

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>

namespace quorvel {

namespace {

constexpr int typingCommandId = 1;

QString toQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// The view reports a line break as U+2029; the editor's text uses LF.
std::u16string fromViewText(const QString& text) {
    std::u16string result(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
    std::replace(result.begin(), result.end(), u'\u2029', u'\n');
    return result;
}

QString withoutCR(QString text) {
    if (!text.contains(QChar(u'\r'))) return text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar(u'\r'), QChar(u'\n'));
    return text;
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

// One replacement of a range: typed text (which joins the previous typing while coalescing) or a
// programmatic edit. A recorded edit is already in the text when it is pushed, so its first redo
// does nothing.
class EditorTextView::TextEditCommand : public QUndoCommand {
public:
    TextEditCommand(EditorTextView& view, std::int64_t position, std::u16string removed, std::u16string added,
                    const QString& name, bool alreadyApplied, bool mergeable)
        : view_(view), position_(position), removed_(std::move(removed)), added_(std::move(added)),
          skipRedo_(alreadyApplied), mergeable_(mergeable) {
        setText(name);
    }

    int id() const override { return mergeable_ ? typingCommandId : -1; }

    bool mergeWith(const QUndoCommand* other) override {
        const auto* next = static_cast<const TextEditCommand*>(other);
        if (!next->mergeable_ || !next->joinsPrevious_) return false;
        const std::int64_t addedEnd = position_ + static_cast<std::int64_t>(added_.size());
        if (next->removed_.empty() && next->position_ == addedEnd) { // typing on
            added_ += next->added_;
            return true;
        }
        if (!next->added_.empty()) return false;
        const auto removedLength = static_cast<std::int64_t>(next->removed_.size());
        if (next->position_ + removedLength == addedEnd && removedLength <= static_cast<std::int64_t>(added_.size())) {
            added_.resize(added_.size() - next->removed_.size()); // backspacing over what was typed
            return true;
        }
        if (added_.empty() && next->position_ + removedLength == position_) { // backspacing further
            removed_ = next->removed_ + removed_;
            position_ = next->position_;
            return true;
        }
        if (added_.empty() && next->position_ == position_) { // deleting forward
            removed_ += next->removed_;
            return true;
        }
        return false;
    }

    void undo() override {
        view_.applyReplacement({position_, static_cast<std::int64_t>(added_.size())}, removed_);
        view_.setSelectedRange({position_, static_cast<std::int64_t>(removed_.size())});
        view_.breakUndoCoalescing();
    }

    void redo() override {
        if (skipRedo_) {
            skipRedo_ = false;
            return;
        }
        view_.applyReplacement({position_, static_cast<std::int64_t>(removed_.size())}, added_);
        view_.setSelectedRange({position_, static_cast<std::int64_t>(added_.size())});
        view_.breakUndoCoalescing();
    }

    bool joinsPrevious_ = false;

private:
    EditorTextView& view_;
    std::int64_t position_;
    std::u16string removed_;
    std::u16string added_;
    bool skipRedo_;
    bool mergeable_;
};

namespace {

class CustomCommand : public QUndoCommand {
public:
    CustomCommand(const QString& name, std::function<void()> undo, std::function<void()> redo)
        : undo_(std::move(undo)), redo_(std::move(redo)) {
        setText(name);
    }
    void undo() override { undo_(); }
    void redo() override {
        if (skipRedo_) {
            skipRedo_ = false;
            return;
        }
        redo_();
    }

private:
    std::function<void()> undo_;
    std::function<void()> redo_;
    bool skipRedo_ = true;
};

} // namespace

EditorTextView::EditorTextView(QWidget* parent) : QPlainTextEdit(parent) {
    EditorTextViewAccessible::install();
    // The history lives in history_, where every step has a name; the view's own would not.
    document()->setUndoRedoEnabled(false);
    setUndoRedoEnabled(false);
    setAccessibleName(QStringLiteral("Document text"));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    document()->setDocumentMargin(9);
    connect(document(), &QTextDocument::contentsChange, this, &EditorTextView::onContentsChange);
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        applyColorsToBlocks();
        emit visibleFragmentsChanged(dy != 0 ? viewport()->rect() : rect);
    });
    connect(this, &QPlainTextEdit::selectionChanged, this, &EditorTextView::selectedRangeChanged);
    connect(this, &EditorTextView::selectedRangeChanged, this, [this] { EditorTextViewAccessible::selectionMoved(*this); });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        emit selectedRangeChanged();
        // Moving the caret away from where typing ended starts a new undo step.
        if (!applyingOwnEdit_ && (textCursor().hasSelection() || textCursor().position() != typingEnd_))
            coalescing_ = false;
    });
}

void EditorTextView::setText(TextSnapshot text) {
    applyingOwnEdit_ = true;
    const TextSnapshot before = snapshot();
    const std::int64_t oldLength = before.length();
    setPlainText(toQString(text.text()));
    storage_.setText(std::move(text));
    applyingOwnEdit_ = false;
    colors_.clear();
    coalescing_ = false;
    const std::int64_t length = snapshot().length();
    EditorTextViewAccessible::textReplaced(*this, before, {0, oldLength}, {0, length});
    emit textEdited({0, length}, length - oldLength);
}

void EditorTextView::setWrapsLines(bool wraps) {
    setLineWrapMode(wraps ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(wraps ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (wraps) horizontalScrollBar()->setValue(0);
}

bool EditorTextView::wrapsLines() const { return lineWrapMode() != QPlainTextEdit::NoWrap; }

TextRange EditorTextView::selectedRange() const {
    const QTextCursor cursor = textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

std::int64_t EditorTextView::snappedOffset(std::int64_t offset, bool forward) const {
    const TextSnapshot& text = snapshot();
    const std::int64_t length = text.length();
    offset = std::clamp<std::int64_t>(offset, 0, length);
    if (offset > 0 && offset < length && isHighSurrogate(text.at(offset - 1)) && isLowSurrogate(text.at(offset)))
        offset += forward ? 1 : -1;
    return offset;
}

void EditorTextView::setSelectedRange(TextRange range) {
    const std::int64_t start = snappedOffset(range.location, false);
    const std::int64_t end = range.length > 0 ? std::max(start, snappedOffset(range.end(), true)) : start;
    setSelection(start, end);
}

std::int64_t EditorTextView::caretPosition() const { return textCursor().position(); }

std::int64_t EditorTextView::anchorPosition() const { return textCursor().anchor(); }

void EditorTextView::setSelection(std::int64_t anchor, std::int64_t caret) {
    // The snapped selection covers the pairs its ends fell into rather than half of them.
    QTextCursor cursor(document());
    cursor.setPosition(static_cast<int>(snappedOffset(anchor, caret < anchor)));
    cursor.setPosition(static_cast<int>(snappedOffset(caret, caret > anchor)), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

QRect EditorTextView::caretRect(std::int64_t offset) const {
    QTextCursor cursor(document());
    cursor.setPosition(static_cast<int>(std::clamp<std::int64_t>(offset, 0, snapshot().length())));
    return cursorRect(cursor);
}

std::int64_t EditorTextView::offsetAt(QPoint viewportPoint) const {
    return cursorForPosition(viewportPoint).position();
}

void EditorTextView::scrollRangeToVisible(TextRange range) {
    QTextCursor cursor(document());
    cursor.setPosition(static_cast<int>(std::clamp<std::int64_t>(range.location, 0, snapshot().length())));
    const QRect rect = cursorRect(cursor);
    const QRect visible = viewport()->rect();
    if (rect.top() < visible.top() || rect.bottom() > visible.bottom()) {
        // The vertical scroll value counts lines; put the target a third of the way down.
        const QTextBlock block = cursor.block();
        int line = block.firstLineNumber();
        if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0)
            line += layout->lineForTextPosition(cursor.positionInBlock()).lineNumber();
        const int linesShown = std::max(1, visible.height() / std::max(1, fontMetrics().lineSpacing()));
        verticalScrollBar()->setValue(std::max(0, line - linesShown / 3));
    }
    const QRect after = cursorRect(cursor);
    if (after.left() < visible.left() || after.right() > visible.right())
        horizontalScrollBar()->setValue(std::max(0, horizontalScrollBar()->value() + after.left() - visible.width() / 2));
}

void EditorTextView::replaceRange(TextRange range, std::u16string_view replacement, const QString& actionName) {
    coalescing_ = false;
    const std::u16string removed = snapshot().text(range);
    history_.push(new TextEditCommand(*this, range.location, removed, std::u16string(replacement), actionName, false, false));
    coalescing_ = false;
}

void EditorTextView::registerUndoStep(const QString& actionName, std::function<void()> undo, std::function<void()> redo) {
    coalescing_ = false;
    history_.push(new CustomCommand(actionName, std::move(undo), std::move(redo)));
}

void EditorTextView::applyReplacement(TextRange range, std::u16string_view replacement) {
    applyingOwnEdit_ = true;
    QTextCursor cursor(document());
    cursor.setPosition(static_cast<int>(range.location));
    cursor.setPosition(static_cast<int>(range.end()), QTextCursor::KeepAnchor);
    if (replacement.empty())
        cursor.removeSelectedText();
    else
        cursor.insertText(toQString(replacement));
    applyingOwnEdit_ = false;
    const TextSnapshot before = snapshot();
    storage_.replace(range, replacement);
    EditorTextViewAccessible::textReplaced(*this, before, range, {range.location, static_cast<std::int64_t>(replacement.size())});
    emit textEdited({range.location, static_cast<std::int64_t>(replacement.size())},
                    static_cast<std::int64_t>(replacement.size()) - range.length);
}

void EditorTextView::onContentsChange(int position, int removed, int added) {
    if (applyingOwnEdit_) return;
    // The view's counts may include its implicit final paragraph mark; the lengths decide.
    const std::int64_t oldLength = snapshot().length();
    const std::int64_t newLength = document()->characterCount() - 1;
    const std::int64_t at = std::clamp<std::int64_t>(position, 0, oldLength);
    const std::int64_t removedLength = std::clamp<std::int64_t>(removed, 0, oldLength - at);
    const std::int64_t addedLength = newLength - (oldLength - removedLength);
    if (addedLength < 0 || at + addedLength > newLength) {
        storage_.setText(TextSnapshot(fromViewText(document()->toRawText().chopped(1)))); // cannot happen; stay truthful if it does
        emit textEdited({0, newLength}, newLength - oldLength);
        return;
    }
    (void)added;
    QTextCursor cursor(document());
    cursor.setPosition(static_cast<int>(at));
    cursor.setPosition(static_cast<int>(at + addedLength), QTextCursor::KeepAnchor);
    std::u16string inserted = fromViewText(cursor.selectedText());
    std::u16string removedText = snapshot().text({at, removedLength});
    // Format-only notices (an input method's preedit, pending display colours) report a range
    // whose characters did not change: that is no edit, and no undo step.
    if (removedText == inserted) return;
    const TextSnapshot before = snapshot();
    storage_.replace({at, removedLength}, inserted);
    EditorTextViewAccessible::textReplaced(*this, before, {at, removedLength}, {at, addedLength});

    auto* command = new TextEditCommand(*this, at, std::move(removedText), std::move(inserted), tr("Typing"), true, true);
    command->joinsPrevious_ = coalescing_;
    history_.push(command);
    coalescing_ = true;
    typingEnd_ = at + addedLength;
    emit textEdited({at, addedLength}, addedLength - removedLength);
}

void EditorTextView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Undo) {
        history_.undo();
        return;
    }
    if (event == QKeySequence::Redo) {
        history_.redo();
        return;
    }
    if (event == QKeySequence::InsertLineSeparator) {
        // The view would insert U+2028 LINE SEPARATOR: a break on screen but one character on
        // one line in the saved file. Every line break of a plain text file is a line feed.
        QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), event->isAutoRepeat());
        QPlainTextEdit::keyPressEvent(&returnKey);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void EditorTextView::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return; // plain text only: no rich text, no images
    // A paste or drop is a step of its own, and its line breaks arrive as LF.
    coalescing_ = false;
    insertPlainText(withoutCR(source->text()));
    coalescing_ = false;
}

void EditorTextView::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().contains(QChar(u'\r'))) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(withoutCR(event->commitString()), event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&filtered);
}

void EditorTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu(event->pos());
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-undo")) {
            action->disconnect();
            action->setEnabled(history_.canUndo());
            connect(action, &QAction::triggered, &history_, &QUndoStack::undo);
        } else if (action->objectName() == QLatin1String("edit-redo")) {
            action->disconnect();
            action->setEnabled(history_.canRedo());
            connect(action, &QAction::triggered, &history_, &QUndoStack::redo);
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void EditorTextView::setDisplayColors(std::vector<ColoredRange> ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const ColoredRange& a, const ColoredRange& b) { return a.range.location < b.range.location; });
    colors_ = std::move(ranges);
    applyColorsToBlocks();
}

void EditorTextView::clearDisplayColors() {
    colors_.clear();
    applyColorsToBlocks();
}

void EditorTextView::applyColorsToBlocks() {
    // Only the blocks on screen get their formats; the rest get theirs when they scroll into
    // view (updateRequest). Walking every block of a large file on each keystroke would cost
    // far more than a frame.
    if (applyingColors_) return;
    applyingColors_ = true;
    const QRect visible = viewport()->rect();
    const QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (blockBoundingGeometry(block).translated(offset).top() > visible.bottom()) break;
        QTextLayout* layout = block.layout();
        if (!layout) continue;
        const std::int64_t blockStart = block.position();
        const std::int64_t blockEnd = blockStart + block.length() - 1;
        // Coloured ranges never overlap, so their ends ascend with their starts.
        auto it = std::partition_point(colors_.begin(), colors_.end(),
                                       [&](const ColoredRange& c) { return c.range.end() <= blockStart; });
        QList<QTextLayout::FormatRange> formats;
        for (; it != colors_.end() && it->range.location < blockEnd; ++it) {
            const std::int64_t start = std::max(it->range.location, blockStart);
            const std::int64_t end = std::min(it->range.end(), blockEnd);
            if (end <= start) continue;
            QTextLayout::FormatRange format;
            format.start = static_cast<int>(start - blockStart);
            format.length = static_cast<int>(end - start);
            format.format.setForeground(it->color);
            formats.append(format);
        }
        if (formats != layout->formats()) {
            layout->setFormats(formats);
            document()->markContentsDirty(block.position(), block.length());
        }
    }
    applyingColors_ = false;
}

} // namespace quorvel

namespace quorvel {

std::vector<EditorTextView::VisibleFragment> EditorTextView::visibleFragments() const {
    std::vector<VisibleFragment> fragments;
    const int bottom = viewport()->height();
    const QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (!block.isVisible()) continue;
        const QRectF bounds = blockBoundingGeometry(block).translated(offset);
        if (bounds.top() > bottom) break;
        const QTextLayout* layout = block.layout();
        const int lines = layout ? layout->lineCount() : 0;
        if (lines == 0) {
            fragments.push_back({block.position(), int(bounds.top()), int(bounds.height())});
            continue;
        }
        for (int i = 0; i < lines; ++i) {
            const QTextLine line = layout->lineAt(i);
            const int top = int(bounds.top() + line.y());
            if (top > bottom) break;
            if (top + line.height() < 0) continue;
            fragments.push_back({block.position() + line.textStart(), top, int(line.height())});
        }
    }
    return fragments;
}

void EditorTextView::setLeftMargin(QWidget* margin, int width) {
    delete leftMargin_;
    leftMargin_ = margin;
    leftMarginWidth_ = width;
    if (margin) margin->setParent(this);
    placeLeftMargin();
}

void EditorTextView::setLeftMarginVisible(bool visible) {
    leftMarginVisible_ = visible;
    placeLeftMargin();
}

void EditorTextView::placeLeftMargin() {
    const bool shown = leftMargin_ && leftMarginVisible_;
    setViewportMargins(shown ? leftMarginWidth_ : 0, 0, 0, 0);
    if (!leftMargin_) return;
    leftMargin_->setVisible(shown);
    const QRect area = contentsRect();
    leftMargin_->setGeometry(area.left(), area.top(), leftMarginWidth_, area.height());
}

void EditorTextView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    if (leftMargin_) placeLeftMargin();
}

} // namespace quorvel

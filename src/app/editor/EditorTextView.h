// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editing view of one text tab. Everything the document needs of a text view (whole text,
// selection, range replacement, scrolling, display-only colours, named undo steps and change
// notices) goes through this class, so a faster view can replace QPlainTextEdit for very large
// files without touching the document's logic.

#include "core/TextRange.h"
#include "core/TextStorage.h"

#include <QColor>
#include <QPlainTextEdit>
#include <QUndoStack>

#include <functional>
#include <string>
#include <vector>

namespace quorvel {

class EditorTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    struct ColoredRange {
        TextRange range;
        QColor color;
    };

    // One line fragment on screen, for a ruler beside the text: where it starts in the text and
    // where it lies in the view's viewport. A wrapped line has several; the empty line after a
    // final line feed has one.
    struct VisibleFragment {
        std::int64_t start = 0;
        int top = 0;
        int height = 0;
    };

    explicit EditorTextView(QWidget* parent = nullptr);

    // The live text, LF-only, the only copy the document has. Reading it is free; a copy of the
    // snapshot is O(1) and stays unchanged, so background work takes one.
    const TextSnapshot& snapshot() const { return storage_.snapshot(); }
    // Puts a whole new text in place, outside the undo history (loading and reloading).
    void setText(TextSnapshot text);

    TextRange selectedRange() const;
    // Snapped to code-point boundaries, so a caret never lands inside a surrogate pair.
    void setSelectedRange(TextRange range);
    void scrollRangeToVisible(TextRange range);

    // Replaces a range as one undo step with the given name; the text must hold no CR.
    void replaceRange(TextRange range, std::u16string_view replacement, const QString& actionName);
    // The whole text becomes `text` as one undo step with the given name (a replace-all); the
    // step keeps both snapshots, so neither text is copied. The text must hold no CR.
    void replaceAll(TextSnapshot text, const QString& actionName);
    // A custom undo step (for example a format change); `undo` and `redo` are called by the history.
    void registerUndoStep(const QString& actionName, std::function<void()> undo, std::function<void()> redo);
    // The next typed text starts a new undo step instead of joining the previous one.
    void breakUndoCoalescing() { coalescing_ = false; }
    QUndoStack& history() { return history_; }

    // Display-only colours: not part of the text, not undoable, never a change. The ranges must
    // not overlap.
    void setDisplayColors(std::vector<ColoredRange> ranges);
    void clearDisplayColors();

    // Soft wrap at the view's width; without it the view scrolls sideways.
    void setWrapsLines(bool wraps);
    bool wrapsLines() const;

    // The fragments of lines shown now, top to bottom; only the visible ones are looked at.
    std::vector<VisibleFragment> visibleFragments() const;
    // A widget in a margin left of the text (the line-number ruler), owned by the view from now on.
    void setLeftMargin(QWidget* margin, int width);
    QWidget* leftMargin() const { return leftMargin_; }
    void setLeftMarginVisible(bool visible);

signals:
    // The visible fragments moved or changed (scrolling, edits, resizing, wrapping), within
    // `rect` of the viewport.
    void visibleFragmentsChanged(const QRect& rect);
    // After every change of the text: the range the edit produced in the new text and the
    // change in length (new length minus old).
    void textEdited(quorvel::TextRange editedRange, qint64 changeInLength);
    // The caret moved or the selection changed, by the user or by a call.
    void selectedRangeChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class TextEditCommand;
    class WholeTextCommand;

    void onContentsChange(int position, int removed, int added);
    // Applies a replacement to the view and the mirror without recording it.
    void applyReplacement(TextRange range, std::u16string_view replacement);
    // The same for the whole text, taking `text` as the storage's new state.
    void applyWholeText(TextSnapshot text);
    void insertTypedText(const QString& text);
    void applyColorsToBlocks();

    TextStorage storage_;
    QUndoStack history_;
    bool applyingOwnEdit_ = false;
    bool coalescing_ = false;
    std::int64_t typingEnd_ = -1;
    std::vector<ColoredRange> colors_; // by location, never overlapping
    bool applyingColors_ = false;
    QWidget* leftMargin_ = nullptr;
    int leftMarginWidth_ = 0;
    bool leftMarginVisible_ = true;
    void placeLeftMargin();
};

} // namespace quorvel

Q_DECLARE_METATYPE(quorvel::TextRange)

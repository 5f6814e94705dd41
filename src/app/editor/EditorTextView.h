// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editing view of one text tab. Everything the document needs of a text view (whole text,
// selection, range replacement, scrolling, display-only colours, named undo steps and change
// notices) goes through this class. It keeps the text in a TextStorage and lays out and paints
// only the lines on screen, so a file of a hundred megabytes opens and scrolls like a small one.

#include "app/editor/TextViewLayout.h"
#include "core/TextRange.h"
#include "core/TextStorage.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QColor>
#include <QElapsedTimer>
#include <QPointer>
#include <QUndoStack>

#include <functional>
#include <string>
#include <vector>

class QMimeData;

namespace quorvel {

struct EditText;

class EditorTextView : public QAbstractScrollArea {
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
        std::int64_t line = 1; // the logical line it shows (from 1)
        bool startsLine = true; // false for the rows a wrapped line continues on
    };

    // Where the text starts inside the viewport.
    static constexpr int horizontalInset = 10;
    static constexpr int verticalInset = 9;

    explicit EditorTextView(QWidget* parent = nullptr);
    ~EditorTextView() override;

    // The live text, LF-only, the only copy the document has. Reading it is free; a copy of the
    // snapshot is O(1) and stays unchanged, so background work takes one.
    const TextSnapshot& snapshot() const { return storage_.snapshot(); }
    // Puts a whole new text in place, outside the undo history (loading and reloading).
    void setText(TextSnapshot text);

    TextRange selectedRange() const;
    // Snapped to code-point boundaries, so a caret never lands inside a surrogate pair.
    void setSelectedRange(TextRange range);
    void scrollRangeToVisible(TextRange range);
    // The moving and the fixed end of the selection.
    std::int64_t caretPosition() const { return caret_; }
    std::int64_t anchorPosition() const { return anchor_; }
    // Clamped and snapped like setSelectedRange.
    void setSelection(std::int64_t anchor, std::int64_t caret);
    // In viewport coordinates: a caret before `offset`.
    QRect caretRect(std::int64_t offset) const;
    // The caret position nearest to a point of the viewport.
    std::int64_t offsetAt(QPoint viewportPoint) const;

    // Replaces a range as one undo step with the given name; the text must hold no CR.
    void replaceRange(TextRange range, std::u16string_view replacement, const QString& actionName);
    // The whole text becomes `text` as one undo step with the given name (a replace-all); the
    // step keeps both states as snapshots, so neither text is copied. The text must hold no CR.
    void replaceAll(TextSnapshot text, const QString& actionName);
    // A custom undo step (for example a format change); `undo` and `redo` are called by the history.
    void registerUndoStep(const QString& actionName, std::function<void()> undo, std::function<void()> redo);
    // The next typed text starts a new undo step instead of joining the previous one.
    void breakUndoCoalescing() { coalescing_ = false; }
    QUndoStack& history() { return history_; }

    // Display-only colours: not part of the text, not undoable, never a change. The ranges come in
    // order of location and do not overlap.
    void setDisplayColors(std::vector<ColoredRange> ranges);
    void clearDisplayColors();
    // The formats laid on `line` (numbered from 1) if it is laid out now; empty otherwise.
    QList<QTextLayout::FormatRange> lineFormats(std::int64_t line) const { return layout_.cachedFormats(line); }

    // Text from the keyboard, the clipboard, a drop, an input method or an assistive tool: line
    // breaks become LF, and a surrogate without its partner becomes U+FFFD, so neither CR nor a
    // broken pair enters the text.
    static QString userText(QString text);

    // Soft wrap at the view's width; without it the view scrolls sideways.
    void setWrapsLines(bool wraps);
    bool wrapsLines() const { return wraps_; }

    // The fragments of lines shown now, top to bottom; only the visible ones are looked at.
    std::vector<VisibleFragment> visibleFragments() const;
    // A widget in a margin left of the text (the line-number ruler), owned by the view from now on.
    void setLeftMargin(QWidget* margin, int width);
    QWidget* leftMargin() const { return leftMargin_; }
    void setLeftMarginVisible(bool visible);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

public slots:
    void undo() { history_.undo(); }
    void redo() { history_.redo(); }
    void cut();
    void copy();
    void paste();
    void selectAll();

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
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class TextEditCommand;
    enum class Unit { Character, Word, Line };

    // Every change of the text passes here: `after` is the new text, equal to the old one with
    // `removed` replaced by what `inserted` covers.
    void commitText(TextSnapshot after, TextRange removed, TextRange inserted);
    void applyReplacement(TextRange range, std::u16string_view replacement);
    // Puts `after` in place of the text, `range` of the old text having become `insertedLength`
    // units, as one undo step of its own named `actionName`.
    void pushEdit(TextSnapshot after, TextRange range, std::int64_t insertedLength, const QString& actionName);
    // Puts `text` in place of the `length` units at `position`, for the history.
    void restore(std::int64_t position, std::int64_t length, const EditText& text);
    void select(std::int64_t anchor, std::int64_t caret, bool reveal);
    // A user's edit of a range: recorded as "Typing", joining the previous typing when it may.
    void editByUser(TextRange range, const QString& text, bool ownStep);
    void insertUserText(const QString& text, bool ownStep);
    void deleteSelectionOr(std::int64_t otherEnd);
    void insertFromMimeData(const QMimeData* source);
    bool handleEditKey(QKeyEvent* event);
    bool handleMoveKey(QKeyEvent* event);

    // Caret movement.
    std::int64_t nextCharacter(std::int64_t offset) const;
    std::int64_t previousCharacter(std::int64_t offset) const;
    std::int64_t nextWord(std::int64_t offset) const;
    std::int64_t previousWord(std::int64_t offset) const;
    std::int64_t visualLineStart(std::int64_t offset) const;
    std::int64_t visualLineEnd(std::int64_t offset) const;
    std::int64_t verticalMove(std::int64_t offset, std::int64_t rows);
    bool lineIsRightToLeft(std::int64_t offset) const;
    TextRange wordAt(std::int64_t offset) const;
    TextRange lineAt(std::int64_t offset) const;
    double caretX(std::int64_t offset) const;

    // Geometry: rows from the top of the text, the first shown being topRow().
    std::int64_t topRow() const;
    int topMargin() const;
    int visibleRows() const;
    std::int64_t rowOf(std::int64_t offset) const;
    void scrollToRow(std::int64_t row);
    void ensureCaretVisible();
    void updateScrollBars();
    void anchorTopToScrollBar();
    void textAreaChanged();
    // Calls `visit` for each piece on screen with its top in the viewport and its x in its row,
    // top to bottom; `visit` returns false to stop.
    using PieceVisit = std::function<bool(const TextViewLayout::Piece&, QTextLayout&, int top, double x)>;
    void forEachVisiblePiece(const PieceVisit& visit) const;

    void selectionChangedByUser();
    void emitSelectionMoved();
    QList<QTextLayout::FormatRange> colorFormats(std::int64_t start, std::int64_t length) const;
    QString selectedText() const;
    // Scrolls a step towards a pointer outside the view while selecting, on the timer.
    void autoScroll();
    // Extends the selection being made with the mouse to the text under the pointer.
    void selectToPointer();
    void startDrag();

    TextStorage storage_;
    mutable TextViewLayout layout_;
    QUndoStack history_;
    std::int64_t anchor_ = 0;
    std::int64_t caret_ = 0;
    double goalX_ = -1;
    bool wraps_ = false;
    bool applyingOwnEdit_ = false;
    bool coalescing_ = false;
    std::int64_t typingEnd_ = -1;
    std::vector<ColoredRange> colors_; // by location, never overlapping
    // The first line shown and the row inside it; the scroll bar follows from them.
    std::int64_t topLine_ = 1;
    std::int64_t topRowInLine_ = 0;
    bool settingScrollBars_ = false;

    // Mouse state.
    Unit selectingBy_ = Unit::Character;
    TextRange selectionOrigin_;
    bool selectingWithMouse_ = false;
    bool mayStartDrag_ = false;
    bool droppedHere_ = false;
    QPoint pressPoint_;
    QPoint mousePoint_;
    QBasicTimer autoScrollTimer_;
    QBasicTimer tripleClickTimer_;
    QPoint doubleClickPoint_;
    std::int64_t dropCaret_ = -1;

    QBasicTimer blinkTimer_;
    bool caretShown_ = true;

    QWidget* leftMargin_ = nullptr;
    int leftMarginWidth_ = 0;
    bool leftMarginVisible_ = true;
    void placeLeftMargin();
};

} // namespace quorvel

Q_DECLARE_METATYPE(quorvel::TextRange)

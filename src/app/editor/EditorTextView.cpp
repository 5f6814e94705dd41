// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/EditorTextView.h"

#include "app/editor/EditorTextViewAccessible.h"
#include "app/editor/TextEditCommand.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace quorvel {

namespace {

// Wraps a span of UTF-16 code units as a QString; the cast works because QChar and char16_t each
// hold one UTF-16 unit, so the length in units carries over unchanged.
QString toQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// The reverse view points into the QString's own buffer, so it is valid only while that QString
// lives unchanged; editByUser passes units(typed) while typed is still in scope.
std::u16string_view units(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// Keys the view acts on itself, so a window shortcut on the same keys does not take them first.
const QKeySequence::StandardKey ownKeys[] = {
    QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Cut, QKeySequence::Copy, QKeySequence::Paste,
    QKeySequence::SelectAll, QKeySequence::Delete, QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
    QKeySequence::MoveToNextChar, QKeySequence::MoveToPreviousChar, QKeySequence::MoveToNextWord,
    QKeySequence::MoveToPreviousWord, QKeySequence::MoveToNextLine, QKeySequence::MoveToPreviousLine,
    QKeySequence::MoveToNextPage, QKeySequence::MoveToPreviousPage, QKeySequence::MoveToStartOfLine,
    QKeySequence::MoveToEndOfLine, QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
    QKeySequence::SelectNextChar, QKeySequence::SelectPreviousChar, QKeySequence::SelectNextWord,
    QKeySequence::SelectPreviousWord, QKeySequence::SelectNextLine, QKeySequence::SelectPreviousLine,
    QKeySequence::SelectNextPage, QKeySequence::SelectPreviousPage, QKeySequence::SelectStartOfLine,
    QKeySequence::SelectEndOfLine, QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument};

// Decides whether a key press should insert its text: keys with no text and Ctrl or Meta chords
// never do, and otherwise only the first code point is judged.
bool isTypedText(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty()) return false;
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    // A surrogate pair is joined into one code point first, so a character outside the 16-bit
    // range, typed as two units, is tested as the single printable character it is.
    const char32_t first = text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate()
                               ? QChar::surrogateToUcs4(text.at(0), text.at(1))
                               : text.at(0).unicode();
    // Tab is let through by name because QChar::isPrint rejects control characters, and the view
    // treats Tab as text.
    return first == u'\t' || QChar::isPrint(first);
}

} // namespace

// layout_ is built over storage_, which C++ constructs first only if it is declared before layout_
// in the class.
EditorTextView::EditorTextView(QWidget* parent) : QAbstractScrollArea(parent), layout_(storage_) {
    // Installs the accessibility support before any text exists, so later textReplaced and
    // selectionMoved reports have a place to go.
    EditorTextViewAccessible::install();
    setAccessibleName(QStringLiteral("Document text"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAcceptDrops(true);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    layout_.setFont(font());
    // The layout pulls colours through this callback for each range it lays out, so colors_ stays
    // a plain list and is turned into format ranges lazily by colorFormats.
    layout_.setFormats([this](std::int64_t start, std::int64_t length) { return colorFormats(start, length); });
    // Sets the scroll ranges for the empty starting text before the first paint.
    updateScrollBars();
}

EditorTextView::~EditorTextView() = default;

// --- text and edits ------------------------------------------------------------------------

void EditorTextView::setText(TextSnapshot text) {
    // The old snapshot is kept so that the accessibility report can say what text was replaced,
    // and so the length change can be computed.
    const TextSnapshot before = snapshot();
    storage_.setText(std::move(text));
    // Any preedit belonged to the old text; -1 means no preedit, as the preeditOffset() >= 0 tests
    // in this file read it.
    layout_.setPreedit(-1, {}, 0);
    // Cached layouts and colour ranges describe the old text; their offsets would point into the
    // wrong places in the new one.
    layout_.clear();
    colors_.clear();
    // A whole new text ends any run of typing, so the next keystroke starts a fresh undo step.
    coalescing_ = false;
    topLine_ = 1;
    topRowInLine_ = 0;
    // Recorded before the reset so that the selection signal fires only when the selection was not
    // already at the start.
    const bool moved = anchor_ != 0 || caret_ != 0;
    anchor_ = caret_ = 0;
    goalX_ = -1;
    const std::int64_t length = snapshot().length();
    updateScrollBars();
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    // The whole new text is reported as inserted, with the length change as delta: an old length
    // of 10 and a new length of 4 give textEdited({0, 4}, -6).
    emit textEdited({0, length}, length - before.length());
    EditorTextViewAccessible::textReplaced(*this, before, {0, before.length()}, {0, length});
    if (moved) emitSelectionMoved();
    emit visibleFragmentsChanged(viewport()->rect());
}

// applyReplacement, restore and pushEdit all end here, with the edit given as the removed range in
// the old text and the inserted range in the new one.
void EditorTextView::commitText(TextSnapshot after, TextRange removed, TextRange inserted) {
    const TextSnapshot before = snapshot();
    // The first and old last lines must be read from the old snapshot before storage_ swaps it
    // out; newLast can only be read from the new one.
    const std::int64_t first = before.line(removed.location);
    const std::int64_t oldLast = before.line(removed.end());
    storage_.setText(std::move(after));
    const std::int64_t newLast = snapshot().line(inserted.end());
    // The layout is told that lines first..oldLast are now first..newLast, so it only drops what
    // those lines held.
    layout_.textChanged(removed, inserted.length, first, oldLast, newLast);
    // The lines above the edit stay where they are on screen.
    if (topLine_ > oldLast) topLine_ += newLast - oldLast;
    else if (topLine_ > first) topLine_ = std::min(topLine_, newLast), topRowInLine_ = 0;
    // Offsets after the edit shift by the change in length; removing 3 units and inserting 2 gives
    // a delta of -1.
    const std::int64_t delta = inserted.length - removed.length;
    // Maps an old offset into the new text: with removed {5, 3} and 2 units inserted, offset 4
    // stays 4, offset 6 (inside the removal) lands at the inserted end 7, and offset 10 becomes 9.
    auto follow = [&](std::int64_t at) {
        if (at < removed.location) return at;
        if (at <= removed.end()) return inserted.end();
        return at + delta;
    };
    const std::int64_t anchor = follow(anchor_);
    const std::int64_t caret = follow(caret_);
    // Compared before storing, so selectedRangeChanged fires only when the edit really moved an
    // end of the selection.
    const bool moved = anchor != anchor_ || caret != caret_;
    anchor_ = anchor;
    caret_ = caret;
    updateScrollBars();
    viewport()->update();
    // Listeners get the inserted range in the new text and the net change in length, and can shift
    // later offsets by that delta.
    emit textEdited(inserted, delta);
    EditorTextViewAccessible::textReplaced(*this, before, removed, inserted);
    if (moved) emitSelectionMoved();
    emit visibleFragmentsChanged(viewport()->rect());
}

// Puts saved text back over length units at position: small saved text goes through
// applyReplacement as plain units, while large text is spliced from the snapshot it came from.
void EditorTextView::restore(std::int64_t position, std::int64_t length, const EditText& text) {
    if (text.isSmall()) {
        applyReplacement({position, length}, text.small);
        return;
    }
    // Large text comes back as the chunks it was kept in: no copy of it is made.
    const TextSnapshot& now = snapshot();
    // When both the current text and the saved range are whole texts, the saved snapshot simply
    // becomes the text.
    if (position == 0 && length == now.length() && text.range == TextRange{0, text.source.length()}) {
        commitText(text.source, {0, length}, {0, text.length()}); // a whole earlier state, as it was
        return;
    }
    // Otherwise the new text is assembled from three slices; for a text of 100 units with position
    // 10 and length 5, these are now {0, 10}, the saved range, and now {15, 85}.
    TextSnapshot::Builder builder;
    builder.append(now, {0, position});
    builder.append(text.source, text.range);
    builder.append(now, {position + length, now.length() - position - length});
    commitText(std::move(builder).finish(), {position, length}, {position, text.length()});
}

// Clamps the range to the current text, then commits it without recording an undo step, unlike
// replaceRange.
void EditorTextView::applyReplacement(TextRange range, std::u16string_view replacement) {
    const std::int64_t length = snapshot().length();
    range = clamped(range, length);
    // The inserted length is counted in UTF-16 units, the same unit as every offset in the view.
    commitText(snapshot().replacing(range, replacement), range,
               {range.location, static_cast<std::int64_t>(replacement.size())});
}

// The same replacement as applyReplacement, but recorded as one undo step under actionName by way
// of pushEdit.
void EditorTextView::replaceRange(TextRange range, std::u16string_view replacement, const QString& actionName) {
    range = clamped(range, snapshot().length());
    pushEdit(snapshot().replacing(range, replacement), range, static_cast<std::int64_t>(replacement.size()), actionName);
}

// Replaces the whole text as a single undo step and then selects all of the new text.
void EditorTextView::replaceAll(TextSnapshot text, const QString& actionName) {
    const TextRange inserted{0, text.length()};
    pushEdit(std::move(text), {0, snapshot().length()}, inserted.length, actionName);
    setSelectedRange(inserted);
    // Cleared after the selection is set, so the next keystroke cannot join this step.
    coalescing_ = false;
}

// Captures the removed text before the commit and the added text after it, so the command holds
// both sides of the change; false marks the step as not mergeable.
void EditorTextView::pushEdit(TextSnapshot after, TextRange range, std::int64_t insertedLength, const QString& actionName) {
    coalescing_ = false;
    EditText removed = EditText::of(snapshot(), range);
    const TextRange inserted{range.location, insertedLength};
    // Raised only while the commit runs, so select() calls made during it leave coalescing_ alone.
    applyingOwnEdit_ = true;
    commitText(std::move(after), range, inserted);
    applyingOwnEdit_ = false;
    EditText added = EditText::of(snapshot(), inserted);
    history_.push(new TextEditCommand(*this, range.location, std::move(removed), std::move(added), actionName, false));
    coalescing_ = false;
}

// Records a step that is not a text change; it also ends any run of typing, so later typing cannot
// merge across it.
void EditorTextView::registerUndoStep(const QString& actionName, std::function<void()> undo, std::function<void()> redo) {
    coalescing_ = false;
    history_.push(new CustomUndoCommand(actionName, std::move(undo), std::move(redo)));
}

// Every user edit comes through here: the text is normalised by userText, the replacement is
// applied, the caret is put after it, and an undo command is pushed that may join the previous
// one.
void EditorTextView::editByUser(TextRange range, const QString& text, bool ownStep) {
    const QString typed = userText(text);
    // An empty insertion over an empty range changes nothing and records no step.
    if (typed.isEmpty() && range.length == 0) return;
    if (ownStep) coalescing_ = false;
    EditText removed = EditText::of(snapshot(), range);
    applyingOwnEdit_ = true;
    applyReplacement(range, units(typed));
    // Measured in UTF-16 units of the normalised text: replacing at 7 with "ab" puts the caret at
    // 9.
    const std::int64_t end = range.location + typed.size();
    // Done while applyingOwnEdit_ is set, so moving the caret to the end of the new text does not
    // break the typing run in select().
    select(end, end, true);
    applyingOwnEdit_ = false;
    EditText added = EditText::of(snapshot(), {range.location, static_cast<std::int64_t>(typed.size())});
    // Only keystroke-sized edits may merge; an own step or a large text always stays a step of its
    // own.
    const bool mergeable = !ownStep && removed.isSmall() && added.isSmall();
    auto* command = new TextEditCommand(*this, range.location, std::move(removed), std::move(added), tr("Typing"), mergeable);
    // Read before the push, so a step joins the previous one only while the earlier typing run is
    // still unbroken.
    command->joinsPrevious = coalescing_;
    history_.push(command);
    // Typing keeps the run open for the next keystroke; an own step such as a paste closes it.
    coalescing_ = !ownStep;
    // select() compares the caret with this offset to tell a caret left by typing from one the
    // user moved.
    typingEnd_ = end;
}

// Typed text replaces the selection, or is inserted at the caret when the selection is empty.
void EditorTextView::insertUserText(const QString& text, bool ownStep) { editByUser(selectedRange(), text, ownStep); }

// Deletes the selection if there is one; otherwise deletes between the caret and otherEnd in
// either order, so Backspace with the caret at 5 and otherEnd 3 removes {3, 2}.
void EditorTextView::deleteSelectionOr(std::int64_t otherEnd) {
    TextRange range = selectedRange();
    if (range.length == 0) {
        const std::int64_t from = std::min(caret_, otherEnd);
        range = {from, std::max(caret_, otherEnd) - from};
    }
    // When otherEnd equals the caret, as at either end of the text, there is nothing to delete and
    // no undo step is made.
    if (range.length > 0) editByUser(range, QString(), false);
}

// A null source or one without text is ignored; what is read is inserted as its own undo step, so
// a paste never merges with typing.
void EditorTextView::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return; // plain text only: no rich text, no images
    insertUserText(source->text(), true);
}

// The text is copied before it is deleted, while it is still selected.
void EditorTextView::cut() {
    if (selectedRange().length == 0) return;
    // copy() is run while the selection still holds the text.
    copy();
    editByUser(selectedRange(), QString(), true);
}

void EditorTextView::copy() {
    // An empty selection leaves the clipboard as it was.
    if (selectedRange().length > 0) QApplication::clipboard()->setText(selectedText());
}

void EditorTextView::paste() { insertFromMimeData(QApplication::clipboard()->mimeData()); }

// The caret is not scrolled into view here; the keyboard path calls ensureCaretVisible itself.
void EditorTextView::selectAll() { select(0, snapshot().length(), false); }

QString EditorTextView::selectedText() const { return toQString(snapshot().text(selectedRange())); }

// --- selection -----------------------------------------------------------------------------

TextRange EditorTextView::selectedRange() const {
    // The range runs from the lower end whichever way the selection was made: anchor 8 and caret 3
    // give {3, 5}.
    return {std::min(anchor_, caret_), std::max(anchor_, caret_) - std::min(anchor_, caret_)};
}

void EditorTextView::setSelectedRange(TextRange range) {
    const std::int64_t start = range.location;
    // A negative length is treated as zero, giving a caret at start.
    select(start, start + std::max<std::int64_t>(range.length, 0), true);
}

void EditorTextView::setSelection(std::int64_t anchor, std::int64_t caret) { select(anchor, caret, true); }

// Clamps both ends into the text, moves each end out of the middle of a surrogate pair, then
// stores the result and reports it only if it changed.
void EditorTextView::select(std::int64_t anchor, std::int64_t caret, bool reveal) {
    const TextSnapshot& text = snapshot();
    const std::int64_t length = text.length();
    anchor = std::clamp<std::int64_t>(anchor, 0, length);
    caret = std::clamp<std::int64_t>(caret, 0, length);
    auto insidePair = [&](std::int64_t at) {
        // True for an offset that falls between the high and the low half of one pair.
        return at > 0 && at < length && QChar::isHighSurrogate(text.at(at - 1)) && QChar::isLowSurrogate(text.at(at));
    };
    // References, so the snapping below writes to whichever of anchor or caret is the lower or the
    // higher end.
    std::int64_t& low = anchor <= caret ? anchor : caret;
    std::int64_t& high = anchor <= caret ? caret : anchor;
    const bool empty = low == high;
    // The lower end moves back before the pair: with a pair at units 1 and 2, offset 2 becomes 1.
    if (insidePair(low)) --low;
    // A collapsed selection keeps both ends on the snapped lower offset; otherwise the higher end
    // moves forward past its pair, so the selection grows to hold whole characters.
    if (empty) high = low;
    else if (insidePair(high)) ++high;
    // Every selection change forgets the goal column; handleMoveKey puts it back after vertical
    // moves.
    goalX_ = -1;
    if (anchor != anchor_ || caret != caret_) {
        anchor_ = anchor;
        caret_ = caret;
        // Showing a selection, or moving the caret away from where typing left it, ends the typing
        // run unless this is the view's own edit moving the caret.
        if (!applyingOwnEdit_ && (anchor_ != caret_ || caret_ != typingEnd_)) coalescing_ = false;
        // The caret is shown at once, so it does not vanish mid-blink just after moving.
        caretShown_ = true;
        viewport()->update();
        emitSelectionMoved();
    }
    // Scrolls even when nothing changed, so asking to reveal an unchanged caret still brings it
    // into view.
    if (reveal) ensureCaretVisible();
}

void EditorTextView::emitSelectionMoved() {
    emit selectedRangeChanged();
    EditorTextViewAccessible::selectionMoved(*this);
}

// On platforms whose clipboard has a selection buffer, a selection made by mouse or Shift-key
// copies into it; an empty selection leaves the buffer as it was.
void EditorTextView::selectionChangedByUser() {
    QClipboard* clipboard = QApplication::clipboard();
    if (clipboard->supportsSelection() && selectedRange().length > 0)
        clipboard->setText(selectedText(), QClipboard::Selection);
}

// --- colours and wrapping ------------------------------------------------------------------

void EditorTextView::setDisplayColors(std::vector<ColoredRange> ranges) {
    // Taken as they come, in order: a pass over a large file brings millions of ranges, and this
    // runs on the main thread, which must only pay for the lines on screen.
    colors_ = std::move(ranges);
    // Tells the layout its formats are stale before the visible pieces are laid out again, so they
    // fetch new ones.
    layout_.formatsChanged();
    // The lines on screen take theirs now; the rest when they are next laid out or drawn.
    forEachVisiblePiece([](const TextViewLayout::Piece&, QTextLayout&, int, double) { return true; });
    viewport()->update();
}

void EditorTextView::clearDisplayColors() { setDisplayColors({}); }

// Turns the coloured ranges that overlap [start, start + length) into format ranges relative to
// start. Example: start 100, length 50 and a coloured range {90, 20} give a format at 0 with
// length 10.
QList<QTextLayout::FormatRange> EditorTextView::colorFormats(std::int64_t start, std::int64_t length) const {
    QList<QTextLayout::FormatRange> formats;
    const std::int64_t end = start + length;
    // Coloured ranges never overlap, so their ends ascend with their starts.
    auto it = std::partition_point(colors_.begin(), colors_.end(),
                                   [&](const ColoredRange& c) { return c.range.end() <= start; });
    // Stops at the first range that begins at or after the end of the requested span.
    for (; it != colors_.end() && it->range.location < end; ++it) {
        const std::int64_t from = std::max(it->range.location, start);
        const std::int64_t to = std::min(it->range.end(), end);
        // Skips ranges that, after clipping, are empty.
        if (to <= from) continue;
        QTextLayout::FormatRange format;
        // Offsets relative to start fit in int because a laid-out piece is small enough to pass to
        // QTextLayout.
        format.start = static_cast<int>(from - start);
        format.length = static_cast<int>(to - from);
        format.format.setForeground(it->color);
        formats.append(format);
    }
    return formats;
}

// Wrapping removes horizontal scrolling altogether, so the bar is hidden and reset to 0.
void EditorTextView::setWrapsLines(bool wraps) {
    wraps_ = wraps;
    setHorizontalScrollBarPolicy(wraps ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // Resets the scroll offset that the hidden bar would otherwise keep.
    if (wraps) horizontalScrollBar()->setValue(0);
    textAreaChanged();
}

void EditorTextView::textAreaChanged() {
    // A wrap width of 0 turns wrapping off; when wrapping it is the viewport width less both
    // insets, and at least 1 even in a very narrow view.
    layout_.setWrapWidth(wraps_ ? std::max(1, viewport()->width() - 2 * horizontalInset) : 0);
    // The top line's rows change with the width, so the view restarts at that line's first row.
    topRowInLine_ = 0;
    updateScrollBars();
    viewport()->update();
    emit visibleFragmentsChanged(viewport()->rect());
}

// Makes text fit to insert. CRLF is replaced before lone CR, so "a\r\nb\rc" becomes "a\nb\nc" and
// not a double line feed.
QString EditorTextView::userText(QString text) {
    if (text.contains(QChar(u'\r'))) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QChar(u'\r'), QChar(u'\n'));
    }
    // Keeps whole surrogate pairs and replaces each lone half with U+FFFD, so text inserted here
    // holds no broken pair for select() to land inside.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        // The index skips the low half of a valid pair, so it is not seen again as a lone
        // surrogate.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) ++i;
        else if (QChar::isHighSurrogate(unit) || QChar::isLowSurrogate(unit)) text[i] = QChar(0xFFFD);
    }
    return text;
}

// --- geometry ------------------------------------------------------------------------------

std::int64_t EditorTextView::topRow() const { return layout_.rowOfLine(topLine_) + topRowInLine_; }

// The top inset shows only while the very first row is at the top, so it scrolls away with the
// text.
int EditorTextView::topMargin() const { return topLine_ == 1 && topRowInLine_ == 0 ? verticalInset : 0; }

int EditorTextView::visibleRows() const {
    // Counts only full rows in the space below the inset and never fewer than 1; with 20 px rows
    // and 410 px left after the inset, that is 20 rows.
    return std::max(1, (viewport()->height() - verticalInset) / layout_.rowHeight());
}

// Gives the overall row of a text offset: the row where its line starts plus the row inside that
// line.
std::int64_t EditorTextView::rowOf(std::int64_t offset) const {
    const std::int64_t line = snapshot().line(offset);
    // Measuring first makes rowOfLine and rowInLineOf below count this line's real rows.
    layout_.measureLine(line); // its rows count from here on, whether or not it was seen before
    return layout_.rowOfLine(line) + layout_.rowInLineOf(offset);
}

// settingScrollBars_ is raised while the bars are set, so the scrollContentsBy that setValue may
// cause does not re-anchor the top from these values.
void EditorTextView::updateScrollBars() {
    settingScrollBars_ = true;
    QScrollBar* vertical = verticalScrollBar();
    const std::int64_t rows = layout_.totalRows();
    const int visible = visibleRows();
    // The maximum is the total rows less one screen, so the last page ends full: 1000 rows with 40
    // visible give 0..960. QScrollBar takes int, so this is capped at INT_MAX.
    vertical->setRange(0, static_cast<int>(std::min<std::int64_t>(INT_MAX, std::max<std::int64_t>(0, rows - visible))));
    vertical->setPageStep(visible);
    vertical->setSingleStep(1);
    // The bar shows the current top row, which may have moved as lines above were measured.
    vertical->setValue(static_cast<int>(std::min<std::int64_t>(INT_MAX, topRow())));
    QScrollBar* horizontal = horizontalScrollBar();
    // The horizontal range is the widest line plus both insets less the viewport width, and 0
    // while wrapping.
    horizontal->setRange(0, wraps_ ? 0 : std::max(0, layout_.widest() + 2 * horizontalInset - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(20);
    settingScrollBars_ = false;
}

// Maps the vertical bar's value back to a line and a row within it, which is how the view
// remembers its top position.
void EditorTextView::anchorTopToScrollBar() {
    const auto [line, row] = layout_.lineAtRow(verticalScrollBar()->value());
    topLine_ = line;
    topRowInLine_ = row;
}

// Only vertical moves re-anchor the top; horizontal moves need just a repaint, because painting
// reads the horizontal bar's value itself.
void EditorTextView::scrollContentsBy(int, int dy) {
    if (!settingScrollBars_ && dy != 0) anchorTopToScrollBar();
    viewport()->update();
    emit visibleFragmentsChanged(viewport()->rect());
}

// Negative rows clamp to 0, and scrolling to the current top does nothing, so no repaint or signal
// is caused.
void EditorTextView::scrollToRow(std::int64_t row) {
    const auto [line, inLine] = layout_.lineAtRow(std::max<std::int64_t>(0, row));
    if (line == topLine_ && inLine == topRowInLine_) return;
    topLine_ = line;
    topRowInLine_ = inLine;
    updateScrollBars();
    viewport()->update();
    emit visibleFragmentsChanged(viewport()->rect());
}

void EditorTextView::ensureCaretVisible() {
    // Twice: rows above the caret may be estimates until the first scroll lays them out.
    for (int pass = 0; pass < 2; ++pass) {
        // Reads the caret's row again on each pass, as lines laid out by the previous pass may
        // have moved it.
        const std::int64_t row = rowOf(caret_);
        const std::int64_t top = topRow();
        const int visible = visibleRows();
        // A caret above the view goes to the top row and one below it goes to the bottom row; a
        // caret already in view ends the loop.
        if (row < top) scrollToRow(row);
        else if (row >= top + visible) scrollToRow(row - visible + 1);
        else break;
        // Lays out the pieces now on screen, so the second pass works from real row counts.
        forEachVisiblePiece([](const TextViewLayout::Piece&, QTextLayout&, int, double) { return true; });
    }
    // A wrapped view never scrolls sideways.
    if (wraps_) return;
    const int x = static_cast<int>(caretX(caret_));
    const int width = viewport()->width() - 2 * horizontalInset;
    QScrollBar* horizontal = horizontalScrollBar();
    // Updated before setValue so the range covers widths just measured; otherwise setValue would
    // be held to the old maximum.
    updateScrollBars();
    // Off-screen carets come back with a quarter-width margin: width 800, value 0 and caret x 1000
    // set the value to 1000 - 800 + 200 = 400.
    if (x < horizontal->value()) horizontal->setValue(std::max(0, x - width / 4));
    else if (x > horizontal->value() + width) horizontal->setValue(x - width + width / 4);
}

// Only the range's start is brought into view; it is placed a third of the way down, so with 30
// visible rows, row 500 scrolls to 490.
void EditorTextView::scrollRangeToVisible(TextRange range) {
    const std::int64_t at = std::clamp<std::int64_t>(range.location, 0, snapshot().length());
    const std::int64_t row = rowOf(at);
    const std::int64_t top = topRow();
    // A target out of sight goes a third of the way down.
    if (row < top || row >= top + visibleRows()) scrollToRow(std::max<std::int64_t>(0, row - visibleRows() / 3));
    if (wraps_) return;
    updateScrollBars();
    const int x = static_cast<int>(caretX(at));
    QScrollBar* horizontal = horizontalScrollBar();
    const int width = viewport()->width() - 2 * horizontalInset;
    // Sideways the start is centred: with width 800, x 2000 sets the value to 1600.
    if (x < horizontal->value() || x > horizontal->value() + width) horizontal->setValue(std::max(0, x - width / 2));
}

// Walks down from topLine_ and topRowInLine_ until the bottom of the viewport, measuring each line
// and calling visit with each piece, its layout, its top y and its left x. Stops early when visit
// returns false.
void EditorTextView::forEachVisiblePiece(const PieceVisit& visit) const {
    const int height = viewport()->height();
    const int rowHeight = layout_.rowHeight();
    const std::int64_t lines = snapshot().lineCount();
    const std::int64_t rowsBefore = layout_.totalRows();
    const int widestBefore = layout_.widest();
    // Unwrapped pieces of a long line: those within a screen's width of the view.
    const double left = horizontalScrollBar()->value() - viewport()->width();
    // With a scroll value of 300 and a width of 800, pieces between x -500 and 1900 are visited.
    const double right = horizontalScrollBar()->value() + 2.0 * viewport()->width();
    int y = topMargin();
    std::int64_t rowInLine = topRowInLine_;
    // Only the first line starts partway in; rowInLine is reset to 0 for each line after it.
    for (std::int64_t line = topLine_; line <= lines && y < height; ++line, rowInLine = 0) {
        layout_.measureLine(line);
        const std::int64_t count = layout_.pieceCount(line);
        if (!wraps_) {
            auto [first, x] = layout_.pieceAtX(line, left);
            // The first piece is visited even if it begins past right, so a row is never left with
            // no piece.
            for (std::int64_t index = first.index; index < count && (x <= right || index == first.index); ++index) {
                const TextViewLayout::Piece piece = index == first.index ? first : layout_.piece(line, index);
                QTextLayout& laid = layout_.layout(piece);
                if (!visit(piece, laid, y, x)) return;
                x += layout_.pieceWidth(piece);
            }
            // Without wrapping a line is exactly one row, however many pieces it has.
            y += rowHeight;
            continue;
        }
        auto [first, sub] = layout_.rowInLine(line, rowInLine);
        int top = y;
        for (std::int64_t index = first.index; index < count && top < height; ++index) {
            const TextViewLayout::Piece piece = index == first.index ? first : layout_.piece(line, index);
            QTextLayout& laid = layout_.layout(piece);
            // When the top row falls inside a piece, the piece is drawn above y by the rows
            // hidden: a sub of 2 moves it up two rows, clamped to the piece's last wrapped line.
            if (index == first.index) top -= std::min(sub, std::max(1, laid.lineCount()) - 1) * rowHeight;
            if (!visit(piece, laid, top, 0)) return;
            // Each piece takes as many rows as it has wrapped lines, and at least one when empty.
            top += std::max(1, laid.lineCount()) * rowHeight;
        }
        if (count > 1) layout_.measureLine(line);
        y = top;
    }
    // Lines measured on the way may change the scroll range; the bars follow after this paint.
    if (layout_.totalRows() != rowsBefore || layout_.widest() != widestBefore)
        QTimer::singleShot(0, const_cast<EditorTextView*>(this), [view = QPointer(const_cast<EditorTextView*>(this))] {
            if (view) view->updateScrollBars();
        });
}

// Lists one entry per screen row, each with the offset where the row starts, its top, its height,
// its line number, and whether it starts a line.
std::vector<EditorTextView::VisibleFragment> EditorTextView::visibleFragments() const {
    std::vector<VisibleFragment> fragments;
    const int height = viewport()->height();
    const int rowHeight = layout_.rowHeight();
    int lastTop = INT_MIN;
    forEachVisiblePiece([&](const TextViewLayout::Piece& piece, QTextLayout& laid, int top, double) {
        if (!wraps_) { // one row per line, whatever pieces are in sight
            // Several pieces share one row, so an entry is added only when the top changes; that
            // row starts at the line start.
            if (top != lastTop) fragments.push_back({snapshot().lineStart(piece.line), top, rowHeight, piece.line, true});
            lastTop = top;
            return true;
        }
        const int lines = std::max(1, laid.lineCount());
        for (int i = 0; i < lines; ++i) {
            const int rowTop = top + i * rowHeight;
            // Skips wrapped rows entirely above the viewport, which a piece shifted up for the top
            // row can have.
            if (rowTop + rowHeight <= 0) continue;
            if (rowTop >= height) break;
            // An empty layout has no QTextLine, so the row starts at the piece start.
            const std::int64_t start = laid.lineCount() > 0 ? piece.start + laid.lineAt(i).textStart() : piece.start;
            // Only the first wrapped line of a line's first piece is marked as a line start.
            fragments.push_back({std::min(start, piece.end()), rowTop, rowHeight, piece.line, piece.index == 0 && i == 0});
        }
        return true;
    });
    return fragments;
}

// A 1 px wide caret rectangle in viewport coordinates; with rowOf 105, topRow 100, a margin of 0
// and 18 px rows, its top is 90.
QRect EditorTextView::caretRect(std::int64_t offset) const {
    offset = std::clamp<std::int64_t>(offset, 0, snapshot().length());
    const int top = topMargin() + static_cast<int>(rowOf(offset) - topRow()) * layout_.rowHeight();
    const int x = static_cast<int>(caretX(offset));
    return {horizontalInset - horizontalScrollBar()->value() + x, top, 1, layout_.rowHeight()};
}

// The caret's x from the text origin: the piece's x plus the cursor x inside its layout, before
// scrolling and insets are applied.
double EditorTextView::caretX(std::int64_t offset) const {
    const TextViewLayout::Piece piece = layout_.pieceAt(offset);
    QTextLayout& laid = layout_.layout(piece);
    int position = static_cast<int>(offset - piece.start);
    // The layout holds the preedit text at the caret, so the caret inside it moves along by the
    // preedit cursor.
    if (layout_.preeditOffset() >= 0 && offset == caret_ && layout_.preeditOffset() == offset)
        position += layout_.preeditCursor();
    const QTextLine line = laid.lineForTextPosition(position);
    // An empty layout has no line, and its cursor is put at the piece's left edge.
    return layout_.pieceX(piece) + (line.isValid() ? line.cursorToX(position) : 0);
}

std::int64_t EditorTextView::offsetAt(QPoint point) const {
    // Rows on screen are laid out, so the row under a point is known; one off screen is found the
    // same way from what is known of the rows between.
    const int rowHeight = layout_.rowHeight();
    const int fromTop = point.y() - topMargin();
    // Rounds toward minus infinity, so points above the top count whole rows up: with 20 px rows,
    // fromTop -1 and -20 give -1 and -21 gives -2.
    const std::int64_t rowsDown = fromTop >= 0 ? fromTop / rowHeight : -((rowHeight - 1 - fromTop) / rowHeight);
    // Clamped to the rows that exist, so points below the text land on the last row.
    const std::int64_t row = std::clamp<std::int64_t>(topRow() + rowsDown, 0, std::max<std::int64_t>(0, layout_.totalRows() - 1));
    const auto [line, rowInLine] = layout_.lineAtRow(row);
    const double x = point.x() - horizontalInset + horizontalScrollBar()->value();
    TextViewLayout::Piece piece;
    int index = 0;
    double left = 0;
    // Wrapped views find the wrapped line within the piece; unwrapped views find the piece under x
    // and its left edge.
    if (wraps_) {
        layout_.measureLine(line);
        std::tie(piece, index) = layout_.rowInLine(line, rowInLine);
    } else {
        std::tie(piece, left) = layout_.pieceAtX(line, x);
    }
    QTextLayout& laid = layout_.layout(piece);
    // A piece with no laid-out line maps every point to its start.
    if (laid.lineCount() == 0) return piece.start;
    // x is made relative to the piece's left before QTextLine::xToCursor, which counts from the
    // piece origin.
    const std::int64_t at = piece.start + laid.lineAt(std::min(index, laid.lineCount() - 1)).xToCursor(x - left);
    return std::clamp<std::int64_t>(at, 0, snapshot().length());
}

// --- caret movement ------------------------------------------------------------------------

bool EditorTextView::lineIsRightToLeft(std::int64_t offset) const {
    // The direction comes from the text of the line's first piece alone, as QString::isRightToLeft
    // judges it.
    const TextViewLayout::Piece first = layout_.piece(snapshot().line(offset), 0);
    return toQString(snapshot().text({first.start, first.length})).isRightToLeft();
}

namespace {

// One cursor step within the text, by grapheme or word as the layouts see them; a line feed is a
// step of its own.
std::int64_t stepForward(const TextSnapshot& text, TextViewLayout& layout, std::int64_t offset, QTextLayout::CursorMode mode) {
    const TextViewLayout::Piece piece = layout.pieceAt(offset);
    // At or past the end of the text there is nowhere to step.
    if (offset >= text.length()) return offset;
    if (offset == piece.end()) return offset + 1;
    // The layout gives a position relative to the piece, so the piece start makes it an offset in
    // the text.
    return piece.start + layout.layout(piece).nextCursorPosition(static_cast<int>(offset - piece.start), mode);
}

std::int64_t stepBack(TextViewLayout& layout, std::int64_t offset, QTextLayout::CursorMode mode) {
    // Offsets at or before the start stay at 0.
    if (offset <= 0) return 0;
    TextViewLayout::Piece piece = layout.pieceAt(offset);
    if (offset == piece.start) {
        // At the start of a line's first piece the step crosses back over the previous line's line
        // feed; at the start of a later piece it continues in the piece before.
        if (piece.index == 0) return offset - 1;
        piece = layout.piece(piece.line, piece.index - 1);
    }
    return piece.start + layout.layout(piece).previousCursorPosition(static_cast<int>(offset - piece.start), mode);
}

} // namespace

std::int64_t EditorTextView::nextCharacter(std::int64_t offset) const {
    // SkipCharacters steps over whole grapheme clusters, so a base letter with a combining mark is
    // one step.
    return stepForward(snapshot(), layout_, offset, QTextLayout::SkipCharacters);
}

std::int64_t EditorTextView::previousCharacter(std::int64_t offset) const {
    return stepBack(layout_, offset, QTextLayout::SkipCharacters);
}

std::int64_t EditorTextView::nextWord(std::int64_t offset) const {
    // SkipWords uses the word boundaries that QTextLayout finds.
    return stepForward(snapshot(), layout_, offset, QTextLayout::SkipWords);
}

std::int64_t EditorTextView::previousWord(std::int64_t offset) const { return stepBack(layout_, offset, QTextLayout::SkipWords); }

std::int64_t EditorTextView::visualLineStart(std::int64_t offset) const {
    // Without wrapping, the visual line is the whole line.
    if (!wraps_) return lineAt(offset).location;
    const TextViewLayout::Piece piece = layout_.pieceAt(offset);
    const QTextLine line = layout_.layout(piece).lineForTextPosition(static_cast<int>(offset - piece.start));
    // With wrapping, it is the start of the wrapped row that holds the offset, or the piece start
    // when the layout has no lines.
    return line.isValid() ? piece.start + line.textStart() : piece.start;
}

std::int64_t EditorTextView::visualLineEnd(std::int64_t offset) const {
    // The end is the line start plus the length the layout records for that line.
    if (!wraps_) return snapshot().lineStart(snapshot().line(offset)) + layout_.lineLength(snapshot().line(offset));
    const TextViewLayout::Piece piece = layout_.pieceAt(offset);
    QTextLayout& laid = layout_.layout(piece);
    const QTextLine line = laid.lineForTextPosition(static_cast<int>(offset - piece.start));
    // An empty wrapped row ends at the end of its piece.
    if (!line.isValid() || line.textLength() == 0) return piece.end();
    std::int64_t end = piece.start + line.textStart() + line.textLength();
    // A wrapped line ends before the space it broke at, so End stays on that line.
    if (line.lineNumber() < laid.lineCount() - 1 && QChar(snapshot().at(end - 1)).isSpace()) --end;
    // Never past the end of the piece.
    return std::min(end, piece.end());
}

// Moves offset by rows screen rows, up when negative, keeping the x of the first move in goalX_ so
// that passing over a short line does not lose the column.
std::int64_t EditorTextView::verticalMove(std::int64_t offset, std::int64_t rows) {
    if (goalX_ < 0) goalX_ = caretX(offset);
    std::int64_t line = snapshot().line(offset);
    std::int64_t row = layout_.rowInLineOf(offset);
    const std::int64_t lines = snapshot().lineCount();
    bool moved = false;
    // Each step up goes to the row above, or to the last row of the line before, measured on the
    // way; the first line's first row stops it.
    for (; rows < 0; ++rows) {
        if (row > 0) --row;
        else if (line > 1) row = layout_.measureLine(--line) - 1;
        else break;
        moved = true;
    }
    // Each step down goes to the next row, or to the next line's first row; the last line's last
    // row stops it.
    for (; rows > 0; --rows) {
        if (row + 1 < layout_.measureLine(line)) ++row;
        else if (line < lines) ++line, row = 0;
        else break;
        moved = true;
    }
    // A move blocked at either edge of the text leaves the offset unchanged, which handleMoveKey
    // checks for.
    if (!moved) return offset;
    if (!wraps_) {
        // Unwrapped lines are one row, so the goal x picks the piece under it and then the cursor
        // within that piece.
        const auto [piece, left] = layout_.pieceAtX(line, goalX_);
        QTextLayout& laid = layout_.layout(piece);
        return laid.lineCount() > 0 ? piece.start + laid.lineAt(0).xToCursor(goalX_ - left) : piece.start;
    }
    const auto [piece, index] = layout_.rowInLine(line, row);
    QTextLayout& laid = layout_.layout(piece);
    if (laid.lineCount() == 0) return piece.start;
    const QTextLine target = laid.lineAt(std::min(index, laid.lineCount() - 1));
    // Wrapped lines map the goal x within the target wrapped line.
    return piece.start + target.xToCursor(goalX_);
}

namespace {
// Punctuation that ends a word for double-click selection, as the old view had it.
bool isWordSeparator(char16_t c) {
    // Any of these characters ends a word of letters, and a run of them is selected as one word.
    return std::u16string_view(u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\").find(c) != std::u16string_view::npos;
}
} // namespace

// Finds the word under a double-click: the start comes from the layout's word boundary before
// offset + 1, and the end runs on over the same kind of characters.
TextRange EditorTextView::wordAt(std::int64_t offset) const {
    const TextSnapshot& text = snapshot();
    TextViewLayout::Piece piece = layout_.pieceAt(offset);
    // At a line end after a space or separator, the range starts empty at the offset instead of
    // taking the word before.
    const bool atLineEnd = offset == piece.end();
    std::int64_t start = offset;
    if (offset > piece.start) {
        const char16_t before = text.at(offset - 1);
        if (!(atLineEnd && (QChar::isSpace(before) || isWordSeparator(before))))
            start = piece.start + layout_.layout(piece).previousCursorPosition(
                                      static_cast<int>(std::min(offset + 1, piece.end()) - piece.start), QTextLayout::SkipWords);
    }
    std::int64_t end = start;
    if (end < piece.end()) {
        // A separator begins a run of separators only: in "a...b" the range over "..." stops at
        // the b.
        if (isWordSeparator(text.at(end))) {
            ++end;
            while (end < piece.end() && isWordSeparator(text.at(end))) ++end;
        } else {
            while (end < piece.end() && !QChar::isSpace(text.at(end)) && !isWordSeparator(text.at(end))) ++end;
        }
    }
    return {start, end - start};
}

TextRange EditorTextView::lineAt(std::int64_t offset) const {
    const TextSnapshot& text = snapshot();
    const std::int64_t line = text.line(offset);
    const std::int64_t start = text.lineStart(line);
    const std::int64_t end = line < text.lineCount() ? text.lineStart(line + 1) : text.length();
    return {start, end - start};
}

// --- keyboard ------------------------------------------------------------------------------

bool EditorTextView::focusNextPrevChild(bool) { return false; } // Tab is text here

// A ShortcutOverride accepted here makes the key arrive as a key press instead of firing a window
// shortcut.
bool EditorTextView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool own = std::any_of(std::begin(ownKeys), std::end(ownKeys),
                                     [&](QKeySequence::StandardKey k) { return key->matches(k); });
        // Text typed with Alt (or Ctrl, Meta) stays a shortcut: Alt+letter opens the menus.
        const bool typed = isTypedText(key) &&
                           !(key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier));
        // Backspace, Return and Enter are taken as well, since they edit text without being in
        // ownKeys.
        if (own || typed || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Return ||
            key->key() == Qt::Key_Enter) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void EditorTextView::keyPressEvent(QKeyEvent* event) {
    // Edit keys are tried before move keys; a handled key shows the caret at once.
    if (handleEditKey(event) || handleMoveKey(event)) {
        event->accept();
        caretShown_ = true;
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool EditorTextView::handleEditKey(QKeyEvent* event) {
    // Each key sequence runs one action; anything unmatched returns false so the base class can
    // have it.
    if (event == QKeySequence::Undo) history_.undo();
    else if (event == QKeySequence::Redo) history_.redo();
    else if (event == QKeySequence::Cut) cut();
    else if (event == QKeySequence::Copy) copy();
    else if (event == QKeySequence::Paste) paste();
    else if (event == QKeySequence::SelectAll) {
        selectAll();
        ensureCaretVisible();
    } else if (event == QKeySequence::Delete) deleteSelectionOr(nextCharacter(caret_));
    else if (event == QKeySequence::DeleteStartOfWord) deleteSelectionOr(previousWord(caret_));
    else if (event == QKeySequence::DeleteEndOfWord) deleteSelectionOr(nextWord(caret_));
    else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        // Backspace takes one code point, so a combining mark can be taken back alone.
        std::int64_t previous = std::max<std::int64_t>(0, caret_ - 1);
        // A surrogate pair goes as a whole: with the caret at 5 after a pair at 3 and 4, previous
        // becomes 3.
        if (previous > 0 && QChar::isLowSurrogate(snapshot().at(previous)) && QChar::isHighSurrogate(snapshot().at(previous - 1)))
            --previous;
        deleteSelectionOr(previous);
    } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
               !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        insertUserText(QStringLiteral("\n"), false);
    else if (isTypedText(event)) insertUserText(event->text(), false);
    else return false;
    return true;
}

bool EditorTextView::handleMoveKey(QKeyEvent* event) {
    struct Move {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey extend;
    };
    using K = QKeySequence;
    // Each entry pairs a move with its Shift form; the first entry that matches wins.
    const Move moves[] = {{K::MoveToNextChar, K::SelectNextChar},           {K::MoveToPreviousChar, K::SelectPreviousChar},
                          {K::MoveToNextWord, K::SelectNextWord},           {K::MoveToPreviousWord, K::SelectPreviousWord},
                          {K::MoveToNextLine, K::SelectNextLine},           {K::MoveToPreviousLine, K::SelectPreviousLine},
                          {K::MoveToNextPage, K::SelectNextPage},           {K::MoveToPreviousPage, K::SelectPreviousPage},
                          {K::MoveToStartOfLine, K::SelectStartOfLine},     {K::MoveToEndOfLine, K::SelectEndOfLine},
                          {K::MoveToStartOfDocument, K::SelectStartOfDocument}, {K::MoveToEndOfDocument, K::SelectEndOfDocument}};
    const Move* found = nullptr;
    bool extend = false;
    for (const Move& move : moves) {
        if (event->matches(move.move)) found = &move;
        else if (event->matches(move.extend)) found = &move, extend = true;
        if (found) break;
    }
    if (!found) return false;
    // In a right-to-left line the next-character and next-word keys step backward in the text, so
    // the caret follows the screen direction.
    const bool rightToLeft = lineIsRightToLeft(caret_);
    std::int64_t to = caret_;
    bool vertical = false;
    switch (found->move) {
    case K::MoveToNextChar:
    case K::MoveToPreviousChar: {
        const bool forward = (found->move == K::MoveToNextChar) != rightToLeft;
        // A plain horizontal move over a selection collapses it to the edge it moves toward,
        // without stepping further.
        if (!extend && anchor_ != caret_) to = forward ? std::max(anchor_, caret_) : std::min(anchor_, caret_);
        else to = forward ? nextCharacter(caret_) : previousCharacter(caret_);
        break;
    }
    case K::MoveToNextWord:
    case K::MoveToPreviousWord:
        to = (found->move == K::MoveToNextWord) != rightToLeft ? nextWord(caret_) : previousWord(caret_);
        break;
    case K::MoveToNextLine:
    case K::MoveToPreviousLine:
    case K::MoveToNextPage:
    case K::MoveToPreviousPage: {
        const bool page = found->move == K::MoveToNextPage || found->move == K::MoveToPreviousPage;
        const bool down = found->move == K::MoveToNextLine || found->move == K::MoveToNextPage;
        // A page is the number of full visible rows.
        const std::int64_t rows = page ? visibleRows() : 1;
        to = verticalMove(caret_, down ? rows : -rows);
        if (to == caret_ && extend && !page) { // selecting past the first or last line takes the rest
            to = down ? snapshot().length() : 0;
            goalX_ = -1;
            vertical = false;
            break;
        }
        if (page) {
            // A page move scrolls the view by the same number of rows, held within the bar's
            // range.
            const std::int64_t top = topRow() + (down ? rows : -rows);
            scrollToRow(std::clamp<std::int64_t>(top, 0, verticalScrollBar()->maximum()));
        }
        vertical = true;
        break;
    }
    case K::MoveToStartOfLine: to = visualLineStart(caret_); break;
    case K::MoveToEndOfLine: to = visualLineEnd(caret_); break;
    case K::MoveToStartOfDocument: to = 0; break;
    case K::MoveToEndOfDocument: to = snapshot().length(); break;
    default: break;
    }
    // select() clears goalX_, so it is put back afterwards for vertical moves, letting the next Up
    // or Down keep the column.
    const double keptGoal = vertical ? goalX_ : -1;
    select(extend ? anchor_ : to, to, true);
    goalX_ = keptGoal;
    // Only selections made with Shift reach the selection buffer.
    if (extend) selectionChangedByUser();
    return true;
}

// --- input methods -------------------------------------------------------------------------

void EditorTextView::inputMethodEvent(QInputMethodEvent* event) {
    const TextSnapshot& text = snapshot();
    // The same window start as inputMethodQuery, so selection offsets the input method gives
    // relative to the surrounding text convert back. It is taken before any commit moves the
    // caret.
    const std::int64_t windowStart = std::max(text.lineStart(text.line(caret_)), caret_ - 1000);
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        TextRange range = selectedRange();
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            // Replacements are relative to the caret: caret 50, start -2 and length 2 give the
            // range {48, 2}, clamped to the text.
            const std::int64_t start = std::clamp<std::int64_t>(caret_ + event->replacementStart(), 0, text.length());
            range = {start, std::clamp<std::int64_t>(event->replacementLength(), 0, text.length() - start)};
        }
        // Committed text is a keystroke for undo, so it may join the typing around it.
        editByUser(range, event->commitString(), false);
    }
    // The preedit cursor defaults to the end of the preedit unless a Cursor attribute says
    // otherwise.
    int cursor = static_cast<int>(event->preeditString().size());
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) cursor = attribute.start;
        else if (attribute.type == QInputMethodEvent::Selection && event->preeditString().isEmpty())
            select(windowStart + attribute.start, windowStart + attribute.start + attribute.length, true);
    }
    // The preedit is shown at the caret as it is after any commit, without changing the text.
    layout_.setPreedit(caret_, event->preeditString(), cursor);
    viewport()->update();
    event->accept();
}

QVariant EditorTextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    const TextSnapshot& text = snapshot();
    const std::int64_t line = text.line(caret_);
    const std::int64_t lineStart = text.lineStart(line);
    // The window never goes past the line, so surrounding text holds no line feed.
    const std::int64_t lineEnd = lineStart + layout_.lineLength(line);
    // Long lines hand out a window around the caret, which is all an input method looks at.
    const std::int64_t windowStart = std::max(lineStart, caret_ - 1000);
    const std::int64_t windowEnd = std::min(lineEnd, caret_ + 1000);
    // Turns an offset into a position in the window, clamping offsets outside it to its edges.
    auto relative = [&](std::int64_t at) { return static_cast<int>(std::clamp(at, windowStart, windowEnd) - windowStart); };
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImHints: return QVariant(static_cast<int>(inputMethodHints() | Qt::ImhMultiLine));
    case Qt::ImCursorRectangle: return caretRect(caret_).translated(viewport()->pos());
    case Qt::ImAnchorRectangle: return caretRect(anchor_).translated(viewport()->pos());
    case Qt::ImFont: return font();
    case Qt::ImSurroundingText: return toQString(text.text({windowStart, windowEnd - windowStart}));
    case Qt::ImCursorPosition: return relative(caret_);
    case Qt::ImAnchorPosition: return relative(anchor_);
    case Qt::ImAbsolutePosition: return QVariant(static_cast<qlonglong>(caret_));
    // Large selections are not handed over; an empty string is sent instead.
    case Qt::ImCurrentSelection: return selectedRange().length > 10000 ? QString() : selectedText();
    case Qt::ImTextBeforeCursor: return toQString(text.text({windowStart, caret_ - windowStart}));
    case Qt::ImTextAfterCursor: return toQString(text.text({caret_, windowEnd - caret_}));
    case Qt::ImMaximumTextLength: return QVariant();
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// --- painting ------------------------------------------------------------------------------

void EditorTextView::paintEvent(QPaintEvent* event) {
    // Fills the exposed area, then draws each visible piece with the selection over it, a mark for
    // a selected line feed, the caret, and the drop caret during a drag.
    QPainter painter(viewport());
    const QPalette& colors = palette();
    painter.fillRect(event->rect(), colors.color(QPalette::Base));
    painter.setPen(colors.color(QPalette::Text));
    const TextRange selection = selectedRange();
    const double x = horizontalInset - horizontalScrollBar()->value();
    const int rowHeight = layout_.rowHeight();
    // The caret is drawn only with focus, in the visible half of its blink, and with no selection.
    const bool showCaret = hasFocus() && caretShown_ && selection.length == 0;
    const std::int64_t textLength = snapshot().length();
    const std::int64_t preedit = layout_.preeditOffset();
    const int preeditLength = static_cast<int>(layout_.preeditText().size());
    auto inPiece = [&](const TextViewLayout::Piece& piece, std::int64_t at) {
        // An offset at a piece's end belongs to it only at the end of the text or before a line
        // feed; elsewhere that offset is the start of the next piece.
        return at >= piece.start && at <= piece.end() && (at < piece.end() || at == textLength || snapshot().at(at) == u'\n');
    };
    forEachVisiblePiece([&](const TextViewLayout::Piece& piece, QTextLayout& laid, int top, double left) {
        // Positions after the preedit move along by its length inside its piece.
        auto shown = [&](std::int64_t at) {
            const int position = static_cast<int>(at - piece.start);
            return preedit >= 0 && preedit >= piece.start && preedit <= piece.end() && at > preedit
                       ? position + preeditLength
                       : position;
        };
        QList<QTextLayout::FormatRange> selections;
        const std::int64_t from = std::max(selection.location, piece.start);
        const std::int64_t to = std::min(selection.end(), piece.end());
        if (to > from) {
            QTextLayout::FormatRange range;
            range.start = shown(from);
            // Both ends go through shown(), so a preedit inside the selection widens the highlight
            // by its length.
            range.length = shown(to) - range.start;
            range.format.setBackground(colors.color(QPalette::Highlight));
            range.format.setForeground(colors.color(QPalette::HighlightedText));
            selections.append(range);
        }
        const QPointF position(x + left, top);
        // Drawing is clipped to the exposed rectangle.
        laid.draw(&painter, position, selections, event->rect());
        // A selected line feed shows as a little selected space after the line.
        if (selection.length > 0 && piece.end() < textLength && selection.location <= piece.end() &&
            selection.end() > piece.end() && snapshot().at(piece.end()) == u'\n' && laid.lineCount() > 0) {
            const QTextLine last = laid.lineAt(laid.lineCount() - 1);
            // The mark starts where the last laid-out line's text ends and is one space wide.
            const double end = x + left + last.naturalTextWidth();
            const int space = QFontMetrics(layout_.font()).horizontalAdvance(QLatin1Char(' '));
            painter.fillRect(QRectF(end, top + last.y(), space, rowHeight), colors.color(QPalette::Highlight));
        }
        // Also requires the piece index that pieceAt gives for the caret, so the caret is drawn in
        // only one piece.
        if (showCaret && inPiece(piece, caret_) && layout_.pieceAt(caret_).index == piece.index) {
            int at = shown(caret_);
            // Inside a preedit the caret is drawn at the preedit cursor.
            if (preedit == caret_) at += layout_.preeditCursor();
            laid.drawCursor(&painter, position, at, 1);
        }
        if (dropCaret_ >= 0 && inPiece(piece, dropCaret_) && layout_.pieceAt(dropCaret_).index == piece.index)
            laid.drawCursor(&painter, position, shown(dropCaret_), 1);
        return true;
    });
}

// The margin widget is placed before the text area is recomputed, because placing it sets the
// viewport margins that fix the viewport width.
void EditorTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (leftMargin_) placeLeftMargin();
    textAreaChanged();
}

void EditorTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // A new font changes the row height and widths, so the text area is laid out again.
    if (event->type() == QEvent::FontChange) {
        layout_.setFont(font());
        textAreaChanged();
    } else if (event->type() == QEvent::PaletteChange) {
        viewport()->update();
    }
}

void EditorTextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The caret blinks twice per flash time, half on and half off; a flash time of 0 means it does
    // not blink.
    const int flash = QApplication::cursorFlashTime();
    if (flash > 0) blinkTimer_.start(flash / 2, this);
    caretShown_ = true;
    viewport()->update();
}

void EditorTextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // Without focus the caret is not painted, so the blink stops.
    blinkTimer_.stop();
    viewport()->update();
}

void EditorTextView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blinkTimer_.timerId()) {
        caretShown_ = !caretShown_;
        // Only the caret's area is repainted, widened 2 px each side.
        viewport()->update(caretRect(caret_).adjusted(-2, 0, 2, 0));
    } else if (event->timerId() == autoScrollTimer_.timerId()) {
        autoScroll();
    } else if (event->timerId() == tripleClickTimer_.timerId()) {
        // The triple-click window simply ends when the timer fires.
        tripleClickTimer_.stop();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

// --- mouse, drag and drop, context menu ----------------------------------------------------

void EditorTextView::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const std::int64_t at = offsetAt(point);
    QClipboard* clipboard = QApplication::clipboard();
    // A middle click pastes the selection buffer at the point clicked, where the platform has one.
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection()) {
        select(at, at, false);
        insertFromMimeData(clipboard->mimeData(QClipboard::Selection));
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    const TextRange selection = selectedRange();
    // A press inside the double-click interval and near the double-click point is a triple click,
    // which selects the whole line.
    if (tripleClickTimer_.isActive() &&
        (point - doubleClickPoint_).manhattanLength() < QApplication::startDragDistance()) {
        tripleClickTimer_.stop();
        selectionOrigin_ = lineAt(at);
        selectingBy_ = Unit::Line;
        select(selectionOrigin_.location, selectionOrigin_.end(), false);
        selectingWithMouse_ = true;
        return;
    }
    // A plain press inside the selection may start a drag, so the caret is not placed until
    // release.
    if (!(event->modifiers() & Qt::ShiftModifier) && selection.length > 0 && at >= selection.location &&
        at <= selection.end()) {
        mayStartDrag_ = true;
        pressPoint_ = point;
        return;
    }
    selectingBy_ = Unit::Character;
    // Shift extends from the existing anchor; otherwise the press sets both ends.
    select(event->modifiers() & Qt::ShiftModifier ? anchor_ : at, at, false);
    selectingWithMouse_ = true;
    mousePoint_ = point;
}

void EditorTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    // A double click never begins a drag.
    mayStartDrag_ = false;
    selectionOrigin_ = wordAt(offsetAt(point));
    selectingBy_ = Unit::Word;
    select(selectionOrigin_.location, selectionOrigin_.end(), false);
    selectingWithMouse_ = true;
    doubleClickPoint_ = point;
    // Opens the window in which a third press counts as a triple click.
    tripleClickTimer_.start(QApplication::doubleClickInterval(), this);
}

void EditorTextView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (mayStartDrag_) {
        // Drags begin only after the pointer moves by the platform's drag distance.
        if ((point - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
            mayStartDrag_ = false;
            startDrag();
        }
        return;
    }
    if (!selectingWithMouse_ || !(event->buttons() & Qt::LeftButton)) return;
    mousePoint_ = point;
    // While the pointer is outside the viewport, a 50 ms timer keeps scrolling and selecting.
    if (viewport()->rect().contains(point)) autoScrollTimer_.stop();
    else if (!autoScrollTimer_.isActive()) autoScrollTimer_.start(50, this);
    selectToPointer();
}

void EditorTextView::autoScroll() {
    const QRect area = viewport()->rect();
    if (!area.contains(mousePoint_)) {
        // Each tick scrolls one row toward the pointer, and one single step sideways.
        if (mousePoint_.y() < area.top()) scrollToRow(topRow() - 1);
        else if (mousePoint_.y() > area.bottom()) scrollToRow(std::min<std::int64_t>(topRow() + 1, verticalScrollBar()->maximum()));
        QScrollBar* horizontal = horizontalScrollBar();
        if (mousePoint_.x() < area.left()) horizontal->setValue(horizontal->value() - horizontal->singleStep());
        else if (mousePoint_.x() > area.right()) horizontal->setValue(horizontal->value() + horizontal->singleStep());
    }
    selectToPointer();
}

void EditorTextView::selectToPointer() {
    // The text under the pointer, even past the edge: what the user aims at, which auto-scrolling
    // then brings into sight.
    const std::int64_t at = offsetAt(mousePoint_);
    // Character selection keeps its anchor and follows the pointer.
    if (selectingBy_ == Unit::Character) {
        select(anchor_, at, false);
        return;
    }
    const TextRange unit = selectingBy_ == Unit::Word ? wordAt(at) : lineAt(at);
    // Word and line selection keep the first unit whole: dragging back anchors at its end,
    // dragging forward anchors at its start and extends to the end of the unit reached.
    if (at < selectionOrigin_.location) select(selectionOrigin_.end(), unit.location, false);
    else select(selectionOrigin_.location, std::max(unit.end(), selectionOrigin_.end()), false);
}

// Ends auto-scrolling and any selection made with the mouse.
void EditorTextView::mouseReleaseEvent(QMouseEvent* event) {
    autoScrollTimer_.stop();
    if (mayStartDrag_) {
        // A click inside the selection that never became a drag places the caret.
        mayStartDrag_ = false;
        const std::int64_t at = offsetAt(event->position().toPoint());
        select(at, at, false);
    }
    if (selectingWithMouse_) {
        selectingWithMouse_ = false;
        // Only a finished mouse selection is copied to the selection buffer.
        selectionChangedByUser();
    }
}

void EditorTextView::startDrag() {
    const TextRange dragged = selectedRange();
    auto* mime = new QMimeData;
    mime->setText(selectedText());
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    droppedHere_ = false;
    // exec blocks until the drop ends; a drop on this same view sets droppedHere_ in dropEvent
    // before exec returns.
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    // Moved elsewhere: the text leaves this view. A move inside it was done by the drop.
    if (action == Qt::MoveAction && !droppedHere_) editByUser(dragged, QString(), true);
}

void EditorTextView::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags carrying text are accepted.
    if (!event->mimeData()->hasText()) return event->ignore();
    event->acceptProposedAction();
}

void EditorTextView::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasText()) return event->ignore();
    // The drop caret follows the pointer so paintEvent can draw it.
    dropCaret_ = offsetAt(event->position().toPoint());
    viewport()->update();
    event->acceptProposedAction();
}

void EditorTextView::dragLeaveEvent(QDragLeaveEvent*) {
    dropCaret_ = -1;
    viewport()->update();
}

// Inserts dropped text at the point under the pointer and selects it.
void EditorTextView::dropEvent(QDropEvent* event) {
    dropCaret_ = -1;
    viewport()->update();
    if (!event->mimeData()->hasText()) return event->ignore();
    std::int64_t at = offsetAt(event->position().toPoint());
    const QString text = event->mimeData()->text();
    const bool inside = event->source() == this;
    const TextRange selection = selectedRange();
    droppedHere_ = inside;
    if (inside && event->dropAction() == Qt::MoveAction) {
        // A drop inside the dragged selection, ends included, is refused, so startDrag deletes
        // nothing.
        if (at >= selection.location && at <= selection.end()) { // onto itself: nothing moves
            event->setDropAction(Qt::IgnoreAction);
            event->accept();
            return;
        }
        // The removal and the insertion form one macro, so one undo puts the text back where it
        // was.
        history_.beginMacro(tr("Typing"));
        editByUser(selection, QString(), true);
        // Removing text before the drop point shifts it left: a selection {10, 5} dropped at 20 is
        // inserted at 15.
        if (at > selection.end()) at -= selection.length;
        select(at, at, false);
        editByUser({at, 0}, text, true);
        history_.endMacro();
    } else {
        select(at, at, false);
        editByUser({at, 0}, text, true);
    }
    // The length comes from userText because that is what editByUser inserted, line endings and
    // all.
    select(at, at + userText(text).size(), false);
    setFocus();
    event->acceptProposedAction();
}

void EditorTextView::contextMenuEvent(QContextMenuEvent* event) {
    // The menu deletes itself when closed, so none builds up over repeated use.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Each action gets an object name so it can be found by name, and is enabled as the state was
    // when the menu opened.
    auto add = [&](const QString& text, const char* name, bool enabled, auto slot) {
        QAction* action = menu->addAction(text);
        connect(action, &QAction::triggered, this, slot);
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
        return action;
    };
    const QString undoName = history_.undoText();
    const QString redoName = history_.redoText();
    // The menu text names the next undo step when the history gives one.
    add(undoName.isEmpty() ? tr("&Undo") : tr("&Undo %1").arg(undoName), "edit-undo", history_.canUndo(), [this] { undo(); });
    add(redoName.isEmpty() ? tr("&Redo") : tr("&Redo %1").arg(redoName), "edit-redo", history_.canRedo(), [this] { redo(); });
    menu->addSeparator();
    const bool selected = selectedRange().length > 0;
    add(tr("Cu&t"), "edit-cut", selected, [this] { cut(); });
    add(tr("&Copy"), "edit-copy", selected, [this] { copy(); });
    const QMimeData* clipboard = QApplication::clipboard()->mimeData();
    add(tr("&Paste"), "edit-paste", clipboard && clipboard->hasText(), [this] { paste(); });
    add(tr("Delete"), "edit-delete", selected, [this] { editByUser(selectedRange(), QString(), true); });
    menu->addSeparator();
    add(tr("Select All"), "select-all", !snapshot().empty(), [this] { selectAll(); });
    menu->popup(event->globalPos());
}

// --- left margin ---------------------------------------------------------------------------

void EditorTextView::setLeftMargin(QWidget* margin, int width) {
    // Any margin set before is deleted, and the view takes ownership of the new one by parenting
    // it.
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
    // The viewport margin keeps the text clear of the margin strip, and is 0 when no margin is
    // shown.
    setViewportMargins(shown ? leftMarginWidth_ : 0, 0, 0, 0);
    if (!leftMargin_) return;
    leftMargin_->setVisible(shown);
    const QRect area = contentsRect();
    // The margin fills the left strip of the contents rectangle, which lies outside the viewport.
    leftMargin_->setGeometry(area.left(), area.top(), leftMarginWidth_, area.height());
}

} // namespace quorvel

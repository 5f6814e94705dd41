// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/TextViewLayout.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace quorvel {

namespace {

// How many pieces the cache keeps: several screens of rows, so a paint never evicts what it uses.
constexpr std::size_t cacheLimit = 600;

// Control characters have no glyph of their own; their pictures keep the text's length, so every
// offset on screen is an offset in the text.
QString displayText(std::u16string text) {
    // Each unit is replaced by exactly one unit, so the display text has the same length as the
    // source and offsets carry over unchanged. Tab is left alone for the layout to expand.
    for (char16_t& unit : text) {
        if (unit < 0x20 && unit != u'\t') unit = char16_t(0x2400 + unit);
        else if (unit == 0x7F) unit = 0x2421;
        else if (unit >= 0x80 && unit < 0xA0) unit = 0xFFFD;
        else if (unit == 0x2028) unit = 0x21B5; // a break inside the layout would make a row of its own
        else if (unit == 0x2029) unit = 0x00B6;
    }
    // QChar and char16_t are both 16-bit units, so the buffer is copied into the QString as it is.
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

} // namespace

// Applying the default font at once means rowHeight_ and averageWidth_ are set before anything is
// measured.
TextViewLayout::TextViewLayout(const TextStorage& storage) : storage_(storage) { setFont(QFont()); }

// A new font changes every width and row count, so all layouts, runs and row counts are dropped.
// Both metrics are kept at least 1 so later divisions and row positions never collapse.
void TextViewLayout::setFont(const QFont& font) {
    font_ = font;
    const QFontMetricsF metrics(font);
    rowHeight_ = std::max(1, static_cast<int>(std::round(metrics.lineSpacing())));
    // Measured over a run, as a layout measures: a single glyph's advance may be rounded apart.
    averageWidth_ = std::max(1.0, metrics.horizontalAdvance(QString(64, QLatin1Char('x'))) / 64);
    clear();
}

// Negative widths become 0. Setting the same width again keeps all caches.
void TextViewLayout::setWrapWidth(int width) {
    width = std::max(0, width);
    if (width == wrapWidth_) return;
    wrapWidth_ = width;
    clear();
}

// Empty text removes the preedit (offset -1). Both the old and the new place are passed to
// textChanged as zero-length edits that shift nothing, so only those lines' runs and layouts are
// rebuilt.
void TextViewLayout::setPreedit(std::int64_t offset, const QString& text, int cursor) {
    const std::int64_t oldOffset = preeditOffset_;
    preedit_ = text;
    preeditOffset_ = text.isEmpty() ? -1 : offset;
    preeditCursor_ = cursor;
    // The pieces that showed or will show it are laid out again.
    const TextSnapshot& now = storage_.snapshot();
    for (const std::int64_t at : {oldOffset, preeditOffset_}) {
        if (at < 0) continue;
        const std::int64_t line = now.line(at);
        textChanged({at, 0}, 0, line, line, line);
    }
}

std::int64_t TextViewLayout::lineEnd(std::int64_t line) const {
    const TextSnapshot& text = storage_.snapshot();
    return line < text.lineCount() ? text.lineStart(line + 1) - 1 : text.length();
}

std::int64_t TextViewLayout::lineLength(std::int64_t line) const {
    return lineEnd(line) - storage_.snapshot().lineStart(line);
}

// Without wrapping every piece is one row. With it, the estimated width is divided by the wrap
// width and rounded up, at least 1: a width of 250 at a wrap width of 100 gives 3 rows.
std::int64_t TextViewLayout::estimatedRows(std::int64_t length) const {
    if (!wraps()) return 1;
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(estimatedWidth(length) / wrapWidth_)));
}

// Offsets into `around` are relative to low. A previous boundary at 0 or none (-1) is not trusted,
// since low may itself be an artificial cut. In that case the only step taken is off a low
// surrogate, and never before from.
std::int64_t TextViewLayout::snapBack(std::int64_t at, std::int64_t from, std::int64_t to) const {
    // Back to a grapheme boundary, looking only at a little text around the cut.
    const TextSnapshot& text = storage_.snapshot();
    const std::int64_t low = std::max(from, at - 64);
    const std::u16string around = text.text({low, std::min(to, at + 64) - low});
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, reinterpret_cast<const QChar*>(around.data()),
                               static_cast<qsizetype>(around.size()));
    finder.setPosition(static_cast<qsizetype>(at - low));
    if (finder.isAtBoundary()) return at;
    const qsizetype previous = finder.toPreviousBoundary();
    if (previous > 0) return low + previous;
    return at > from && QChar::isLowSurrogate(text.at(at)) ? at - 1 : at;
}

std::vector<std::int64_t> TextViewLayout::cut(std::int64_t from, std::int64_t to, std::int64_t limit) const {
    std::vector<std::int64_t> lengths;
    if (to - from <= limit) {
        lengths.push_back(to - from);
        return lengths;
    }
    // Even pieces, so no sliver is left at the end to be cut again by the next edit.
    const std::int64_t count = (to - from + pieceUnits - 1) / pieceUnits;
    std::int64_t start = from;
    for (std::int64_t i = 1; i < count; ++i) {
        const std::int64_t next = snapBack(from + (to - from) * i / count, from, to);
        // Snapping can land at or before the previous cut; that point is skipped, so no piece is
        // empty.
        if (next <= start) continue; // one grapheme longer than a piece: it stays whole
        lengths.push_back(next - start);
        start = next;
    }
    lengths.push_back(to - start);
    return lengths;
}

// PrefixSums are rebuilt from their values plus the new pieces. Width and rows are estimates until
// noteLaidOut replaces them.
void TextViewLayout::appendEstimated(Run& run, const std::vector<std::int64_t>& lengths) const {
    std::vector<std::int64_t> allLengths = run.lengths.values();
    std::vector<double> widths = run.widths.values();
    std::vector<std::int64_t> rows = run.rows.values();
    for (const std::int64_t length : lengths) {
        allLengths.push_back(length);
        widths.push_back(estimatedWidth(length));
        rows.push_back(estimatedRows(length));
    }
    run.lengths = PrefixSums<std::int64_t>(std::move(allLengths));
    run.widths = PrefixSums<double>(std::move(widths));
    run.rows = PrefixSums<std::int64_t>(std::move(rows));
}

// Runs are made lazily and cached in runs_ even from const calls. Lines up to pieceUnits long
// never get one and count as a single piece. The returned pointer stays valid while other lines
// are added, since map nodes do not move.
const TextViewLayout::Run* TextViewLayout::run(std::int64_t line) const {
    if (auto found = runs_.find(line); found != runs_.end()) return &found->second;
    const std::int64_t start = storage_.snapshot().lineStart(line);
    const std::int64_t end = lineEnd(line);
    if (end - start <= pieceUnits) return nullptr;
    Run made;
    appendEstimated(made, cut(start, end, pieceUnits));
    return &runs_.emplace(line, std::move(made)).first->second;
}

std::int64_t TextViewLayout::pieceCount(std::int64_t line) const {
    const Run* pieces = run(line);
    // No run means one piece.
    return pieces ? static_cast<std::int64_t>(pieces->size()) : 1;
}

// The index is clamped into the run. A line without a run is one piece covering the whole line.
TextViewLayout::Piece TextViewLayout::piece(std::int64_t line, std::int64_t index) const {
    const std::int64_t lineStart = storage_.snapshot().lineStart(line);
    const Run* pieces = run(line);
    if (!pieces) return {line, 0, lineStart, lineEnd(line) - lineStart};
    const auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(pieces->size()) - 1));
    return {line, static_cast<std::int64_t>(at), lineStart + pieces->lengths.before(at), pieces->lengths.value(at)};
}

// The offset is clamped into the text. The index is capped at the last piece, so an offset at the
// very end of the line still lands in a piece.
TextViewLayout::Piece TextViewLayout::pieceAt(std::int64_t offset) const {
    const TextSnapshot& text = storage_.snapshot();
    offset = std::clamp<std::int64_t>(offset, 0, text.length());
    const std::int64_t line = text.line(offset);
    const Run* pieces = run(line);
    if (!pieces) return piece(line, 0);
    const std::size_t index = std::min(pieces->lengths.find(offset - text.lineStart(line)), pieces->size() - 1);
    return piece(line, static_cast<std::int64_t>(index));
}

// The formatter is asked for the piece's own range. Format starts are relative to the piece.
QList<QTextLayout::FormatRange> TextViewLayout::formatsOf(const Piece& piece) const {
    QList<QTextLayout::FormatRange> formats;
    if (formats_) formats = formats_(piece.start, piece.length);
    // An offset on a border satisfies the range test for two neighbouring pieces, so the index and
    // line checks give the preedit to the one piece pieceAt picks.
    if (preeditOffset_ >= piece.start && preeditOffset_ <= piece.end() && piece.index == pieceAt(preeditOffset_).index &&
        piece.line == storage_.snapshot().line(preeditOffset_)) {
        // Formats count in the text with the preedit in it.
        const int at = static_cast<int>(preeditOffset_ - piece.start);
        const int length = static_cast<int>(preedit_.size());
        for (QTextLayout::FormatRange& range : formats) {
            if (range.start >= at) range.start += length;
            else if (range.start + range.length > at) range.length += length;
        }
        QTextLayout::FormatRange underline;
        underline.start = at;
        underline.length = length;
        underline.format.setFontUnderline(true);
        formats.append(underline);
    }
    return formats;
}

// The piece's text goes through displayText, so layout positions match text offsets.
void TextViewLayout::build(QTextLayout& layout, const Piece& piece) {
    const QString text = displayText(storage_.snapshot().text({piece.start, piece.length}));
    layout.setText(text);
    layout.setFont(font_);
    QTextOption option;
    // Direction comes from the piece's own content.
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(wraps() ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    // AlignAbsolute keeps unwrapped right-to-left text anchored at the left edge with the other
    // rows.
    option.setAlignment(wraps() ? Qt::AlignLeft : Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    // The same ownership test as formatsOf, so the preedit text and its underline land in the same
    // piece.
    if (preeditOffset_ >= 0 && piece.line == storage_.snapshot().line(preeditOffset_) &&
        pieceAt(preeditOffset_).index == piece.index)
        layout.setPreeditArea(static_cast<int>(preeditOffset_ - piece.start), preedit_);
    else
        layout.setPreeditArea(-1, QString());
    layout.setFormats(formatsOf(piece));
    layout.beginLayout();
    int rows = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Without wrapping the width is large enough that the piece stays on one row.
        line.setLineWidth(wraps() ? wrapWidth_ : 1 << 24);
        // Rows sit at multiples of rowHeight_, not at each line's natural height, so every row
        // fits the view's row grid.
        line.setPosition(QPointF(0, rows * rowHeight_));
        ++rows;
        // widest_ only grows until clear. It bounds sideways scrolling.
        if (!wraps()) widest_ = std::max(widest_, static_cast<int>(std::ceil(line.naturalTextWidth())));
    }
    layout.endLayout();
    // Replaces this piece's estimates in its run with measured values.
    noteLaidOut(piece, layout);
}

// Only pieces of lines with a run have estimates to replace, and an index past the run is ignored.
// The width is taken only when unwrapped, because a wrapped piece's first row is not its width.
void TextViewLayout::noteLaidOut(const Piece& piece, const QTextLayout& layout) {
    auto found = runs_.find(piece.line);
    if (found == runs_.end() || piece.index >= static_cast<std::int64_t>(found->second.size())) return;
    Run& pieces = found->second;
    const auto index = static_cast<std::size_t>(piece.index);
    if (layout.lineCount() > 0 && !wraps()) pieces.widths.set(index, layout.lineAt(0).naturalTextWidth());
    pieces.rows.set(index, std::max(1, layout.lineCount()));
}

// Layouts are cached by line and piece index. A missing one is built, evicting first at the limit.
// A cached one from an older formats generation gets new formats only.
QTextLayout& TextViewLayout::layout(const Piece& piece) {
    const Key key{piece.line, piece.index};
    auto found = cache_.find(key);
    if (found == cache_.end()) {
        if (cache_.size() >= cacheLimit) evict();
        Entry entry;
        entry.layout = std::make_unique<QTextLayout>();
        build(*entry.layout, piece);
        entry.formatsGeneration = formatsGeneration_;
        found = cache_.emplace(key, std::move(entry)).first;
    } else if (found->second.formatsGeneration != formatsGeneration_) {
        // Colours only: the lines stay as they were broken.
        found->second.layout->setFormats(formatsOf(piece));
        found->second.formatsGeneration = formatsGeneration_;
    }
    // The clock stamp orders entries for eviction by last use.
    found->second.used = ++clock_;
    return *found->second.layout;
}

// Finds the use stamp a third of the way up and erases every entry used before it. Stamps are
// unique, so of 600 entries exactly the 200 least recently used go.
void TextViewLayout::evict() {
    std::vector<std::uint64_t> uses;
    uses.reserve(cache_.size());
    for (const auto& [key, entry] : cache_) uses.push_back(entry.used);
    const auto cut = uses.begin() + static_cast<std::ptrdiff_t>(uses.size() / 3);
    std::nth_element(uses.begin(), cut, uses.end());
    const std::uint64_t oldest = *cut;
    std::erase_if(cache_, [&](const auto& item) { return item.second.used < oldest; });
}

// Measured rows from a cached layout come first, then the run's noted or estimated rows, then an
// estimate from the length.
std::int64_t TextViewLayout::pieceRows(const Piece& piece) const {
    if (auto found = cache_.find({piece.line, piece.index}); found != cache_.end())
        return std::max(1, found->second.layout->lineCount());
    if (const Run* pieces = run(piece.line)) return pieces->rows.value(static_cast<std::size_t>(piece.index));
    return estimatedRows(piece.length);
}

// Same order as pieceRows. A layout with no rows falls through to the estimates.
double TextViewLayout::pieceWidth(const Piece& piece) const {
    if (auto found = cache_.find({piece.line, piece.index}); found != cache_.end() && found->second.layout->lineCount() > 0)
        return found->second.layout->lineAt(0).naturalTextWidth();
    if (const Run* pieces = run(piece.line)) return pieces->widths.value(static_cast<std::size_t>(piece.index));
    return estimatedWidth(piece.length);
}

// Unwrapped pieces sit side by side, so a piece starts at the summed widths of those before it.
// Wrapped pieces each start at the left.
double TextViewLayout::pieceX(const Piece& piece) const {
    if (wraps() || piece.index == 0) return 0;
    const Run* pieces = run(piece.line);
    return pieces ? pieces->widths.before(static_cast<std::size_t>(piece.index)) : 0;
}

// Returns the piece under x and the x where that piece starts. A line without a run is one piece
// at 0.
std::pair<TextViewLayout::Piece, double> TextViewLayout::pieceAtX(std::int64_t line, double x) const {
    const Run* pieces = run(line);
    if (!pieces) return {piece(line, 0), 0};
    const std::size_t index = std::min(pieces->widths.find(x), pieces->size() - 1);
    return {piece(line, static_cast<std::int64_t>(index)), pieces->widths.before(index)};
}

// Gives the line's row count and records it through setExtra. Unwrapped lines are always one row;
// wrapped lines take rows from their run or lay out their single piece.
std::int64_t TextViewLayout::measureLine(std::int64_t line) {
    const Run* pieces = run(line);
    if (!wraps()) {
        // One row, however many pieces; its width is what sideways scrolling reaches.
        if (pieces) widest_ = std::max(widest_, static_cast<int>(std::ceil(pieces->widths.total())));
        setExtra(line, 0);
        return 1;
    }
    const std::int64_t rows = pieces ? pieces->rows.total() : std::max(1, layout(piece(line, 0)).lineCount());
    setExtra(line, rows - 1);
    return rows;
}

void TextViewLayout::setExtra(std::int64_t line, std::int64_t extra) {
    if (lineRows_.empty()) {
        if (extra == 0) return;
        lineRows_ = PrefixSums<std::int64_t>(std::vector<std::int64_t>(static_cast<std::size_t>(storage_.snapshot().lineCount()), 1));
    }
    const auto index = static_cast<std::size_t>(line - 1);
    if (index >= lineRows_.size()) return;
    extraTotal_ += extra + 1 - lineRows_.value(index);
    lineRows_.set(index, extra + 1);
}

// Rows count from 0 and lines from 1, so without a table line n starts at row n-1.
std::int64_t TextViewLayout::rowOfLine(std::int64_t line) const {
    line = std::max<std::int64_t>(1, line);
    if (lineRows_.empty()) return line - 1;
    const auto index = static_cast<std::size_t>(line - 1);
    // Past the last line, as if each further line took one row.
    if (index > lineRows_.size()) return lineRows_.total() + static_cast<std::int64_t>(index - lineRows_.size());
    return lineRows_.before(index);
}

std::pair<std::int64_t, std::int64_t> TextViewLayout::lineAtRow(std::int64_t row) const {
    row = std::clamp<std::int64_t>(row, 0, std::max<std::int64_t>(0, totalRows() - 1));
    if (lineRows_.empty()) return {row + 1, 0};
    const std::size_t index = std::min(lineRows_.find(row), lineRows_.size() - 1);
    return {static_cast<std::int64_t>(index) + 1, row - lineRows_.before(index)};
}

// One row per line plus the extras.
std::int64_t TextViewLayout::totalRows() const { return storage_.snapshot().lineCount() + extraTotal_; }

// Returns the piece holding the given row of a line and the row within that piece, both clamped,
// so out-of-range rows give the first or last one.
std::pair<TextViewLayout::Piece, int> TextViewLayout::rowInLine(std::int64_t line, std::int64_t row) {
    if (!wraps()) return {piece(line, 0), 0};
    const Run* pieces = run(line);
    if (!pieces) {
        const Piece only = piece(line, 0);
        return {only, static_cast<int>(std::clamp<std::int64_t>(row, 0, pieceRows(only) - 1))};
    }
    const std::size_t index = std::min(pieces->rows.find(std::max<std::int64_t>(0, row)), pieces->size() - 1);
    const Piece found = piece(line, static_cast<std::int64_t>(index));
    const std::int64_t inPiece = row - pieces->rows.before(index);
    return {found, static_cast<int>(std::clamp<std::int64_t>(inPiece, 0, pieceRows(found) - 1))};
}

// Lays out the offset's piece if needed, then adds the rows of earlier pieces in the run to the
// row inside the piece.
std::int64_t TextViewLayout::rowInLineOf(std::int64_t offset) {
    if (!wraps()) return 0;
    const Piece at = pieceAt(offset);
    QTextLayout& laid = layout(at);
    const Run* pieces = run(at.line);
    const std::int64_t rows = pieces ? pieces->rows.before(static_cast<std::size_t>(at.index)) : 0;
    const QTextLine line = laid.lineForTextPosition(static_cast<int>(offset - at.start));
    return rows + (line.isValid() ? line.lineNumber() : 0);
}

// Runs after the storage already holds the new text. removed is in old offsets; first, oldLast and
// newLast are the edited lines before and after. Line-keyed runs, cached layouts and row counts
// are all moved to the new line numbering.
void TextViewLayout::textChanged(TextRange removed, std::int64_t insertedLength, std::int64_t first, std::int64_t oldLast,
                                 std::int64_t newLast) {
    const TextSnapshot& text = storage_.snapshot();
    // shift counts lines added; delta counts units added.
    const std::int64_t shift = newLast - oldLast;
    const std::int64_t delta = insertedLength - removed.length;
    const std::int64_t firstStart = text.lineStart(first);

    // The runs of the edited lines come out; those after them move by the lines added.
    std::optional<Run> head;
    std::optional<Run> lastRun;
    // The edited lines' runs are moved out before the map is rebuilt, because rebuild reads them
    // afterwards.
    if (auto found = runs_.find(first); found != runs_.end()) head = std::move(found->second);
    if (oldLast != first)
        if (auto found = runs_.find(oldLast); found != runs_.end()) lastRun = std::move(found->second);
    // The run the edit's last line had: the first line's own when the edit stays in one line.
    const std::optional<Run>& tail = oldLast == first ? head : lastRun;
    // With no change in line count the map is erased in place. Otherwise it is rebuilt with later
    // keys moved by shift.
    if (shift == 0) {
        runs_.erase(runs_.lower_bound(first), runs_.upper_bound(oldLast));
    } else {
        std::map<std::int64_t, Run> runs;
        for (auto& [line, pieces] : runs_) {
            if (line < first) runs.emplace_hint(runs.end(), line, std::move(pieces));
            else if (line > oldLast) runs.emplace_hint(runs.end(), line + shift, std::move(pieces));
        }
        runs_ = std::move(runs);
    }

    // Pieces untouched by the edit are kept with what is known of them: those before it in the
    // first line, those after it in the last. The touched ones (and a neighbour, since a mark
    // typed at a border joins the grapheme before it) are cut again.
    std::size_t headKept = 0;
    std::int64_t headEnd = firstStart; // where the kept head pieces end
    if (head) {
        // Measuring from one unit before the edit also recuts the piece holding that unit. An edit
        // at column 0 keeps no head piece.
        const std::int64_t column = std::max<std::int64_t>(0, removed.location - firstStart - 1);
        headKept = std::min(head->lengths.find(column), head->size() - 1);
        headEnd = firstStart + head->lengths.before(headKept);
    }
    std::size_t tailFrom = 0; // the first kept tail piece
    std::int64_t tailStart = 0; // where it starts in the new text
    const std::int64_t lastEnd = lineEnd(newLast);
    if (tail) {
        // The new line end minus delta is the old end. Minus the run's length, that gives where
        // the old last line started.
        const std::int64_t oldLastStart = lastEnd - delta - tail->lengths.total();
        // The piece holding the old end of the removed range is touched. The kept tail starts
        // after it, and delta moves its start into new offsets.
        const std::size_t touched = std::min(tail->lengths.find(removed.end() - oldLastStart), tail->size() - 1);
        tailFrom = touched + 1;
        tailStart = oldLastStart + tail->lengths.before(tailFrom) + delta;
    }

    // Rebuilds one line's run from the first `keepHead` pieces of `before`, new pieces over
    // [from, to) and the pieces of `after` from `keepTail` on. Gives how many head pieces kept
    // their index, and the index of the first kept tail piece in the new run with its old index.
    struct Kept {
        std::size_t head = 0;
        std::size_t tailAt = 0;
        std::size_t tailFrom = 0;
        bool tail = false;
    };
    auto rebuild = [&](std::int64_t line, const Run* before, std::size_t keepHead, std::int64_t from, std::int64_t to,
                       const Run* after, std::size_t keepTail) {
        const std::size_t afterCount = after ? after->size() : 0;
        // A sliver left by the edit joins a neighbour.
        while (to - from < pieceUnits / 2 && keepHead > 0) from -= before->lengths.value(--keepHead);
        while (to - from < pieceUnits / 2 && keepTail < afterCount) to += after->lengths.value(keepTail++);
        // A line now no longer than a piece gets no run. The empty Kept drops all its cached
        // layouts.
        if (lineLength(line) <= pieceUnits) return Kept{};
        std::vector<std::int64_t> lengths;
        std::vector<double> widths;
        std::vector<std::int64_t> rows;
        auto keep = [&](const Run& from, std::size_t i) {
            lengths.push_back(from.lengths.value(i));
            widths.push_back(from.widths.value(i));
            rows.push_back(from.rows.value(i));
        };
        for (std::size_t i = 0; i < keepHead; ++i) keep(*before, i);
        // Recut spans up to two pieces long stay whole, so repeated typing does not keep splitting
        // them.
        for (const std::int64_t length : cut(from, to, 2 * pieceUnits)) {
            lengths.push_back(length);
            widths.push_back(estimatedWidth(length));
            rows.push_back(estimatedRows(length));
        }
        // tailAt is where the kept tail starts in the new run; tailFrom is its old index.
        Kept kept{keepHead, lengths.size(), keepTail, keepTail < afterCount};
        for (std::size_t i = keepTail; i < afterCount; ++i) keep(*after, i);
        Run& made = runs_[line];
        made.lengths = PrefixSums<std::int64_t>(std::move(lengths));
        made.widths = PrefixSums<double>(std::move(widths));
        made.rows = PrefixSums<std::int64_t>(std::move(rows));
        return kept;
    };
    Kept firstKept;
    Kept lastKept;
    const Run* before = head ? &*head : nullptr;
    const Run* after = tail ? &*tail : nullptr;
    // A one-line result joins the head and the tail in one run. If neither had a run, none is made
    // now; run makes one when asked.
    if (first == newLast) {
        if (head || tail) {
            firstKept = rebuild(first, before, head ? headKept : 0, head ? headEnd : firstStart, tail ? tailStart : lastEnd,
                                after, tail ? tailFrom : 0);
            lastKept = firstKept;
        }
    } else {
        // The first line keeps its head and the last line its tail. Lines between them get runs
        // lazily.
        if (head) firstKept = rebuild(first, before, headKept, headEnd, lineEnd(first), nullptr, 0);
        if (tail) lastKept = rebuild(newLast, nullptr, 0, text.lineStart(newLast), tailStart, after, tailFrom);
    }

    // Layouts of kept pieces stay, under their new line and index.
    std::map<Key, Entry> kept;
    for (auto& [key, entry] : cache_) {
        const auto [line, index] = key;
        if (line < first) kept.emplace_hint(kept.end(), key, std::move(entry));
        else if (line > oldLast) kept.emplace_hint(kept.end(), Key{line + shift, index}, std::move(entry));
        else if (line == first && static_cast<std::size_t>(index) < firstKept.head) kept.emplace(key, std::move(entry));
        else if (line == oldLast && lastKept.tail && static_cast<std::size_t>(index) >= lastKept.tailFrom)
            kept.emplace(Key{newLast, index - static_cast<std::int64_t>(lastKept.tailFrom) + static_cast<std::int64_t>(lastKept.tailAt)},
                         std::move(entry));
    }
    cache_ = std::move(kept);

    // Rows of the edited lines: from their runs where they have one, found again when seen otherwise.
    if (!lineRows_.empty()) {
        std::int64_t removedRows = 0;
        for (std::int64_t line = first; line <= oldLast; ++line) removedRows += lineRows_.value(static_cast<std::size_t>(line - 1));
        extraTotal_ -= removedRows - (oldLast - first + 1);
        if (shift == 0) {
            for (std::int64_t line = first; line <= oldLast; ++line) lineRows_.set(static_cast<std::size_t>(line - 1), 1);
        } else {
            lineRows_.splice(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(oldLast - first + 1),
                             std::vector<std::int64_t>(static_cast<std::size_t>(newLast - first + 1), 1));
        }
    }
    // Only the edited lines that have runs get row counts now. The others are recounted when
    // measureLine sees them.
    if (wraps())
        for (const std::int64_t line : {first, newLast})
            if (auto found = runs_.find(line); found != runs_.end()) setExtra(line, found->second.rows.total() - 1);
}

// Everything derived from the font, the wrap width or the text is dropped. Runs and layouts are
// rebuilt lazily.
void TextViewLayout::clear() {
    cache_.clear();
    runs_.clear();
    lineRows_ = {};
    extraTotal_ = 0;
    widest_ = 0;
}
// Collects the formats of the line's cached pieces in index order. Each piece's starts stay
// relative to that piece, not to the line.
QList<QTextLayout::FormatRange> TextViewLayout::cachedFormats(std::int64_t line) const {
    QList<QTextLayout::FormatRange> formats;
    for (auto it = cache_.lower_bound({line, 0}); it != cache_.end() && it->first.first == line; ++it)
        formats += it->second.layout->formats();
    return formats;
}

} // namespace quorvel

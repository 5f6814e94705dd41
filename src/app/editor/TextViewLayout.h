// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lays out the editing view's text one logical line at a time, only where the view asks, and keeps
// the vertical geometry as rows of equal height. A line not yet laid out counts as one row; once
// laid out its true count is remembered as an extra over that, so the whole text never has to be
// measured and the scroll position stays steady; the rows before a line and the line at a row are
// found in O(log n) however many lines were laid out. A line longer than `pieceUnits` is laid out
// in pieces split at grapheme boundaries, so a line of megabytes costs only the pieces on screen:
// wrapped, each piece wraps on its own; unwrapped, the pieces sit side by side in one row, those
// not laid out yet counted at the font's average width. An edit moves the pieces after it along
// and cuts again only the pieces it touched, so typing in such a line costs what it changed.

#include "app/editor/PrefixSums.h"
#include "core/TextRange.h"
#include "core/TextStorage.h"

#include <QFont>
#include <QString>
#include <QTextLayout>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace quorvel {

class TextViewLayout {
public:
    static constexpr std::int64_t pieceUnits = 4096;

    // A stretch of one logical line laid out on its own; `start` is an offset in the text.
    struct Piece {
        std::int64_t line = 1;
        std::int64_t index = 0;
        std::int64_t start = 0;
        std::int64_t length = 0;
        std::int64_t end() const { return start + length; }
    };

    // Display-only formats (colours, input-method underline) for a stretch of the text, with
    // starts relative to `start`.
    using Formats = std::function<QList<QTextLayout::FormatRange>(std::int64_t start, std::int64_t length)>;

    explicit TextViewLayout(const TextStorage& storage);

    void setFont(const QFont& font);
    const QFont& font() const { return font_; }
    // The width lines wrap at; zero or less for no wrapping.
    void setWrapWidth(int width);
    int wrapWidth() const { return wrapWidth_; }
    bool wraps() const { return wrapWidth_ > 0; }
    void setFormats(Formats formats) { formats_ = std::move(formats); }
    int rowHeight() const { return rowHeight_; }

    // The input method's pending text, shown before `offset` but not part of the text.
    void setPreedit(std::int64_t offset, const QString& text, int cursor);
    const QString& preeditText() const { return preedit_; }
    std::int64_t preeditOffset() const { return preeditOffset_; }
    int preeditCursor() const { return preeditCursor_; }

    std::int64_t lineLength(std::int64_t line) const;
    std::int64_t pieceCount(std::int64_t line) const;
    Piece piece(std::int64_t line, std::int64_t index) const;
    // The piece holding `offset`; an offset on a piece border belongs to the later piece.
    Piece pieceAt(std::int64_t offset) const;

    // The laid-out piece, from the cache when it is there. The reference stays valid until more
    // than a screenful of other pieces has been asked for.
    QTextLayout& layout(const Piece& piece);
    // Rows of a piece: its lines when laid out, an estimate otherwise.
    std::int64_t pieceRows(const Piece& piece) const;
    // Unwrapped: a piece's width, and where it starts in its row (the widths of those before it).
    double pieceWidth(const Piece& piece) const;
    double pieceX(const Piece& piece) const;
    // Unwrapped: the piece of `line` under `x`, and its own x.
    std::pair<Piece, double> pieceAtX(std::int64_t line, double x) const;

    // The rows of `line`, measured now (an estimate for pieces not laid out), and remembered.
    std::int64_t measureLine(std::int64_t line);
    // The first row of `line` by what is known so far.
    std::int64_t rowOfLine(std::int64_t line) const;
    // The line at `row` and the row inside it.
    std::pair<std::int64_t, std::int64_t> lineAtRow(std::int64_t row) const;
    std::int64_t totalRows() const;
    // The piece and its line (QTextLine index) at a row of `line`; rows past the end give the last.
    std::pair<Piece, int> rowInLine(std::int64_t line, std::int64_t row);
    // The row inside its line of `offset`, and the QTextLine of its piece.
    std::int64_t rowInLineOf(std::int64_t offset);

    // The widest laid-out line so far, for sideways scrolling.
    int widest() const { return widest_; }

    // After an edit that replaced `removed` (lines first..oldLast) by `insertedLength` units, now
    // lines first..newLast.
    void textChanged(TextRange removed, std::int64_t insertedLength, std::int64_t first, std::int64_t oldLast,
                     std::int64_t newLast);
    // Drops every layout and measure (new text, font or wrap width).
    void clear();
    // The colours changed: pieces get theirs again before they are next drawn.
    void formatsChanged() { ++formatsGeneration_; }
    // Formats of a cached piece, for tests; empty when the line is not laid out.
    QList<QTextLayout::FormatRange> cachedFormats(std::int64_t line) const;

private:
    struct Entry {
        std::unique_ptr<QTextLayout> layout;
        std::uint64_t used = 0;
        std::uint64_t formatsGeneration = 0;
    };
    using Key = std::pair<std::int64_t, std::int64_t>; // line, piece

    // The pieces of a long line: their lengths, and their widths (unwrapped) and rows (wrapped) as
    // laid out or estimated, each with running sums.
    struct Run {
        PrefixSums<std::int64_t> lengths;
        PrefixSums<double> widths;
        PrefixSums<std::int64_t> rows;
        std::size_t size() const { return lengths.size(); }
    };
    // The run of `line`, cut when first asked for; null for a line short enough to be one piece.
    const Run* run(std::int64_t line) const;
    // Lengths of pieces for [from, to), cut at grapheme boundaries near every `pieceUnits` when
    // longer than `limit`.
    std::vector<std::int64_t> cut(std::int64_t from, std::int64_t to, std::int64_t limit) const;
    std::int64_t snapBack(std::int64_t at, std::int64_t from, std::int64_t to) const;
    // Appends pieces of these lengths to `run`, their sizes estimated.
    void appendEstimated(Run& run, const std::vector<std::int64_t>& lengths) const;
    double estimatedWidth(std::int64_t length) const { return static_cast<double>(length) * averageWidth_; }
    std::int64_t estimatedRows(std::int64_t length) const;
    void noteLaidOut(const Piece& piece, const QTextLayout& layout);
    std::int64_t lineEnd(std::int64_t line) const;
    void build(QTextLayout& layout, const Piece& piece);
    QList<QTextLayout::FormatRange> formatsOf(const Piece& piece) const;
    void evict();
    void setExtra(std::int64_t line, std::int64_t extra);

    const TextStorage& storage_;
    QFont font_;
    int rowHeight_ = 1;
    double averageWidth_ = 1;
    int wrapWidth_ = 0;
    Formats formats_;
    QString preedit_;
    std::int64_t preeditOffset_ = -1;
    int preeditCursor_ = 0;
    std::map<Key, Entry> cache_;
    std::uint64_t clock_ = 0;
    std::uint64_t formatsGeneration_ = 1;
    mutable std::map<std::int64_t, Run> runs_;
    // Rows of each line (index line - 1), once any line has more than one; empty before.
    PrefixSums<std::int64_t> lineRows_;
    std::int64_t extraTotal_ = 0;
    int widest_ = 0;
};

} // namespace quorvel

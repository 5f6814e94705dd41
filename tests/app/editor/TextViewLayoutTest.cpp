// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/TextViewLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

// Lengths in these tests are multiples of the layout's piece size, so the edits cross piece
// borders whatever that size is.
constexpr std::int64_t piece = TextViewLayout::pieceUnits;

// The text and its layout, edited together the way the view edits them.
struct Laid {
    // storage is declared before layout, so it is constructed first and already exists when layout
    // is built over it.
    explicit Laid(std::u16string text) : storage(TextSnapshot(text)), layout(storage) {}

    void replace(TextRange range, const std::u16string& with) {
        // The old first and last lines must be read from the snapshot before the edit, because the
        // new text numbers its lines differently.
        const TextSnapshot before = storage.snapshot();
        const std::int64_t first = before.line(range.location);
        const std::int64_t oldLast = before.line(range.end());
        storage.replace(range, with);
        const std::int64_t newLast = storage.snapshot().line(range.location + static_cast<std::int64_t>(with.size()));
        layout.textChanged(range, static_cast<std::int64_t>(with.size()), first, oldLast, newLast);
    }

    // Every line's pieces cover it end to end without gaps, none empty in a non-empty line and
    // none much longer than a piece; each offset is found in the piece that holds it.
    void expectWholePieces() {
        const TextSnapshot& text = storage.snapshot();
        for (std::int64_t line = 1; line <= text.lineCount(); ++line) {
            SCOPED_TRACE(testing::Message() << "line " << line);
            const std::int64_t start = text.lineStart(line);
            std::int64_t at = start;
            const std::int64_t count = layout.pieceCount(line);
            for (std::int64_t i = 0; i < count; ++i) {
                const TextViewLayout::Piece p = layout.piece(line, i);
                ASSERT_EQ(p.start, at) << "piece " << i;
                // An empty piece is allowed only as the single piece of an empty line.
                ASSERT_TRUE(p.length > 0 || count == 1) << "piece " << i;
                ASSERT_LE(p.length, 2 * piece + 1) << "piece " << i;
                // For an empty piece, pieceAt returns index 0, which is why the check expects 0
                // when the length is zero.
                EXPECT_EQ(layout.pieceAt(p.start).index, p.length > 0 ? i : 0);
                EXPECT_EQ(layout.pieceAt(p.end() - (p.length > 0 ? 1 : 0)).index, i);
                at = p.end();
            }
            // The pieces together must reach exactly the end of the line, so no text falls outside
            // them.
            ASSERT_EQ(at, start + layout.lineLength(line));
        }
    }

    TextStorage storage;
    TextViewLayout layout;
};

// Whole fragments are appended until the length is reached, so the result can be longer by up to
// one fragment. The fragments bring combining marks, surrogate pairs joined by a joiner,
// right-to-left letters and tabs to the piece borders.
std::u16string words(std::size_t length, std::mt19937& random) {
    static const std::u16string pieces[] = {u"lorem ", u"ipsum ", u"e\u0301 ", u"\U0001F468\u200D\U0001F469 ", u"\u05E9\u05DC ", u"\t"};
    std::u16string text;
    while (text.size() < length) text += pieces[random() % std::size(pieces)];
    return text;
}

} // namespace

TEST(TextViewLayout, EditsInLongLinesKeepTheirPiecesWholeAndAfterTheEditUnchanged) {
    // The fixed seed makes every run produce the same text and the same edits.
    std::mt19937 random(21);
    Laid laid(words(20 * piece, random) + u"\nshort\n" + words(5 * piece, random));
    laid.layout.setWrapWidth(300);
    laid.expectWholePieces();
    const std::int64_t before = laid.layout.pieceCount(1);
    // Typing in the middle of a line leaves the pieces before and after it where they were.
    const TextViewLayout::Piece farBefore = laid.layout.piece(1, 2);
    const TextViewLayout::Piece farAfter = laid.layout.piece(1, before - 3);
    // One character typed 100 units into piece 10 keeps the piece count: piece 2 stays where it
    // was, and the piece three from the end moves forward by exactly 1.
    laid.replace({laid.layout.piece(1, 10).start + 100, 0}, u"x");
    EXPECT_EQ(laid.layout.pieceCount(1), before);
    EXPECT_EQ(laid.layout.piece(1, 2).start, farBefore.start);
    EXPECT_EQ(laid.layout.piece(1, before - 3).start, farAfter.start + 1);

    struct Edit {
        const char* name;
        // A value of 500 means the middle of the text. A value of 0 means a random piece border
        // instead.
        std::int64_t from; // a fraction of the text in thousandths
        std::int64_t removed;
        std::u16string inserted;
    };
    const Edit edits[] = {
        {"typing", 500, 0, u"a"},
        {"a combining mark at a border", 0, 0, u"\u0301"},
        {"return", 300, 0, u"\n"},
        {"joining two lines", 0, 1, u""},
        {"deleting across pieces", 200, 3 * piece, u""},
        {"pasting a long text", 700, 0, words(9 * piece, random)},
        {"replacing across lines", 400, 6 * piece, u"two\nlines"},
        {"emptying a stretch", 100, 2 * piece, u""},
    };
    for (int round = 0; round < 40; ++round) {
        const Edit& edit = edits[random() % std::size(edits)];
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << edit.name);
        const std::int64_t length = laid.storage.snapshot().length();
        // For example, with a length of 10000, from 300 gives an offset of 3000. The max with 1
        // keeps the modulo from dividing by zero when the text is shorter than a piece.
        std::int64_t at = edit.from > 0 ? length * edit.from / 1000 : (random() % std::max<std::int64_t>(1, length / piece)) * piece;
        if (edit.name == std::string("joining two lines")) at = laid.storage.snapshot().lineStart(2) - 1;
        at = std::clamp<std::int64_t>(at, 0, length);
        // The removal is cut short at the end of the text, so the range never runs past it.
        laid.replace({at, std::min(edit.removed, length - at)}, edit.inserted);
        laid.expectWholePieces();
        // A fatal assertion inside expectWholePieces only returns from that helper, so the loop
        // checks for one and stops.
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(TextViewLayout, RowsAndLinesMapBothWaysAfterManyLinesWereMeasured) {
    std::mt19937 random(7);
    std::u16string text;
    for (int i = 0; i < 3000; ++i) text += words(random() % 200, random) + u"\n";
    Laid laid(text);
    laid.layout.setWrapWidth(200);
    // Rows of each line as measured, one where never measured (index line - 1).
    std::vector<std::int64_t> model(static_cast<std::size_t>(laid.storage.snapshot().lineCount()), 1);
    // Every first, second or third line is measured, which leaves gaps of unmeasured lines between
    // the measured ones.
    for (std::int64_t line = 1; line <= std::ssize(model); line += 1 + static_cast<std::int64_t>(random() % 3))
        model[static_cast<std::size_t>(line - 1)] = laid.layout.measureLine(line);
    // The wrap width must make at least one line take more than one row, or the mapping would be
    // trivial.
    ASSERT_GT(*std::max_element(model.begin(), model.end()), 1);
    // A typed line feed splits a line in the middle; the rows known of the others stay theirs.
    laid.replace({laid.storage.snapshot().lineStart(1500) + 3, 0}, u"\n");
    model[1499] = 1;
    model.insert(model.begin() + 1500, 1);
    model[1499] = laid.layout.measureLine(1500);

    std::int64_t row = 0;
    for (std::int64_t line = 1; line <= std::ssize(model); ++line) {
        // Each line must start at the sum of the rows of all lines before it, and each of its rows
        // must map back to it with the right offset inside the line.
        ASSERT_EQ(laid.layout.rowOfLine(line), row) << line;
        const std::int64_t rows = model[static_cast<std::size_t>(line - 1)];
        for (std::int64_t inLine = 0; inLine < rows; ++inLine)
            ASSERT_EQ(laid.layout.lineAtRow(row + inLine), std::make_pair(line, inLine)) << line;
        row += rows;
    }
    EXPECT_EQ(laid.layout.totalRows(), row);
}

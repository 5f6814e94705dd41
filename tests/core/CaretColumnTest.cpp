// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CaretColumn.h"
#include "core/Graphemes.h"

#include <gtest/gtest.h>

#include <random>

using quorvel::CaretColumn;
using quorvel::TextSnapshot;

namespace {

std::int64_t expected(const std::u16string& text, std::int64_t lineStart, std::int64_t offset) {
    return quorvel::graphemeClusterCount(std::u16string_view(text).substr(lineStart, offset - lineStart));
}

} // namespace

// Carets walking along long lines, with edits before, at and behind them, against a count from
// the line's start each time. The pieces put clusters (combining marks, joined emoji, flags) right
// after ASCII runs, where a kept point next to them would miscount if chosen carelessly.
TEST(CaretColumn, MatchesACountFromTheLineStartThroughMovesAndEdits) {
    const std::u16string pieces[] = {u"abc ", u"e\u0301", u"\U0001F469\u200D\U0001F4BB", u"\U0001F1E9\U0001F1EA",
                                     u"\u0301", u"{\"k\": 1}", u"\n", u"\u4E2D\u6587", u"xy"};
    std::mt19937 random(7);
    std::u16string text;
    for (int i = 0; i < 6000; ++i) text += pieces[random() % std::size(pieces)];
    TextSnapshot snapshot(text);
    CaretColumn column;
    std::int64_t caret = 0;
    for (int step = 0; step < 3000; ++step) {
        const auto length = static_cast<std::int64_t>(text.size());
        switch (random() % 6) {
        case 0: caret = static_cast<std::int64_t>(random() % (length + 1)); break; // a jump
        case 1: case 2: caret = std::min(length, caret + static_cast<std::int64_t>(random() % 40)); break;
        case 3: caret = std::max<std::int64_t>(0, caret - static_cast<std::int64_t>(random() % 40)); break;
        default: { // an edit near the caret, which then follows it
            const std::int64_t at = std::clamp<std::int64_t>(caret - static_cast<std::int64_t>(random() % 300), 0, length);
            const std::int64_t removed = std::min<std::int64_t>(random() % 3, length - at);
            const std::u16string& inserted = pieces[random() % std::size(pieces)];
            text.replace(at, removed, inserted);
            snapshot = snapshot.replacing({at, removed}, inserted);
            column.edited(at);
            if (caret >= at) caret = std::max(at + static_cast<std::int64_t>(inserted.size()), caret - removed + static_cast<std::int64_t>(inserted.size()));
            caret = std::min<std::int64_t>(caret, text.size());
        }
        }
        const std::int64_t lineStart = snapshot.lineStart(snapshot.line(caret));
        ASSERT_EQ(column.column(snapshot, lineStart, caret), expected(text, lineStart, caret)) << "step " << step;
    }
}

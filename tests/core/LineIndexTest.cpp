// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/LineIndex.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

using quorvel::LineIndex;
using quorvel::TextRange;
using Starts = std::vector<std::int64_t>;

// starts() lists the UTF-16 offset where each line begins. It always begins with 0. A final LF
// adds a start equal to the text's size, which opens an empty last line.
TEST(LineIndex, StartsFollowOnlyLineFeeds) {
    struct Case { std::u16string text; Starts starts; };
    const Case cases[] = {
        {u"", {0}},
        {u"a\nb", {0, 2}},
        {u"a\n", {0, 2}},
        {u"\n\n", {0, 1, 2}},
        {u"\U0001F600\nx", {0, 3}},                 // an astral character counts two units
        {u"a\rb\u0085c\u2028d\u2029e", {0}},        // only LF ends a line
    };
    for (const auto& c : cases) EXPECT_EQ(LineIndex(c.text).starts(), c.starts);
}

TEST(LineIndex, LineAtOffset) {
    const LineIndex empty(u"");
    EXPECT_EQ(empty.line(0), 1);
    EXPECT_EQ(empty.line(5), 1);

    const LineIndex index(u"ab\ncd\n"); // starts 0, 3, 6
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {-4, 1}, {0, 1}, {2, 1}, {3, 2}, {5, 2}, {6, 3}, {7, 3}, {1000, 3},
    };
    for (auto [offset, line] : cases) EXPECT_EQ(index.line(offset), line) << "offset " << offset;
    EXPECT_EQ(LineIndex(u"a\n").line(2), 2);
    EXPECT_EQ(LineIndex(u"a\nb").line(2), 2);
}

namespace {

// Replaces range in text with replacement and reports the edit the way the text storage does.
void edit(std::u16string& text, LineIndex& index, TextRange range, const std::u16string& replacement) {
    // update is given the text after the edit, the inserted stretch in new offsets and delta = new
    // length − old length. For example, deleting {4, 6} gives range {4, 0} and delta −6.
    text.replace(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length), replacement);
    const auto delta = static_cast<std::int64_t>(replacement.size()) - range.length;
    index.update(text, TextRange{range.location, static_cast<std::int64_t>(replacement.size())}, delta);
}

} // namespace

TEST(LineIndex, UpdateHandlesTypicalEdits) {
    std::u16string text = u"0123\n5678\nabcd";
    LineIndex index(text);
    ASSERT_EQ(index.starts(), (Starts{0, 5, 10}));

    edit(text, index, {12, 0}, u"x"); // typing in the last line changes nothing
    EXPECT_EQ(index.starts(), (Starts{0, 5, 10}));
    edit(text, index, {1, 0}, u"y"); // typing in an earlier line shifts every later start
    EXPECT_EQ(index.starts(), (Starts{0, 6, 11}));
    edit(text, index, {6, 0}, u"x\ny"); // pasting a line break inserts one start behind it
    EXPECT_EQ(index.starts(), (Starts{0, 6, 8, 14}));
    edit(text, index, {4, 6}, u""); // deleting a stretch with two LFs removes exactly those
    EXPECT_EQ(index.starts(), (Starts{0, 8}));
    // After the steps above, the updated index must equal one built fresh from the final text.
    EXPECT_EQ(index.starts(), LineIndex(text).starts());
}

// Two of three edits sit at the very start or end, and half delete nothing, so pure insertions are
// frequent. Pieces include CR LF, double LFs and astral characters, and one round in four starts
// from empty text.
TEST(LineIndex, UpdateMatchesRebuildAfterRandomEdits) {
    std::mt19937 random(20240611);
    const std::u16string pieces[] = {u"", u"a", u"\n", u"bc", u"\n\n", u"x\ny", u"\U0001F600", u"\u00e9\n", u"\r\n"};
    for (int round = 0; round < 200; ++round) {
        std::u16string text = random() % 4 == 0 ? u"" : u"one\ntwo\n\nthree";
        LineIndex index(text);
        for (int step = 0; step < 30; ++step) {
            const auto size = static_cast<std::int64_t>(text.size());
            std::int64_t location = 0;
            switch (random() % 3) {
            case 0: location = 0; break;
            case 1: location = size; break;
            default: location = static_cast<std::int64_t>(random() % (size + 1));
            }
            // The length is drawn from 0 to size − location, so every range stays inside the
            // current text.
            const auto length = static_cast<std::int64_t>(random() % (size - location + 1));
            std::u16string replacement;
            for (auto n = random() % 3; n > 0; --n) replacement += pieces[random() % std::size(pieces)];
            edit(text, index, {location, random() % 2 ? length : 0}, replacement);
            ASSERT_EQ(index.starts(), LineIndex(text).starts()) << "round " << round << " step " << step;
        }
    }
}

// Each case gives update an index built from "zz" (starts {0}) together with a range or delta that
// cannot match the text "a\nb\nc". Cases include a negative location, an end past 5, huge values
// whose sum would overflow, and the smallest delta. The result must be a full rebuild, {0, 2, 4}.
TEST(LineIndex, UpdateWithArgumentsThatDoNotFitRebuildsInsteadOfReadingOutOfRange) {
    const std::u16string text = u"a\nb\nc";
    constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    const TextRange bad[] = {{-1, 2}, {4, 9}, {2, 1}, {1, huge}, {huge, 1}, {2, 1}};
    const std::int64_t deltas[] = {0, 0, 40, 3, 3, std::numeric_limits<std::int64_t>::min()};
    for (std::size_t i = 0; i < std::size(bad); ++i) {
        LineIndex index(u"zz");
        index.update(text, bad[i], deltas[i]);
        EXPECT_EQ(index.starts(), (Starts{0, 2, 4}));
    }
}

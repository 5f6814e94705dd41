// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TextPager.h"

#include "core/Graphemes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using quorvel::TextPager;

namespace {

struct Page {
    std::u16string text;
    std::int64_t characters = 0;
    bool more = false;
    friend bool operator==(const Page&, const Page&) = default;
};

// The page of `text` handed to the pager in pieces of `piece` units.
Page pageOf(std::u16string_view text, std::int64_t offset, std::int64_t limit, std::size_t bytes, std::size_t piece) {
    TextPager pager(offset, limit, bytes);
    for (std::size_t at = 0; at < text.size(); at += piece) pager.feed(text.substr(at, piece));
    pager.finish();
    return {pager.page(), pager.characters(), pager.more()};
}

std::u16string repeated(std::u16string_view unit, std::size_t times) {
    std::u16string text;
    for (std::size_t i = 0; i < times; ++i) text += unit;
    return text;
}

// Text of every kind a page meets: ASCII, combining marks, emoji sequences, flags, CJK and
// supplementary letters, and one cluster far longer than a character may be.
std::u16string mixedText(int rounds) {
    std::u16string text;
    for (int round = 0; round < rounds; ++round) {
        text += u"plain words, ";
        text += u"e\u0301 a\u0308\u0323 ";
        text += u"\U0001F469\u200D\U0001F469\u200D\U0001F467 \U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7 ";
        text += u"\u65E5\u672C\U00020BB7\n";
        if (round == rounds / 2) text += u"x" + repeated(u"\u0301", 3000) + u"y";
    }
    return text;
}

} // namespace

TEST(TextPager, PagesCoverTheTextAlikeHoweverItArrives) {
    // Every page is searched for from the start, so short pages get a shorter text.
    const std::pair<std::int64_t, int> cases[] = {{1, 6}, {7, 40}, {1000, 400}};
    for (const auto& [limit, rounds] : cases) {
        const std::u16string text = mixedText(rounds);
        std::u16string joined;
        std::int64_t offset = 0;
        for (;;) {
            const Page whole = pageOf(text, offset, limit, 4 * static_cast<std::size_t>(limit), text.size());
            for (const std::size_t piece : {std::size_t{1}, std::size_t{33}, std::size_t{4096}, std::size_t{70000}})
                ASSERT_EQ(pageOf(text, offset, limit, 4 * static_cast<std::size_t>(limit), piece), whole)
                    << "limit " << limit << " offset " << offset << " pieces " << piece;
            joined += whole.text;
            ASSERT_GT(whole.characters, 0);
            ASSERT_LE(whole.characters, limit);
            offset += whole.characters;
            if (!whole.more) break;
        }
        EXPECT_EQ(joined, text) << limit;
    }
}

TEST(TextPager, CountsGraphemeClustersAndBoundsAPageInBytes) {
    // Ordinary text: a character is a grapheme cluster.
    const std::u16string ordinary = u"e\u0301x\U0001F1E9\U0001F1EA\u65E5";
    EXPECT_EQ(pageOf(ordinary, 0, 1, 4, 100), (Page{u"e\u0301", 1, true}));
    EXPECT_EQ(pageOf(ordinary, 2, 100, 400, 100), (Page{u"\U0001F1E9\U0001F1EA\u65E5", 2, false}));
    EXPECT_EQ(pageOf(ordinary, 0, 100, 400, 2).characters, quorvel::graphemeClusterCount(ordinary));
    // Past the end: an empty last page.
    EXPECT_EQ(pageOf(ordinary, std::numeric_limits<std::int64_t>::max(), 5, 20, 3), (Page{u"", 0, false}));

    // One cluster of 150,000 combining marks: a page of one character stays small.
    const std::u16string marks = u"a" + repeated(u"\u0300", 150000) + u"b";
    const Page first = pageOf(marks, 0, 1, 4, 8192);
    EXPECT_EQ(first.characters, 1);
    EXPECT_TRUE(first.more);
    EXPECT_EQ(first.text.size(), TextPager::longestCharacter);
    // Bytes bound a page before its character count does.
    const Page flags = pageOf(repeated(u"\U0001F1E9\U0001F1EA", 10), 0, 5, 20, 7);
    EXPECT_EQ(flags.characters, 2);
    EXPECT_TRUE(flags.more);
}

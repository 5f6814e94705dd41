// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Graphemes.h"

#include <gtest/gtest.h>

TEST(Graphemes, CountsUserPerceivedCharacters) {
    const std::pair<std::u16string, std::int64_t> cases[] = {
        {u"", 0},
        {u"abc", 3},
        {u"e\u0301", 1},                                 // combining accent joins its base
        {u"\u0301", 1},                                  // a lone combining mark still counts
        {u"\U0001F600x", 2},                             // astral character, two code units
        {u"\U0001F469\u200D\U0001F4BB", 1},              // joined emoji sequence
        {u"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 2}, // two flags
        {u"\t\n", 2},
    };
    for (const auto& [text, count] : cases) EXPECT_EQ(quorvel::graphemeClusterCount(text), count);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Cleanup.h"

#include "ChunkedText.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_set>

using quorvel::Cleanup;
using quorvel::CleanupEdit;
using quorvel::TextRange;

namespace {

// With an empty selection at offset 0, every cleanup acts on the whole text. The helper checks
// that the edit's range covers offsets 0 to the text's size and returns only the replacement. The
// Cleanup is taken by value, like the values in allCleanups().
std::u16string wholeText(Cleanup c, const std::u16string& text) {
    const CleanupEdit e = c.edit(text, TextRange{0, 0});
    EXPECT_EQ(e.range, (TextRange{0, static_cast<std::int64_t>(text.size())}));
    return e.replacement;
}

} // namespace

// Pins the order of allCleanups() to the table's order and checks that rawValue and
// cleanupFromRawValue round-trip each of the four.
TEST(Cleanup, RawValuesAndCases) {
    const std::pair<Cleanup, std::string_view> expected[] = {
        {Cleanup::trim, "Trim Trailing Whitespace"}, {Cleanup::uppercase, "Make Uppercase"},
        {Cleanup::lowercase, "Make Lowercase"}, {Cleanup::sort, "Sort Lines"},
    };
    ASSERT_EQ(quorvel::allCleanups().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(quorvel::allCleanups()[i], expected[i].first);
        EXPECT_EQ(expected[i].first.rawValue(), expected[i].second);
        EXPECT_EQ(quorvel::cleanupFromRawValue(expected[i].second), expected[i].first);
    }
    // Matching of raw values is exact: an empty string, the wrong case, a bare prefix or a
    // trailing space each give no Cleanup.
    for (std::string_view other : {"", "trim", "sort lines", "Sort Lines "}) EXPECT_FALSE(quorvel::cleanupFromRawValue(other));
    // Building an unordered_set needs Cleanup to be hashable. A size of 4 shows that no two of the
    // listed cleanups compare equal.
    const std::unordered_set<Cleanup> set(quorvel::allCleanups().begin(), quorvel::allCleanups().end());
    EXPECT_EQ(set.size(), 4u);
}

TEST(Cleanup, WholeTextResults) {
    struct Case { Cleanup cleanup; std::u16string text, expected; };
    // Worked examples. Trim drops the space and tab before each LF and at the very end, so "a
    // \t\nb  " becomes "a\nb". Uppercase may lengthen the text: ß becomes "SS". Lowercase turns
    // U+0130 into "i" plus U+0307 and ends the word with final sigma ς. Sort adds an LF between
    // lines when the last line has none.
    const Case cases[] = {
        {Cleanup::trim, u"a \t\nb  ", u"a\nb"},
        {Cleanup::trim, u"a\u00a0\n \t \n\t", u"a\u00a0\n\n"},            // other spaces and blank lines stay
        {Cleanup::trim, u"a \tb\t\n", u"a \tb\n"},                       // inner runs stay as they were
        {Cleanup::uppercase, u"stra\u00dfe \u01c6 \U00010428", u"STRASSE \u01c4 \U00010400"},
        {Cleanup::uppercase, u"i", u"I"},                                 // no Turkish dotted capital
        {Cleanup::lowercase, u"\u0130STANBUL \u039f\u0394\u039f\u03a3", u"i\u0307stanbul \u03bf\u03b4\u03bf\u03c2"},
        {Cleanup::sort, u"b\na\n", u"a\nb\n"},
        {Cleanup::sort, u"b\na", u"a\nb"},
        {Cleanup::sort, u"b\n\na\n", u"\na\nb\n"},
        {Cleanup::sort, u"a\nB\n", u"B\na\n"},                            // no case folding
        {Cleanup::sort, u"\U0001F600\n\uFF21\n", u"\uFF21\n\U0001F600\n"}, // code point order, not UTF-16 units
        {Cleanup::sort, u"\n\n", u"\n\n"},
    };
    // rawValue is streamed only so that a failure names the cleanup.
    for (const auto& c : cases) {
        EXPECT_EQ(wholeText(c.cleanup, c.text), c.expected) << c.cleanup.rawValue();
    }
}

// With equal sort keys, input order decides. Both runs give the two spellings of é in the order
// they came, so the sort is stable and compares NFC forms rather than raw units.
TEST(Cleanup, SortComparesCanonicalFormsAndIsStable) {
    const std::u16string decomposed = u"e\u0301", precomposed = u"\u00e9";
    // Equal after normalisation, so the two spellings keep their order; both sort before "\u00ff".
    EXPECT_EQ(wholeText(Cleanup::sort, u"\u00ff\n" + decomposed + u"\n" + precomposed),
              decomposed + u"\n" + precomposed + u"\n\u00ff");
    EXPECT_EQ(wholeText(Cleanup::sort, u"\u00ff\n" + precomposed + u"\n" + decomposed),
              precomposed + u"\n" + decomposed + u"\n\u00ff");
    // Decomposed, "e" + U+0301 would sort before "f"; its canonical form U+00E9 sorts after.
    EXPECT_EQ(wholeText(Cleanup::sort, decomposed + u"\nf"), u"f\n" + decomposed);
}

// Offsets here: "zz \n" is 0–3, "yy \n" 4–7, "xx \n" 8–11, "ww \n" 12–15 and "vv " 16–18.
TEST(Cleanup, SelectionTakesWholeLinesForTrimAndSort) {
    const std::u16string text = u"zz \nyy \nxx \nww \nvv ";
    // From the middle of line 2 to the middle of line 4.
    const TextRange selection{5, 8};
    // The selection runs over offsets 5 to 12. It grows to offsets 4 to 15: from the start of "yy"
    // through the LF after "ww". Sort and trim replace that whole stretch.
    const TextRange lines{4, 12};
    EXPECT_EQ(Cleanup(Cleanup::sort).edit(text, selection), (CleanupEdit{lines, u"ww \nxx \nyy \n"}));
    EXPECT_EQ(Cleanup(Cleanup::trim).edit(text, selection), (CleanupEdit{lines, u"yy\nxx\nww\n"}));
    // Uppercase keeps the exact selection: text[5..13) is "y \nxx \nw", which becomes "Y \nXX
    // \nW".
    EXPECT_EQ(Cleanup(Cleanup::uppercase).edit(text, selection), (CleanupEdit{selection, u"Y \nXX \nW"}));
    // A selection that ends just behind an LF does not pull in the next line.
    EXPECT_EQ(Cleanup(Cleanup::sort).edit(text, TextRange{4, 4}).range, (TextRange{4, 4}));
    // The last line has no LF to take along.
    EXPECT_EQ(Cleanup(Cleanup::trim).edit(text, TextRange{17, 1}), (CleanupEdit{{16, 3}, u"vv"}));
}

// A negative location, an end past the text, a location past the text and a negative length must
// each leave a range inside 0 to 3.
TEST(Cleanup, SelectionOutsideTheTextIsClipped) {
    const std::u16string text = u"b\na";
    const TextRange bad[] = {{-5, 2}, {2, 100}, {50, 3}, {1, -4}};
    for (Cleanup c : quorvel::allCleanups()) {
        for (TextRange r : bad) {
            const CleanupEdit e = c.edit(text, r);
            EXPECT_GE(e.range.location, 0);
            EXPECT_LE(e.range.end(), 3);
        }
    }
}

// Texts with lone high or low surrogates, NULs and a combining mark with no base are each run with
// every selection from each offset to the end. Sort and trim must put out as many LFs as the
// replaced range held, so neither adds or drops a line.
TEST(Cleanup, AnyTextWorks) {
    const std::u16string texts[] = {
        u"", u"\n", u"\n\n\n", u"\u0301", u"\u0301\n\u0301a", u"\U0001F600 \n", std::u16string(1, u'\xD800') + u"\nx",
        std::u16string(1, u'\xDC00') + u"\n\xDBFF", std::u16string(2, u'\0'),
    };
    for (Cleanup c : quorvel::allCleanups()) {
        for (const auto& text : texts) {
            for (std::int64_t location = 0; location <= static_cast<std::int64_t>(text.size()); ++location) {
                const CleanupEdit e = c.edit(text, TextRange{location, static_cast<std::int64_t>(text.size()) - location});
                EXPECT_LE(e.range.end(), static_cast<std::int64_t>(text.size()));
                if (c == Cleanup::sort || c == Cleanup::trim) {
                    EXPECT_EQ(std::count(e.replacement.begin(), e.replacement.end(), u'\n'),
                              std::count(text.begin() + e.range.location, text.begin() + e.range.end(), u'\n'));
                }
            }
        }
    }
}

// Over a snapshot a command reads only its stretch, and gives the edit it gives over the string.
TEST(Cleanup, ASnapshotGivesTheEditOfTheWholeString) {
    // The text holds trailing spaces and tabs, an empty line and a last line with no LF. Chunks of
    // 1 to 4 units put borders inside lines and next to the LFs.
    const std::u16string text = u"b line  \nA x\t\n\nc end  ";
    // Besides in-range selections, {19, 40} runs past the end and {-3, 5} starts before 0. The
    // snapshot overload must clip them just as the string overload does.
    const TextRange selections[] = {{0, 0}, {3, 0}, {2, 1}, {9, 1}, {8, 1}, {4, 10}, {11, 9}, {0, 22}, {19, 40}, {-3, 5}};
    std::mt19937 random(3);
    const quorvel::TextSnapshot snapshot = quorvel::test::cutUp(text, random, 4);
    for (const Cleanup cleanup : quorvel::allCleanups())
        for (const TextRange selection : selections)
            EXPECT_EQ(cleanup.edit(snapshot, selection), cleanup.edit(text, selection))
                << cleanup.rawValue() << " " << selection.location << "+" << selection.length;
}

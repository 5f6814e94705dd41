// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SearchQuery.h"

#include "ChunkedText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <vector>
#include <string>

using quorvel::ReplaceAllResult;
using quorvel::SearchMatch;
using quorvel::SearchQuery;
using quorvel::SearchQueryError;
using quorvel::TextRange;
using quorvel::TextSnapshot;
using quorvel::test::cutUp;

namespace {

// Builds a plain-text query. The aggregate's positions are pattern, then isRegex (false here, true
// in the regex helper), then matchCase and wholeWord, as the parameter names pass them.
SearchQuery literal(std::u16string pattern, bool matchCase = false, bool wholeWord = false) {
    return SearchQuery{std::move(pattern), false, matchCase, wholeWord};
}

// Whole word is always false for regular expressions, because that setting has no effect on them.
SearchQuery regex(std::u16string pattern, bool matchCase = false) {
    return SearchQuery{std::move(pattern), true, matchCase, false};
}

// Drops the group ranges so a test can compare only where each whole match lies and how long it
// is.
std::vector<TextRange> ranges(const std::vector<SearchMatch>& matches) {
    std::vector<TextRange> out;
    for (const auto& m : matches) out.push_back(m.range);
    return out;
}

// Runs an operation that should throw and returns the reason it reports. If nothing is thrown,
// ADD_FAILURE marks the test as failed, and matchFailed is returned only because the function must
// return some value.
SearchQueryError::Reason failure(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const SearchQueryError& e) {
        return e.reason();
    }
    ADD_FAILURE() << "no SearchQueryError";
    return SearchQueryError::matchFailed;
}

} // namespace

TEST(SearchQuery, LiteralPatternsMatchOnlyThemselves) {
    const std::u16string meta = u"a.b*c?d+e[f]g(h)i{j}k^l$m|n\\o/p#q-r";
    // Every regex metacharacter in the pattern is searched as itself. The match starts after the
    // two-unit "xx" prefix, at location 2, and its length is the whole pattern's length.
    EXPECT_EQ(ranges(literal(meta).matches(u"xx" + meta)), (std::vector<TextRange>{{2, static_cast<std::int64_t>(meta.size())}}));
    EXPECT_EQ(literal(u"a.b").count(u"axb"), 0);
    EXPECT_EQ(regex(u"a.b").count(u"axb"), 1);
    // source() exposes the expression the query builds. A whole-word literal is wrapped in a
    // negative look-behind and a negative look-ahead. Each rejects a letter, mark, number or
    // underscore next to the match, whatever the script.
    EXPECT_EQ(literal(u"cat", false, true).source(), u"(?<![\\p{L}\\p{M}\\p{N}_])cat(?![\\p{L}\\p{M}\\p{N}_])");
}

TEST(SearchQuery, WholeWordNeedsNonWordNeighbours) {
    // Each case pairs a text with the expected number of whole-word hits for "cat". Text edges,
    // punctuation and a non-letter supplementary character next to the word allow a hit. A
    // trailing s, an underscore, an ASCII digit, or a letter, mark or digit from another script
    // blocks it.
    struct Case { std::u16string text; std::int64_t count; };
    const Case cases[] = {
        {u"cat", 1}, {u"(cat)", 1}, {u"cat.", 1}, {u"cat cat", 2}, {u"\U0001F600cat", 1},
        {u"cats", 0}, {u"_cat", 0}, {u"cat9", 0}, {u"\u00e9cat", 0}, {u"cat\u0301", 0},
        {u"\U0001D400cat", 0}, {u"cat\u0663", 0}, {u"", 0},
    };
    for (const auto& c : cases) {
        // Each case runs with both case settings, so the boundary check cannot depend on case
        // folding.
        for (bool matchCase : {false, true}) {
            EXPECT_EQ(literal(u"cat", matchCase, true).count(c.text), c.count) << std::string(c.text.begin(), c.text.end());
        }
    }
    // Only the characters outside the match count, whatever the pattern starts or ends with.
    EXPECT_EQ(literal(u".x.", true, true).count(u"a.x.b"), 0);
    EXPECT_EQ(literal(u".x.", true, true).count(u" .x. "), 1);
    // The setting means nothing to a regular expression.
    EXPECT_EQ((SearchQuery{u"cat", true, false, true}).count(u"cats"), 1);
}

TEST(SearchQuery, AnchorsWorkOnEveryLineAndDotStopsAtLineBreaks) {
    // Anchors work per line. "^x" matches at 0 and at 2, after each line break, but not the x at
    // 5, which follows a 'y' on the same line.
    EXPECT_EQ(ranges(regex(u"^x").matches(u"x\nx\nyx")), (std::vector<TextRange>{{0, 1}, {2, 1}}));
    EXPECT_EQ(regex(u"x$").count(u"x\nx\nxy"), 2);
    // The dot stops at a line break, so "a.b" does not span "a\nb".
    EXPECT_EQ(regex(u"a.b").count(u"a\nb"), 0);
}

TEST(SearchQuery, CaseOption) {
    // The default query ignores case, so all three spellings match. With matchCase on, only the
    // exact spelling matches.
    EXPECT_EQ(literal(u"Cat").count(u"cat CAT Cat"), 3);
    EXPECT_EQ(literal(u"Cat", true).count(u"cat CAT Cat"), 1);
    // Folding also applies inside a character class and to the letters around it in a regular
    // expression.
    EXPECT_EQ(regex(u"c[a]T").count(u"cat CAT"), 2);
    EXPECT_EQ(regex(u"c[a]T", true).count(u"cat CAT"), 0);
    // Folding reaches past ASCII: the Kelvin sign and long s fold to k and s.
    EXPECT_EQ(literal(u"k").count(u"\u212A"), 1);
    EXPECT_EQ(literal(u"ask").count(u"A\u017F\u212A"), 1);
    // With matchCase on, folding is off beyond ASCII as well, so the Kelvin sign no longer equals
    // k.
    EXPECT_EQ(literal(u"k", true).count(u"\u212A"), 0);
}

TEST(SearchQuery, MatchesCarryGroupRanges) {
    // The groups vector holds one entry per capture group, starting with group 1. A group that
    // took no part reads as location -1 and length 0.
    const auto matches = regex(u"(a)|(b)").matches(u"ab");
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].groups, (std::vector<TextRange>{{0, 1}, {-1, 0}}));
    EXPECT_EQ(matches[1].groups, (std::vector<TextRange>{{-1, 0}, {1, 1}}));
    // group(0) gives the whole match, not groups[0]. For the second match, groups[0] is the
    // unmatched {-1,0}, while group(0) is {1,1}.
    EXPECT_EQ(matches[1].group(0), (TextRange{1, 1}));
    // Zero-length matches are reported too, at every position including the end.
    EXPECT_EQ(ranges(regex(u"x*").matches(u"ab")), (std::vector<TextRange>{{0, 0}, {1, 0}, {2, 0}}));
}

TEST(SearchQuery, ReplacementTemplates) {
    struct Case { std::u16string pattern, replacement, text, expected; };
    const Case cases[] = {
        {u"(\\w+)-", u"$1#", u"ab-", u"ab#"},
        {u"b", u"[$0]", u"abc", u"a[b]c"},
        {u"b", u"\\$0\\\\", u"abc", u"a$0\\c"},
        {u"(b)", u"$12", u"abc", u"ab2c"},              // digits beyond the group count stay text
        {u"(?<mid>b)", u"<${mid}>", u"abc", u"a<b>c"},
        {u"b", u"\\u0041\\U0001F600", u"abc", u"aA\U0001F600c"},
        {u"b", u"x\\", u"abc", u"axc"},                 // a trailing backslash escapes nothing
        {u"(x)?b", u"[$1]", u"abc", u"a[]c"},            // a group that took no part inserts nothing
        {u"\U0001F600", u"$0$0", u"a\U0001F600", u"a\U0001F600\U0001F600"},
    };
    for (const auto& c : cases) {
        // Case matching is on, so the \w and literal parts of each pattern match exactly as
        // written.
        const auto query = regex(c.pattern, true);
        const auto all = query.replacingAll(c.text, c.replacement);
        EXPECT_EQ(all.text, c.expected) << std::string(c.pattern.begin(), c.pattern.end());
        // Each case text has exactly one match, so the single-match splice below can reproduce
        // replacingAll.
        EXPECT_EQ(all.count, 1);
        const auto match = query.matches(c.text).at(0);
        const auto& m = match.range;
        // Splicing replacementText into the text by hand must give the same result as
        // replacingAll. The two ways of expanding a template must agree.
        EXPECT_EQ(c.text.substr(0, m.location) + query.replacementText(c.replacement, match, c.text) +
                      c.text.substr(m.end()),
                  c.expected);
    }
    // A literal search inserts its replacement verbatim.
    EXPECT_EQ(literal(u"ab-").replacingAll(u"ab-ab-", u"$1#\\").text, u"$1#\\$1#\\");
    // replacementText on a literal query also ignores template syntax.
    EXPECT_EQ(literal(u"ab-").replacementText(u"$1#", SearchMatch{{0, 3}, {}}, u"ab-"), u"$1#");
}

TEST(SearchQuery, TemplatesNamingMissingGroupsFailInsteadOfGuessing) {
    // These templates each throw invalidReplacement from both replacingAll and replacementText: a
    // lone "$", "$" before a non-digit, group 2 when only one exists, an unknown name, and empty
    // braces. Compare "$12" earlier, which reads as group 1 followed by the text "2". "$2" fails
    // because its first digit names no group.
    for (const std::u16string replacement : {u"$", u"$x", u"$2", u"${nope}", u"${}"}) {
        const auto query = regex(u"(b)");
        EXPECT_EQ(failure([&] { query.replacingAll(u"abc", replacement); }), SearchQueryError::invalidReplacement);
        const auto match = query.matches(u"abc").at(0);
        EXPECT_EQ(failure([&] { query.replacementText(replacement, match, u"abc"); }), SearchQueryError::invalidReplacement);
    }
}

TEST(SearchQuery, ReplacingAllCounts) {
    struct Case { SearchQuery query; std::u16string text, with, expected; std::int64_t count; };
    // An empty pattern, literal or regex, finds nothing and leaves the text alone. "aa" in "aaa"
    // matches once at 0 without overlap, giving "ba". "x*" in "ab" matches empty at 0, 1 and 2,
    // giving "-a-b-". In the folding case, one pattern character matches the two-letter "SS", so a
    // match can be longer than the pattern.
    const Case cases[] = {
        {literal(u""), u"abc", u"x", u"abc", 0},
        {regex(u""), u"abc", u"x", u"abc", 0},
        {literal(u"a"), u"aAa", u"", u"", 3},
        {literal(u"aa"), u"aaa", u"b", u"ba", 1},
        {regex(u"x*"), u"ab", u"-", u"-a-b-", 3},
        {literal(u"\u00df", false), u"SS \u00df \u1E9E", u"x", u"x x x", 3},
        {regex(u"\\n"), u"\n\n", u"", u"", 2},
    };
    for (const auto& c : cases) {
        const ReplaceAllResult result = c.query.replacingAll(c.text, c.with);
        EXPECT_EQ(result.text, c.expected);
        EXPECT_EQ(result.count, c.count);
        // count() must report the same number as replacingAll does.
        EXPECT_EQ(c.query.count(c.text), c.count);
    }
}

TEST(SearchQuery, EmptyPatternNeverFails) {
    // A default-built query has an empty pattern. It compiles no expression, and replacementText
    // returns even "$1" unchanged instead of throwing.
    const SearchQuery query;
    EXPECT_EQ(query.expression(), nullptr);
    EXPECT_TRUE(query.matches(u"abc").empty());
    EXPECT_EQ(query.count(u"abc"), 0);
    EXPECT_EQ(query.replacementText(u"$1", SearchMatch{}, u"abc"), u"$1");
}

TEST(SearchQuery, InvalidPatternFailsEveryOperation) {
    // Each malformed pattern makes every entry point throw invalidPattern, including expression()
    // itself.
    for (const std::u16string pattern : {u"(", u"[a-", u"a{2,1}", u"*", u"\\"}) {
        const auto query = regex(pattern);
        const std::u16string text = u"some (text";
        EXPECT_EQ(failure([&] { query.expression(); }), SearchQueryError::invalidPattern);
        EXPECT_EQ(failure([&] { query.matches(text); }), SearchQueryError::invalidPattern);
        EXPECT_EQ(failure([&] { query.count(text); }), SearchQueryError::invalidPattern);
        EXPECT_EQ(failure([&] { query.replacingAll(text, u"x"); }), SearchQueryError::invalidPattern);
        EXPECT_EQ(failure([&] { query.replacementText(u"x", SearchMatch{}, text); }), SearchQueryError::invalidPattern);
        // Even with an empty second argument, what() gives the fixed message for the reason.
        EXPECT_STREQ(SearchQueryError(SearchQueryError::invalidPattern, "").what(), "Invalid regular expression");
    }
}

TEST(SearchQuery, CatastrophicBacktrackingStopsWithAnError) {
    // The text is 40 a's and then a 'b', so "(a+)+$" can only fail. It fails after an explosive
    // number of ways to split the run, and this must be reported as timedOut rather than hang.
    const std::u16string text = std::u16string(40, u'a') + u"b";
    EXPECT_EQ(failure([&] { regex(u"(a+)+$").count(text); }), SearchQueryError::timedOut);
    EXPECT_EQ(failure([&] { regex(u"(a|aa)+$", true).replacingAll(text, u"x"); }), SearchQueryError::timedOut);
    // The budget is per start position: a long text full of cheap attempts is not a time-out.
    std::u16string longText;
    // Each of the 20000 copies holds a near miss, "AB_RESUMX", that fails quickly at every start
    // position. The large total work must not add up to a time-out, and only the appended
    // "AB_RESUME" counts.
    for (int i = 0; i < 20000; ++i) longText += u"AB_RESUMX aaaa ";
    EXPECT_EQ(regex(u"[A-Z]+_RESUME", true).count(longText + u"AB_RESUME"), 1);
}

TEST(SearchQuery, AnyTextWorks) {
    // Edge texts: empty, only line breaks, leading combining marks, surrogate pairs, a lone high
    // surrogate, a lone low surrogate before a letter, and NUL units.
    const std::u16string texts[] = {
        u"", u"\n", u"\n\n\n", u"\u0301", u"\u0301\u0301a", u"\U0001F600", u"\U0001F600\n\U0001F600",
        std::u16string(1, u'\xD800'), std::u16string(1, u'\xDC00') + u"a", std::u16string(3, u'\0'),
    };
    const SearchQuery queries[] = {
        literal(u"a"), literal(u"\U0001F600"), literal(u"\u0301", true), regex(u"^"), regex(u"$"),
        regex(u"."), regex(u"\\X"), literal(u"a", false, true), literal(std::u16string(1, u'\xD800')),
        regex(u"\\x{1F600}"),
    };
    for (const auto& text : texts) {
        for (const auto& query : queries) {
            const auto matches = query.matches(text);
            // engineMatches is the reference answer. matches() must equal it even when it takes
            // another route to the result.
            EXPECT_EQ(matches, query.engineMatches(text));
            EXPECT_EQ(query.count(text), static_cast<std::int64_t>(matches.size()));
            const auto replaced = query.replacingAll(text, u"<>");
            EXPECT_EQ(replaced.count, static_cast<std::int64_t>(matches.size()));
        }
    }
    // Two adjacent surrogate pairs give two hits, so a pair is matched whole and never split.
    EXPECT_EQ(literal(u"\U0001F600").count(u"a\U0001F600\U0001F600"), 2);
    // In the engine's dialect "^" does not match behind a final line break.
    EXPECT_EQ(regex(u"^$").count(u"\n\n"), 2);
}

// Every shortcut must give exactly the engine's answer. Texts and patterns are drawn from pieces
// chosen to trip a shortcut: characters whose case folding lands in ASCII, word characters outside
// ASCII, surrogate pairs and lone surrogates, combining marks and line breaks.
TEST(SearchQuery, ShortcutsAgreeWithTheEngine) {
    // The ASCII pieces include k, s, K and S, whose non-ASCII case variants appear among the other
    // pieces. This probes any shortcut that assumes folding stays inside ASCII.
    const std::u16string asciiPieces[] = {u"a", u"b", u"k", u"s", u"K", u"S", u"_", u"1", u" ", u"\n", u"ab", u"ss", u"st", u".", u"-"};
    const std::u16string otherPieces[] = {
        u"\u00e9", u"e\u0301", u"\u0301", u"\u212A", u"\u017F", u"\u00df", u"\u1E9E", u"\uFB01", u"\uFB06", u"\u0130",
        u"\U0001F600", u"\U0001D400", std::u16string(1, u'\xD83D'), std::u16string(1, u'\xDE00'), u"\u00c5", u"\u0663",
    };
    // The fixed seed replays the same 2000 rounds on every run, so a failing round number can be
    // reproduced.
    std::mt19937 random(7);
    auto piece = [&](bool asciiOnly) -> const std::u16string& {
        // When asciiOnly is false, about two draws in three still come from the ASCII pieces.
        if (asciiOnly || random() % 3 != 0) return asciiPieces[random() % std::size(asciiPieces)];
        return otherPieces[random() % std::size(otherPieces)];
    };
    for (int round = 0; round < 2000; ++round) {
        // Half of the texts are pure ASCII, where an ASCII-only path may apply.
        const bool asciiText = random() % 2 == 0;
        std::u16string text;
        for (auto n = random() % 40; n > 0; --n) text += piece(asciiText);
        SearchQuery query;
        // The pattern joins one to three pieces, and each piece is drawn ASCII-only or mixed by a
        // coin flip. isRegex keeps its default value.
        for (auto n = 1 + random() % 3; n > 0; --n) query.pattern += piece(random() % 2 == 0);
        query.matchCase = random() % 2 == 0;
        query.wholeWord = random() % 2 == 0;
        const auto expected = query.engineMatches(text);
        ASSERT_EQ(query.matches(text), expected) << "round " << round;
        ASSERT_EQ(query.count(text), static_cast<std::int64_t>(expected.size())) << "round " << round;
        // The expected splice inserts "$\" verbatim, as a literal query does with its replacement.
        const auto replaced = query.replacingAll(text, u"$\\");
        std::u16string spliced = text;
        // Replacing from the last match backwards keeps the recorded locations of earlier matches
        // valid while lengths change.
        for (auto it = expected.rbegin(); it != expected.rend(); ++it) spliced.replace(it->range.location, it->range.length, u"$\\");
        ASSERT_EQ(replaced.text, spliced) << "round " << round;
    }
}

// replacementText must expand a template exactly as the engine's replace-all does.
TEST(SearchQuery, ReplacementTextAgreesWithReplaceAll) {
    const std::u16string pieces[] = {u"$0", u"$1", u"$2", u"$10", u"\\$", u"\\\\", u"x", u"\\u00e9", u"\\U0001F600",
                                     u"\\u12", u"\\u00", u"\\uD83D\\uDE00", u"\\uD83Dx", u"${g}", u"\U0001F600", u"\\n", u"$"};
    // The second pattern has ten groups, the last one optional, so "$10" names a real group there.
    // The first and third patterns carry a named group g.
    const std::u16string patterns[] = {u"(a)(?<g>b)?", u"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)?", u"(?<g>\\w)"};
    std::mt19937 random(11);
    for (int round = 0; round < 600; ++round) {
        std::u16string templ;
        for (auto n = random() % 4; n > 0; --n) templ += pieces[random() % std::size(pieces)];
        const auto query = regex(patterns[random() % std::size(patterns)]);
        const std::u16string text = u"xab abcdefghij a";
        std::u16string spliced = text;
        bool failed = false;
        // If any per-match expansion throws, the reason must be invalidReplacement, and
        // replacingAll must then fail the same way. Otherwise the two texts must be equal.
        try {
            const auto matches = query.matches(text);
            for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
                spliced.replace(it->range.location, it->range.length, query.replacementText(templ, *it, text));
            }
        } catch (const SearchQueryError& e) {
            EXPECT_EQ(e.reason(), SearchQueryError::invalidReplacement);
            failed = true;
        }
        if (failed) {
            EXPECT_EQ(failure([&] { query.replacingAll(text, templ); }), SearchQueryError::invalidReplacement);
        } else {
            EXPECT_EQ(query.replacingAll(text, templ).text, spliced) << std::string(templ.begin(), templ.end());
        }
    }
}

TEST(SearchQuery, EqualityCoversAllFields) {
    // The fifth positional field is a bool set to true in base. The last query in the list differs
    // from base only there, so equality must compare it too.
    const SearchQuery base{u"a", false, false, false, true};
    EXPECT_EQ(base, (SearchQuery{u"a", false, false, false, true}));
    for (const SearchQuery& other : {SearchQuery{u"b"}, SearchQuery{u"a", true}, SearchQuery{u"a", false, true},
                                     SearchQuery{u"a", false, false, true}, SearchQuery{u"a", false, false, false, false}}) {
        EXPECT_FALSE(base == other);
    }
}

TEST(SearchQuery, ACatastrophicPatternGivesUpAtItsDeadline) {
    // Every start position tries thousands of ways to split the run: hours in all without a limit.
    SearchQuery query;
    // The text has no 'b', so every start position fails. It does so only after trying the many
    // ways two bounded runs can share the a's.
    query.pattern = u"a{0,3000}a{0,3000}b";
    query.isRegex = true;
    const std::u16string text(2000, u'a');
    // The same text as a snapshot, so the string and snapshot overloads are both held to the
    // deadline.
    const TextSnapshot snapshot(text);
    // Each overload takes a Deadline as its last argument. Here the deadline is a steady_clock
    // time point.
    const std::vector<std::function<void(SearchQuery::Deadline)>> searches = {
        [&](SearchQuery::Deadline d) { (void)query.matches(text, d); },
        [&](SearchQuery::Deadline d) { (void)query.count(text, d); },
        [&](SearchQuery::Deadline d) { (void)query.replacingAll(text, u"x", d); },
        [&](SearchQuery::Deadline d) { (void)query.matches(snapshot, d); },
        [&](SearchQuery::Deadline d) { (void)query.count(snapshot, d); },
        [&](SearchQuery::Deadline d) { (void)query.replacingAll(snapshot, u"x", d); },
    };
    for (const auto& search : searches) {
        const auto started = std::chrono::steady_clock::now();
        try {
            // The deadline is 200 ms after the start. Reaching ADD_FAILURE means the search ran to
            // completion instead of stopping.
            search(started + std::chrono::milliseconds(200));
            ADD_FAILURE() << "finished instead of giving up";
        } catch (const SearchQueryError& error) {
            EXPECT_EQ(error.reason(), SearchQueryError::timedOut);
            EXPECT_STREQ(error.what(), "The regular expression took too long to match");
        }
        // Three seconds leaves slack past the 200 ms deadline while still showing that the search
        // stopped near it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    }
}

namespace {

// What a query does to a text: its matches, count and replace-all, or the reason it fails.
struct Outcome {
    // Matches, count, replacements and replace-all result are filled in that order. Fields after a
    // throw keep their defaults, and failure holds the reason.
    std::vector<SearchMatch> matches;
    std::int64_t count = 0;
    std::u16string replaced;
    std::int64_t replacedCount = 0;
    // Holds replacementText's expansion for each match, in match order.
    std::vector<std::u16string> replacements;
    std::optional<SearchQueryError::Reason> failure;
    // The defaulted equality compares every field, so a snapshot run must also fail at the same
    // step as the string run.
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Lets ASSERT_EQ print an Outcome. The replaced text is printed as hex code units, and a failure
// reason as its integer value.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << (o.failure ? "failure " + std::to_string(int(*o.failure)) : "") << " matches";
    for (const auto& m : o.matches) os << " " << m.range.location << "+" << m.range.length;
    os << " count " << o.count << " replaced " << o.replacedCount << " [";
    for (char16_t u : o.replaced) os << std::hex << unsigned(u) << std::dec << ' ';
    return os << "]";
}

// Prints each code unit in decimal, so a failing round shows its exact pattern and text.
std::string units(std::u16string_view text) {
    std::string out;
    for (char16_t u : text) out += std::to_string(unsigned(u)) + ' ';
    return out;
}

// Read turns replacingAll's result into a std::u16string. It is the identity for a string input
// and text() for a snapshot, since the result has the same text type as the input.
template <class Text, class Read>
Outcome outcome(const SearchQuery& query, const Text& text, std::u16string_view with, const Read& read) {
    Outcome o;
    try {
        o.matches = query.matches(text);
        o.count = query.count(text);
        for (const auto& m : o.matches) o.replacements.push_back(query.replacementText(with, m, text));
        const auto all = query.replacingAll(text, with);
        o.replaced = read(all.text);
        o.replacedCount = all.count;
    } catch (const SearchQueryError& e) {
        o.failure = e.reason();
    }
    return o;
}

} // namespace

// Searching a snapshot gives what searching the same text in one piece gives, however the chunks
// cut it: matches across borders, surrogate pairs parted by a border, look-behind and look-ahead
// over borders, case folding and whole words, literal shortcuts and the engine.
TEST(SearchQuery, SnapshotsSearchLikeContiguousText) {
    // The pieces include surrogate pairs, lone surrogate halves and "abab". A chunk border can
    // then fall inside a pair or between repeats of a match.
    const std::u16string pieces[] = {
        u"a", u"b", u"k", u"s", u"K", u"S", u"_", u"1", u" ", u"\n", u"ab", u"ss", u"abab", u".", u"\u00e9",
        u"e\u0301", u"\u212A", u"\u017F", u"\u00df", u"\U0001F600", u"\U0001D400", std::u16string(1, u'\xD83D'),
        std::u16string(1, u'\xDE00'), u"\u0663",
    };
    // Covers look-behind, look-ahead, a back-reference, word boundaries, anchors, an inline case
    // flag, and escapes naming single surrogate code units.
    const std::u16string regexes[] = {
        u".", u"\\X", u"^", u"$", u"^a|b$", u"\\b\\w+\\b", u"(a)(b)?", u"(?<=\\p{L})k", u"s(?!s)", u"[\\x{1F600}]+",
        u"(ab)\\1", u"\\x{1D400}a", u"a\\uD835", u"\\uDC00a", u"a*", u"(?i)SS", u"\\uD83D", u".\\n.",
    };
    const std::u16string templates[] = {u"<$0>", u"$1", u"\\$", u"x"};
    std::mt19937 random(23);
    const auto piece = [&] { return pieces[random() % std::size(pieces)]; };
    const auto readString = [](const std::u16string& s) { return s; };
    const auto readSnapshot = [](const TextSnapshot& s) { return s.text(); };
    for (int round = 0; round < 1500; ++round) {
        std::u16string text;
        // Every 50th round builds a 3000-piece text so the snapshot has many chunks. The other
        // rounds use up to 59 pieces.
        for (auto n = round % 50 == 0 ? 3000 : random() % 60; n > 0; --n) text += piece();
        // One round in three uses an uncut snapshot. The others cut the text with cutUp, passing
        // the shared generator and a third argument from 1 to 9.
        const TextSnapshot snapshot = round % 3 == 0 ? TextSnapshot(text) : cutUp(text, random, 1 + random() % 9);
        SearchQuery query;
        query.isRegex = random() % 3 == 0;
        if (query.isRegex) {
            query.pattern = regexes[random() % std::size(regexes)];
        } else if (random() % 2 == 0 && !text.empty()) {
            // A piece of the text itself, which the chunks are likely to cut.
            const std::size_t at = random() % text.size();
            // substr stops at the end of the text, so the pattern has 1 to 8 code units. It may
            // hold half of a surrogate pair.
            query.pattern = text.substr(at, 1 + random() % 8);
        } else {
            for (auto n = 1 + random() % 4; n > 0; --n) query.pattern += piece();
        }
        query.matchCase = random() % 2 == 0;
        query.wholeWord = random() % 2 == 0;
        const std::u16string with = templates[random() % std::size(templates)];
        // The contiguous string run is the reference that the snapshot run must equal field by
        // field.
        const Outcome expected = outcome(query, text, with, readString);
        ASSERT_EQ(outcome(query, snapshot, with, readSnapshot), expected)
            << "round " << round << ": " << (query.isRegex ? "regex " : "literal ") << units(query.pattern)
            << (query.matchCase ? " matching case" : "") << (query.wholeWord ? " whole word" : "") << " in " << units(text);
        // The engine's own answer must not depend on how the chunks are cut either.
        ASSERT_EQ(query.engineMatches(snapshot), query.engineMatches(text)) << "round " << round;
    }
}

// Replacing keeps every chunk no match touched, so that a replace-all over a large text costs
// memory only for what it changes.
TEST(SearchQuery, ReplacingAllInASnapshotSharesUntouchedChunks) {
    // 200000 dots with "needle" written at location 100000.
    std::u16string text(200000, u'.');
    text.replace(100000, 6, u"needle");
    const TextSnapshot snapshot(text);
    // A literal search with matchCase on. "needle" occurs once, at 100000.
    const auto result = SearchQuery{u"needle", false, true}.replacingAll(snapshot, u"pin");
    EXPECT_EQ(result.count, 1);
    EXPECT_EQ(result.text.text(), text.substr(0, 100000) + u"pin" + text.substr(100006));
    std::set<const char16_t*> before;
    // Records where each original chunk's storage lives, so reuse can be detected by pointer.
    for (std::u16string_view chunk : snapshot.chunks()) before.insert(chunk.data());
    std::size_t shared = 0, total = 0;
    for (std::u16string_view chunk : result.text.chunks()) {
        ++total;
        // A result chunk counts as shared when its data pointer is one of the original chunks'
        // pointers.
        shared += before.count(chunk.data());
    }
    // At most three chunks of the result may be new storage. All the others must reuse the
    // original chunks.
    EXPECT_GE(shared + 3, total);
    // Without a match the snapshot comes back as it was.
    EXPECT_TRUE(sameText(SearchQuery{u"absent"}.replacingAll(snapshot, u"x").text, snapshot));
}

// A look near the caret finds only what lies inside its stretch, yet reads the text around it the
// way a search of the whole text would: a word boundary, a line start or a look-behind just
// outside the stretch decides as it does there.
TEST(SearchQuery, MatchesWithinAStretchSeeTheTextAroundIt) {
    // within is a location and length that may lie partly outside the text. limit caps how many
    // matches come back.
    struct Case {
        const char* name;
        SearchQuery query;
        std::u16string text;
        TextRange within;
        std::size_t limit;
        std::vector<TextRange> expected;
    };
    const Case cases[] = {
        {"word boundary before the stretch", regex(u"\\bcat"), u"concat cat", {3, 7}, 9, {{7, 3}}},
        {"line start before the stretch", regex(u"^foo"), u"xfoo\nfoo", {1, 7}, 9, {{5, 3}}},
        {"look-behind outside", regex(u"(?<=a)b"), u"ab", {1, 1}, 9, {{1, 1}}},
        {"whole word outside", literal(u"aa", false, true), u"aaa aa", {1, 5}, 9, {{4, 2}}},
        {"a match past the end is left out", literal(u"abc"), u"abcabc", {0, 5}, 9, {{0, 3}}},
        {"at most the limit", literal(u"a"), u"aaaa", {1, 3}, 2, {{1, 1}, {2, 1}}},
        {"a stretch beyond the text is clamped", literal(u"b"), u"abab", {-4, 40}, 9, {{1, 1}, {3, 1}}},
        {"empty at the stretch's end", regex(u"$"), u"ab\ncd", {1, 1}, 9, {{2, 0}}},
        {"a lone surrogate needs the whole text", regex(u"\\uD83D"), u"\U0001F600", {0, 2}, 9, {}},
    };
    // A fixed seed, so the cut snapshots are the same on every run.
    std::mt19937 random(5);
    for (const Case& c : cases) {
        // Each case is checked on an uncut snapshot and on one cut by cutUp, so the result must
        // not depend on chunk borders.
        for (const TextSnapshot& text : {TextSnapshot(c.text), cutUp(c.text, random, 2)})
            EXPECT_EQ(ranges(c.query.matchesWithin(text, c.within, c.limit)), c.expected) << c.name;
    }
}

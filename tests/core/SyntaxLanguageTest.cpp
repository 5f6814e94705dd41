// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SyntaxLanguage.h"

#include <gtest/gtest.h>

#include <unicode/unistr.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

using quorvel::SyntaxLanguage;
using quorvel::TextRange;
using Kind = SyntaxLanguage::TokenKind;

namespace {

// Converts UTF-8 samples to the UTF-16 units the tokenizer takes, through ICU.
std::u16string u16(std::string_view utf8) {
    const auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // getBuffer exposes the UnicodeString's own units; copying length of them into a
    // std::u16string leaves nothing tied to the temporary.
    return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

// The way back, for printing token text: the UnicodeString aliases the view's units read-only
// (false means not NUL-terminated) and is converted before the view's storage can go.
std::string utf8(std::u16string_view text) {
    std::string out;
    icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
    return out;
}

// "kind 'text'" per token, so a failure shows what was coloured rather than bare offsets.
std::vector<std::string> describe(SyntaxLanguage language, std::string_view sample) {
    const std::u16string text = u16(sample);
    std::vector<std::string> out;
    // Token ranges count UTF-16 units, so each piece is cut from the UTF-16 text and only then
    // turned back into UTF-8, never cut from the UTF-8 sample.
    for (const auto& token : language.tokens(text)) {
        out.push_back(std::string(rawValue(token.kind)) + " '" +
                      utf8(std::u16string_view(text).substr(static_cast<std::size_t>(token.range.location),
                                                             static_cast<std::size_t>(token.range.length))) +
                      "'");
    }
    return out;
}

using Strings = std::vector<std::string>;

} // namespace

TEST(SyntaxLanguage, DetectsTheLanguageFromTheLowerCasedExtension) {
    // The cases pin down that only the last name's last extension counts ("archive.tar.ts" is
    // TypeScript, "/home/me.js/Makefile" is plain), that a path ending in a slash still uses the
    // name before it, and that an empty, unknown or non-ASCII extension gives plain.
    const std::pair<const char*, SyntaxLanguage::Case> cases[] = {
        {"main.swift", SyntaxLanguage::swift},
        {"a.js", SyntaxLanguage::javascript},       {"app.JSX", SyntaxLanguage::javascript},
        {"x.mjs", SyntaxLanguage::javascript},      {"x.cjs", SyntaxLanguage::javascript},
        {"x.ts", SyntaxLanguage::typescript},       {"x.tsx", SyntaxLanguage::typescript},
        {"types.mts", SyntaxLanguage::typescript},  {"x.cts", SyntaxLanguage::typescript},
        {"x.json", SyntaxLanguage::json},           {"data.jsonl", SyntaxLanguage::json},
        {"map.GeoJSON", SyntaxLanguage::json},
        {"index.html", SyntaxLanguage::html},       {"old.HTM", SyntaxLanguage::html},
        {"site.css", SyntaxLanguage::css},
        {"notes.MD", SyntaxLanguage::markdown},     {"a.Markdown", SyntaxLanguage::markdown},
        {"x.mdown", SyntaxLanguage::markdown},      {"x.mkd", SyntaxLanguage::markdown},
        {"/home/me/project.v2/README.md", SyntaxLanguage::markdown},
        {"/home/me/dir.md/", SyntaxLanguage::markdown},
        {"archive.tar.ts", SyntaxLanguage::typescript},
        {"style.scss", SyntaxLanguage::plain},      {"config.yaml", SyntaxLanguage::plain},
        {"Makefile", SyntaxLanguage::plain},        {"/home/me.js/Makefile", SyntaxLanguage::plain},
        {"trailing.", SyntaxLanguage::plain},       {"", SyntaxLanguage::plain},
        {"x.markdownx", SyntaxLanguage::plain},     {"x.j\xC3\xA9s", SyntaxLanguage::plain},
        // KELVIN SIGN lower-cases to an ASCII "k".
        {"notes.M\xE2\x84\xAA" "D", SyntaxLanguage::markdown},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(SyntaxLanguage::detect(path), expected) << path;
    // No path at all falls back to plain, like an unknown extension.
    EXPECT_EQ(SyntaxLanguage::detect(std::nullopt), SyntaxLanguage::plain);
}

TEST(SyntaxLanguage, RawValuesAreTheDisplayNamesAndRoundTrip) {
    // Listed in the order of allCases, so the loop checks each language's position as well as its
    // name, and that fromRawValue turns the name back into it.
    const char* names[] = {"Plain Text", "Swift", "JavaScript", "TypeScript", "JSON", "HTML", "CSS", "Markdown"};
    ASSERT_EQ(SyntaxLanguage::allCases.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const SyntaxLanguage language = SyntaxLanguage::allCases[i];
        EXPECT_EQ(language.rawValue(), names[i]);
        EXPECT_EQ(SyntaxLanguage::fromRawValue(names[i]), language);
    }
    // fromRawValue matches exactly: letter case, spacing and a trailing blank all count, and
    // anything not a display name gives nullopt.
    for (const char* other : {"markdown", "Automatic", "", "Plain text", "JSON "})
        EXPECT_FALSE(SyntaxLanguage::fromRawValue(other).has_value()) << other;

    // The token kind names, in the order of allTokenKinds.
    const char* kinds[] = {"comment", "quoted", "keyword", "number", "heading", "property"};
    ASSERT_EQ(SyntaxLanguage::allTokenKinds.size(), std::size(kinds));
    for (std::size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(rawValue(SyntaxLanguage::allTokenKinds[i]), kinds[i]);
}

TEST(SyntaxLanguage, TokenisesEachLanguageWithTheFirstMatchingKindWinning) {
    // In the Markdown cases a heading needs one to six hashes followed by a space, a marker
    // indented four spaces is no list item, and text inside a fence or a code span gets no further
    // kinds.
    struct Case {
        SyntaxLanguage::Case language;
        const char* text;
        Strings expected;
    };
    // The cases read as rules: a kind found earlier wins over any inside it, so a keyword in a
    // comment or string stays uncoloured; a plain double-quoted string stops at a line end and is
    // then no token, while a triple-quoted string, a block comment or a fence runs to the end of
    // the text when unclosed; a JSON key is a property even with a newline before its colon, and a
    // leading minus stays out of the number.
    const Case cases[] = {
        {SyntaxLanguage::swift, "let x = 42 // return", {"keyword 'let'", "number '42'", "comment '// return'"}},
        {SyntaxLanguage::swift, "s = \"a // b\"", {"quoted '\"a // b\"'"}},
        {SyntaxLanguage::swift, "\"\"\"\nif \"x\"\n\"\"\" 0x1F", {"quoted '\"\"\"\nif \"x\"\n\"\"\"'", "number '0x1F'"}},
        {SyntaxLanguage::swift, "\"\"\"\nopen return", {"quoted '\"\"\"\nopen return'"}},
        {SyntaxLanguage::swift, "\"esc \\\" q\" a1 1.5e-3 Self", {"quoted '\"esc \\\" q\"'", "number '1.5e-3'", "keyword 'Self'"}},
        {SyntaxLanguage::swift, "\"no end\nvar", {"keyword 'var'"}},
        {SyntaxLanguage::javascript, "/* open\nconst x = 1", {"comment '/* open\nconst x = 1'"}},
        {SyntaxLanguage::javascript, "const t = `a\n${b}`; interface",
         {"keyword 'const'", "quoted '`a\n${b}`'"}},
        {SyntaxLanguage::javascript, "'it\\'s' /* c */ return", {"quoted ''it\\'s''", "comment '/* c */'", "keyword 'return'"}},
        {SyntaxLanguage::typescript, "const a: number = 0x1F; interface",
         {"keyword 'const'", "keyword 'number'", "number '0x1F'", "keyword 'interface'"}},
        {SyntaxLanguage::typescript, "typeof asx", {}},
        {SyntaxLanguage::json, "{\"a\": \"b\", \"n\": -1.5e3, \"t\": true}",
         {"property '\"a\"'", "quoted '\"b\"'", "property '\"n\"'", "number '1.5e3'", "property '\"t\"'",
          "keyword 'true'"}},
        {SyntaxLanguage::json, "[\"k\"\n  : null]", {"property '\"k\"'", "keyword 'null'"}},
        {SyntaxLanguage::html, "<a href=\"x\">", {"keyword '<a'", "property 'href'", "quoted '\"x\"'", "keyword '>'"}},
        {SyntaxLanguage::html, "<!DOCTYPE html><!-- <b> --><br/>x= 'y'",
         {"keyword '<!DOCTYPE'", "keyword '>'", "comment '<!-- <b> -->'", "keyword '<br'", "keyword '/>'",
          "property 'x'", "quoted ' 'y''"}},
        {SyntaxLanguage::css, "a { color: #fff; }", {"property 'color'", "number '#fff'"}},
        {SyntaxLanguage::css, "@media x { p { margin:0 !important } } /* c",
         {"keyword '@media'", "property 'margin'", "number '0'", "keyword '!important'", "comment '/* c'"}},
        {SyntaxLanguage::css, "a::before { content: \"x;\" }", {"property 'content'", "quoted '\"x;\"'"}},
        {SyntaxLanguage::markdown, "# Title\n#Title\n####### seven", {"heading '# Title'"}},
        {SyntaxLanguage::markdown, "**bold** and _it_ *em*",
         {"property '**bold**'", "property '_it_'", "property '*em*'"}},
        {SyntaxLanguage::markdown, "- item\n> quote\n12. n\n    - code",
         {"keyword '- '", "keyword '> '", "keyword '12. '"}},
        {SyntaxLanguage::markdown, "[text](url) ![alt](img.png)", {"keyword '[text](url)'", "keyword '![alt](img.png)'"}},
        {SyntaxLanguage::markdown, "a\n```js\n# no\n```\n# yes `**x**`",
         {"quoted '```js\n# no\n```'", "heading '# yes `**x**`'"}},
        {SyntaxLanguage::markdown, "a `**x**` b", {"quoted '`**x**`'"}},
        {SyntaxLanguage::markdown, "intro\n~~~\n# all\n**of** it", {"quoted '~~~\n# all\n**of** it'"}},
        {SyntaxLanguage::plain, "let x = 42 // \"s\"", {}},
    };
    // A failure names the language and sample beside the two token lists.
    for (const auto& c : cases)
        EXPECT_EQ(describe(c.language, c.text), c.expected) << SyntaxLanguage(c.language).rawValue() << ": " << c.text;
}

// Digits glued to a letter belong to the word, so "a1" gives nothing, while a hex literal at a
// word start is one number token in each listed language, CSS included.
TEST(SyntaxLanguage, NumbersNeedAWordBoundary) {
    for (const auto language : {SyntaxLanguage::swift, SyntaxLanguage::javascript, SyntaxLanguage::typescript,
                                SyntaxLanguage::json, SyntaxLanguage::css}) {
        EXPECT_EQ(describe(language, "a1"), Strings{}) << SyntaxLanguage(language).rawValue();
        EXPECT_EQ(describe(language, "0x1F"), Strings{"number '0x1F'"}) << SyntaxLanguage(language).rawValue();
    }
}

TEST(SyntaxLanguage, RangesCountUtf16CodeUnits) {
    // Two astral characters (two units each) before the keyword, one inside the string.
    const std::u16string text = u"\U0001F600\U0001F600 let s = \"\U0001D11E\" // \u00E9";
    // Traced: the two astral characters take units 0 to 3 and the space unit 4, so "let" is {5,3};
    // the quote at 13, the two units inside and the closing quote give {13,4}; the comment starts
    // at 18 and its four units end the text.
    const std::vector<SyntaxLanguage::Token> expected = {
        {TextRange{5, 3}, Kind::keyword},
        {TextRange{13, 4}, Kind::quoted},
        {TextRange{18, 4}, Kind::comment},
    };
    EXPECT_EQ(SyntaxLanguage(SyntaxLanguage::swift).tokens(text), expected);
}

TEST(SyntaxLanguage, EmptyTextAndPlainGiveNoTokens) {
    for (const auto language : SyntaxLanguage::allCases) {
        // The overload taking options returns tokens together with a complete flag; an empty text
        // finishes with nothing for every language.
        const auto result = SyntaxLanguage(language).tokens(u"", {});
        EXPECT_TRUE(result.tokens.empty());
        EXPECT_TRUE(result.complete);
    }
    // The one-argument overload returns the token list itself; plain finds nothing however
    // code-like the text is.
    EXPECT_TRUE(SyntaxLanguage(SyntaxLanguage::plain).tokens(u"/* x */ \"y\" 1 # z").empty());
}

TEST(SyntaxLanguage, ACancelledPassStopsWithTheTokensFoundSoFar) {
    std::stop_source source;
    // The stop is requested before the pass begins, so it gives up before finding its first token.
    source.request_stop();
    const auto cancelled = SyntaxLanguage(SyntaxLanguage::swift).tokens(u"let x = 1", {source.get_token()});
    EXPECT_FALSE(cancelled.complete);
    EXPECT_TRUE(cancelled.tokens.empty());

    const auto finished = SyntaxLanguage(SyntaxLanguage::swift).tokens(u"let x = 1", {});
    EXPECT_TRUE(finished.complete);
    // Uncancelled, the same text yields "let" and "1"; "x" is no keyword.
    EXPECT_EQ(finished.tokens.size(), 2u);
}

TEST(SyntaxLanguage, APathologicalTextGivesUpAtTheTimeLimit) {
    // Every start position inside a long word without "=" backtracks over the rest of the word:
    // quadratic, hours for this size without a limit.
    std::u16string text = u"<a href=\"x\">";
    // 400,000 letters after the tag make the quadratic scan far longer than the limit.
    text.append(400'000, u'w');
    const auto result =
        SyntaxLanguage(SyntaxLanguage::html).tokens(text, {{}, std::chrono::milliseconds(200)});
    EXPECT_FALSE(result.complete);
    // Tokens found before the limit are kept: in "<a href="x">" the tag opening at 0, the
    // attribute at 3, the quoted value at 8 and the closing bracket at 11.
    const std::vector<SyntaxLanguage::Token> prefix = {
        {TextRange{0, 2}, Kind::keyword},
        {TextRange{3, 4}, Kind::property},
        {TextRange{8, 3}, Kind::quoted},
        {TextRange{11, 1}, Kind::keyword},
    };
    EXPECT_EQ(result.tokens, prefix);
}

TEST(SyntaxLanguage, AStringTooLongForTheRegexEngineDoesNotStopThePass) {
    // ICU's backtracking stack runs out on strings of some ten thousand characters; the text
    // after such a string must still be coloured.
    const std::u16string longRun(300'000, u'x');

    // The template literal opened by the backtick never closes, so it yields no token, yet the
    // pass must go on to the next line.
    const std::u16string script = u"let a = `" + longRun + u"\nconst b = 2";
    const auto unterminated = SyntaxLanguage(SyntaxLanguage::javascript).tokens(script, {});
    // An overflow in one match neither cancels the pass nor marks it incomplete.
    EXPECT_TRUE(unterminated.complete);
    // "\nconst b = 2" is twelve units, so "const" starts 11 units before the end and "2" is the
    // last unit.
    const auto tail = static_cast<std::int64_t>(script.size());
    const std::vector<SyntaxLanguage::Token> expected = {
        {TextRange{0, 3}, Kind::keyword},
        {TextRange{tail - 11, 5}, Kind::keyword},
        {TextRange{tail - 1, 1}, Kind::number},
    };
    EXPECT_EQ(unterminated.tokens, expected);

    // Here the long string is closed; only the first and last tokens are checked, the key "a" at
    // {1,3} and the "1" just before the closing brace.
    const std::u16string json = u"{\"a\": \"" + longRun + u"\",\n\"b\": 1}";
    const auto data = SyntaxLanguage(SyntaxLanguage::json).tokens(json, {});
    EXPECT_TRUE(data.complete);
    ASSERT_FALSE(data.tokens.empty());
    EXPECT_EQ(data.tokens.front(), (SyntaxLanguage::Token{TextRange{1, 3}, Kind::property}));
    EXPECT_EQ(data.tokens.back(), (SyntaxLanguage::Token{TextRange{static_cast<std::int64_t>(json.size()) - 2, 1}, Kind::number}));
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CaseInsensitiveText.h"

#include <gtest/gtest.h>

#include <unicode/unistr.h>

#include <random>
#include <string>
#include <tuple>

using quorvel::CaseInsensitiveText;

namespace {

std::u16string utf16(const std::string& text) {
    const icu::UnicodeString decoded = icu::UnicodeString::fromUTF8(text);
    return std::u16string(decoded.getBuffer(), static_cast<std::size_t>(decoded.length()));
}

} // namespace

TEST(CaseInsensitiveText, ContainsByFullCaseFoldingInTheUsersLanguage) {
    const std::tuple<const char*, const char*, const char*, bool> cases[] = {
        {"readme", "docs/README.md", "en_US", true},
        {"ReadMe", "see the readme first", "en_US", true},
        {"straße", "STRASSE", "de_DE", true},
        {"STRASSE", "Straße", "de_DE", true},
        {"kelvin", "\u212Aelvin", "en_US", true},         // KELVIN SIGN folds to k
        {"st", "\u017Ft", "en_US", true},                 // LONG S folds to s
        {"office", "o\uFB03ce", "en_US", true},           // the ffi ligature
        {"istanbul", "ISTANBUL", "en_US", true},
        {"istanbul", "ISTANBUL", "tr_TR", false},          // Turkish capital I is the dotless ı
        {"ıstanbul", "ISTANBUL", "tr_TR", true},
        {"istanbul", "\u0130STANBUL", "tr_TR", true},
        {"needle", "haystack without it", "en_US", false},
        {"", "anything", "en_US", true},
        {"tail", "ta", "en_US", false},
    };
    for (const auto& [query, text, locale, expected] : cases) {
        const CaseInsensitiveText matcher = CaseInsensitiveText::fromUTF8(query, locale);
        EXPECT_EQ(matcher.isFoundInUTF8(text), expected) << query << " in " << text << " (" << locale << ")";
        EXPECT_EQ(matcher.isFoundIn(utf16(text)), expected) << query << " in " << text << " (" << locale << ")";
    }
}

// Text searched where it lies must answer exactly as text that is converted and folded: matches
// on both sides of a 16-byte block, before and after other characters, at the very end.
TEST(CaseInsensitiveText, SearchingUTF8WhereItLiesAgreesWithFolding) {
    std::mt19937 rng(20261212);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* pieces[] = {"a", "B", "i", "I", "k", "K", " ", "\n", "ab", "AB", "\u212A", "\u00DF", "\u0130",
                            "\u0131", "ss", "SS", "\u00E9", "x"};
    int found = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text, query;
        for (int n = pick(60); n > 0; --n) text += pieces[pick(18) < 14 && pick(3) ? pick(10) : pick(18)];
        for (int n = 1 + pick(3); n > 0; --n) query += pieces[pick(10)];
        const char* locale = pick(4) == 0 ? "tr" : "en";
        const CaseInsensitiveText matcher = CaseInsensitiveText::fromUTF8(query, locale);
        const bool folded = matcher.isFoundIn(utf16(text));
        ASSERT_EQ(matcher.isFoundInUTF8(text), folded) << '"' << query << "\" in \"" << text << "\" " << locale;
        found += folded;
    }
    EXPECT_GT(found, 300);
    EXPECT_LT(found, 2700);
}

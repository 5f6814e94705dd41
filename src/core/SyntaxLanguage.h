// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The languages the editor colours: their display names, detection from a file name, and the
// lexical tokeniser that cuts a text into coloured stretches (one combined regular expression
// per language, one pass over the text).

#include "core/TextRange.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace quorvel {

class SyntaxLanguage {
public:
    enum Case : std::uint8_t { plain, swift, javascript, typescript, json, html, css, markdown };

    // The order is the order in which the kinds are listed everywhere (and their group names).
    enum class TokenKind : std::uint8_t { comment, quoted, keyword, number, heading, property };

    struct Token {
        TextRange range;
        TokenKind kind = TokenKind::comment;
        friend bool operator==(const Token&, const Token&) = default;
    };

    // Bounds one tokenising pass. Tokenising runs on background threads over whole documents,
    // and a few of the patterns backtrack quadratically on contrived input (a megabyte-long
    // word in HTML or CSS), so a pass can be cancelled and has a time limit.
    struct Limits {
        std::stop_token stop;
        // Zero means no limit.
        std::chrono::steady_clock::duration timeLimit = std::chrono::seconds(0);
    };

    struct TokenizeResult {
        std::vector<Token> tokens;
        // False when the pass stopped early (cancelled or out of time); `tokens` then holds the
        // tokens found before that point, which are exactly those a full pass would begin with.
        bool complete = true;
    };

    static constexpr std::array<Case, 8> allCases{plain, swift, javascript, typescript, json, html, css, markdown};
    static constexpr std::array<TokenKind, 6> allTokenKinds{TokenKind::comment, TokenKind::quoted, TokenKind::keyword,
                                                            TokenKind::number,  TokenKind::heading, TokenKind::property};

    constexpr SyntaxLanguage(Case c = plain) noexcept : case_(c) {}
    constexpr operator Case() const noexcept { return case_; }
    constexpr Case id() const noexcept { return case_; }

    // The display name, which is also the name agents use ("Plain Text", "JavaScript", ...).
    std::string_view rawValue() const noexcept;
    // Exact, case-sensitive match of a display name; anything else gives no value.
    static std::optional<SyntaxLanguage> fromRawValue(std::string_view rawValue) noexcept;

    // The language of a file, from the extension of its last path component (lower-cased);
    // no file (an untitled tab) and unknown extensions give plain.
    static SyntaxLanguage detect(std::optional<std::string_view> path) noexcept;

    // The tokens of `text` in ascending, non-overlapping order. Plain gives none.
    // This overload applies defaultTimeLimit(text.size()) so that no input can hang it.
    std::vector<Token> tokens(std::u16string_view text) const;
    TokenizeResult tokens(std::u16string_view text, const Limits& limits) const;

    // Generous enough that real files of any size finish (it grows with the text), small enough
    // that a pathological one gives up within seconds rather than hours.
    static std::chrono::steady_clock::duration defaultTimeLimit(std::size_t textLength) noexcept;

    friend constexpr bool operator==(SyntaxLanguage a, SyntaxLanguage b) noexcept { return a.case_ == b.case_; }
    friend constexpr bool operator==(SyntaxLanguage a, Case b) noexcept { return a.case_ == b; }

private:
    Case case_;
};

// The kind's name, which is also the name of its capture group ("comment", "quoted", ...).
std::string_view rawValue(SyntaxLanguage::TokenKind kind) noexcept;

} // namespace quorvel

template <>
struct std::hash<quorvel::SyntaxLanguage> {
    std::size_t operator()(quorvel::SyntaxLanguage language) const noexcept {
        return std::hash<int>()(static_cast<int>(language.id()));
    }
};

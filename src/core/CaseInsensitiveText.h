// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Contains, ignoring letter case" as the user's language sees it: both sides go through full
// Unicode case folding (so "ß" matches "SS"), with the dotted and dotless i kept apart for
// Turkish and Azerbaijani. Safe on any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

class CaseInsensitiveText {
public:
    // `locale` is an ICU locale name such as "de_CH" or "tr".
    CaseInsensitiveText(std::u16string_view query, std::string_view locale);
    static CaseInsensitiveText fromUTF8(std::string_view query, std::string_view locale);

    bool isFoundIn(std::u16string_view text) const;
    // Invalid UTF-8 in `text` stands for U+FFFD. Text that is ASCII up to a match is searched
    // where it lies, without converting or folding it.
    bool isFoundInUTF8(std::string_view text) const;

private:
    std::u16string fold(std::u16string_view text) const;
    // true or false when the answer is known from the ASCII start of `text`; none when the text
    // holds other characters before any match.
    std::optional<bool> asciiAnswer(std::string_view text) const;

    unsigned options_;
    std::u16string query_;
    // The folded query when it is all ASCII, and what each byte of a text folds to (bytes that
    // fold outside ASCII map to 0x80, which no query byte equals).
    std::optional<std::string> asciiQuery_;
    std::array<unsigned char, 256> asciiFold_{};
};

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
// Tokenises arbitrary text in every language and checks that the tokens are ascending,
// non-overlapping, non-empty stretches inside the text that never split a surrogate pair.

#include "core/SyntaxLanguage.h"

#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using quorvel::SyntaxLanguage;

namespace {

void check(const std::u16string& text) {
    for (const auto language : SyntaxLanguage::allCases) {
        // The limit keeps a quadratic input from being reported as a hang; stopping early must
        // still leave a valid prefix.
        const auto result = SyntaxLanguage(language).tokens(text, {{}, std::chrono::seconds(2)});
        if (language == SyntaxLanguage::plain && !result.tokens.empty()) std::abort();
        std::int64_t previousEnd = 0;
        for (const auto& token : result.tokens) {
            const auto start = token.range.location;
            const auto end = token.range.end();
            if (start < previousEnd || token.range.length <= 0 || end > static_cast<std::int64_t>(text.size()))
                std::abort();
            // ICU matches whole code points, so a well-formed pair is never cut in two.
            for (const auto edge : {start, end})
                if (edge > 0 && edge < static_cast<std::int64_t>(text.size()) && U16_IS_LEAD(text[edge - 1]) &&
                    U16_IS_TRAIL(text[edge]))
                    std::abort();
            previousEnd = end;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks how the rest is read: raw UTF-16 (lone surrogates included) or
    // UTF-8 converted leniently (ill-formed sequences become U+FFFD).
    const std::uint8_t mode = data[0];
    ++data;
    --size;
    std::u16string text;
    if (mode & 1) {
        text.resize(size / 2);
        std::memcpy(text.data(), data, text.size() * 2);
    } else {
        const auto s = icu::UnicodeString::fromUTF8(
            icu::StringPiece(reinterpret_cast<const char*>(data), static_cast<std::int32_t>(size)));
        text.assign(s.getBuffer(), static_cast<std::size_t>(s.length()));
    }
    check(text);
    return 0;
}

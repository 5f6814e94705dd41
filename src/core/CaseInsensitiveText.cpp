// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CaseInsensitiveText.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {

namespace {

// The language is what precedes the first '_', '-' or '@': "tr_TR" gives "tr" and excludes the
// special I; "de_CH" gives "de" and the default folding; a name without a separator is used whole.
unsigned foldingOptions(std::string_view locale) {
    const std::string_view language = locale.substr(0, locale.find_first_of("_-@"));
    return language == "tr" || language == "az" ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT;
}

// ICU decodes the bytes and the UTF-16 result is copied out into a std::u16string.
std::u16string fromUTF8(std::string_view text) {
    const icu::UnicodeString decoded =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return std::u16string(decoded.getBuffer(), static_cast<std::size_t>(decoded.length()));
}

} // namespace

// The query is folded once here; every search then folds only the text.
CaseInsensitiveText::CaseInsensitiveText(std::u16string_view query, std::string_view locale)
    : options_(foldingOptions(locale)) {
    query_ = fold(query);
    // Each byte maps to itself except A to Z, which map to a to z; bytes at or above 0x80 stay at
    // or above 0x80 and so never equal a byte of an ASCII query.
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned folded = byte;
        if (byte >= 'A' && byte <= 'Z') folded = byte + ('a' - 'A');
        // In Turkish and Azerbaijani a capital I folds to the dotless i, which is not ASCII.
        if (byte == 'I' && options_ == U_FOLD_CASE_EXCLUDE_SPECIAL_I) folded = 0x80;
        asciiFold_[byte] = static_cast<unsigned char>(folded);
    }
    // Full folding can turn a non-ASCII query into ASCII: "Straße" folds to "strasse" and still
    // takes the fast path.
    if (std::all_of(query_.begin(), query_.end(), [](char16_t unit) { return unit < 0x80; }))
        asciiQuery_ = std::string(query_.begin(), query_.end());
}

// Needs asciiQuery_ set and non-empty; the caller returns early on an empty query.
std::optional<bool> CaseInsensitiveText::asciiAnswer(std::string_view text) const {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const std::string& query = *asciiQuery_;
    const std::size_t m = query.size();
    // Position 0 is already known to match, so only the remaining m - 1 bytes go through the
    // table.
    const auto matchesAt = [&](std::size_t i) {
        for (std::size_t k = 1; k < m; ++k)
            if (asciiFold_[p[i + k]] != static_cast<unsigned char>(query[k])) return false;
        return true;
    };
    // The bytes that fold to the query's first byte: itself, and its capital for a letter.
    const auto first = static_cast<unsigned char>(query[0]);
    unsigned char other = first;
    // The capital counts only if the table folds it back: in Turkish 'I' maps to 0x80, so a query
    // starting with 'i' accepts only 'i'.
    if (first >= 'a' && first <= 'z' && asciiFold_[first - ('a' - 'A')] == first) other = first - ('a' - 'A');
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi8(static_cast<char>(first));
    const __m128i b = _mm_set1_epi8(static_cast<char>(other));
    // Sixteen bytes per step; the movemask of the raw bytes sets one bit for each byte at or above
    // 0x80.
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const unsigned nonAscii = static_cast<unsigned>(_mm_movemask_epi8(v));
        unsigned candidates =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b))));
        // Only candidates before the first other character count; the rest is left to folding.
        if (nonAscii != 0) candidates &= (1u << __builtin_ctz(nonAscii)) - 1;
        for (; candidates != 0; candidates &= candidates - 1) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(candidates));
            if (at + m <= n && matchesAt(at)) return true;
        }
        if (nonAscii != 0) return std::nullopt;
    }
#endif
    // Scalar tail: the last bytes after the SSE2 loop, or the whole text without SSE2.
    for (; i < n; ++i) {
        if (p[i] >= 0x80) return std::nullopt;
        if ((p[i] == first || p[i] == other) && i + m <= n && matchesAt(i)) return true;
    }
    // The text is all ASCII and holds no match; ASCII folding through the table is exact, so the
    // answer is final.
    return false;
}

CaseInsensitiveText CaseInsensitiveText::fromUTF8(std::string_view query, std::string_view locale) {
    return CaseInsensitiveText(quorvel::fromUTF8(query), locale);
}

// Starts at one and a half times the input plus 16 units; when ICU reports the buffer too small,
// its returned length is the size needed, and the loop folds again into that.
std::u16string CaseInsensitiveText::fold(std::u16string_view text) const {
    // Full folding grows a text by at most three times (one code unit to three).
    std::u16string folded(text.size() + text.size() / 2 + 16, u'\0');
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), text.data(),
                                             static_cast<int32_t>(text.size()), options_, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            folded.resize(static_cast<std::size_t>(length));
            continue;
        }
        // Any other failure yields an empty fold, in which a non-empty query is never found.
        folded.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
        return folded;
    }
}

bool CaseInsensitiveText::isFoundIn(std::u16string_view text) const {
    if (query_.empty()) return true;
    // Both sides are folded the same way, so a plain substring search over the folded text gives
    // the case-insensitive answer.
    const std::u16string folded = fold(text);
    return std::search(folded.begin(), folded.end(), std::boyer_moore_horspool_searcher(query_.begin(), query_.end())) !=
           folded.end();
}

bool CaseInsensitiveText::isFoundInUTF8(std::string_view text) const {
    if (query_.empty()) return true;
    // The byte scan decides when the text is ASCII up to a match or to its end; otherwise the text
    // is decoded and folded whole.
    if (asciiQuery_)
        if (const std::optional<bool> answer = asciiAnswer(text)) return *answer;
    return isFoundIn(quorvel::fromUTF8(text));
}

} // namespace quorvel

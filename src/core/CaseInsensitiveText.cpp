// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CaseInsensitiveText.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <functional>

namespace quorvel {

namespace {

unsigned foldingOptions(std::string_view locale) {
    const std::string_view language = locale.substr(0, locale.find_first_of("_-@"));
    return language == "tr" || language == "az" ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT;
}

std::u16string fromUTF8(std::string_view text) {
    const icu::UnicodeString decoded =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return std::u16string(decoded.getBuffer(), static_cast<std::size_t>(decoded.length()));
}

} // namespace

CaseInsensitiveText::CaseInsensitiveText(std::u16string_view query, std::string_view locale)
    : options_(foldingOptions(locale)) {
    query_ = fold(query);
}

CaseInsensitiveText CaseInsensitiveText::fromUTF8(std::string_view query, std::string_view locale) {
    return CaseInsensitiveText(quorvel::fromUTF8(query), locale);
}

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
        folded.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
        return folded;
    }
}

bool CaseInsensitiveText::isFoundIn(std::u16string_view text) const {
    if (query_.empty()) return true;
    const std::u16string folded = fold(text);
    return std::search(folded.begin(), folded.end(), std::boyer_moore_horspool_searcher(query_.begin(), query_.end())) !=
           folded.end();
}

bool CaseInsensitiveText::isFoundInUTF8(std::string_view text) const { return isFoundIn(quorvel::fromUTF8(text)); }

} // namespace quorvel

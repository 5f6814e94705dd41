// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace quorvel {

std::int64_t graphemeClusterCount(std::u16string_view text) {
    if (text.empty()) return 0;
    // Creating an iterator loads rule data; one per thread is reused (an iterator is not thread-safe).
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(created) : nullptr;
    }();
    if (!iterator) return static_cast<std::int64_t>(text.size());
    UErrorCode status = U_ZERO_ERROR;
    UText utext = UTEXT_INITIALIZER;
    utext_openUChars(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
    iterator->setText(&utext, status);
    std::int64_t count = 0;
    if (U_SUCCESS(status)) {
        for (int32_t boundary = iterator->next(); boundary != icu::BreakIterator::DONE; boundary = iterator->next()) ++count;
    } else {
        count = static_cast<std::int64_t>(text.size());
    }
    utext_close(&utext);
    return count;
}

} // namespace quorvel

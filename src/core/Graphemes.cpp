// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace quorvel {

namespace {

// Calls `step(iterator)` over `text`; false when no iterator is available.
template <typename Step>
bool withIterator(std::u16string_view text, Step step) {
    // Creating an iterator loads rule data; one per thread is reused (an iterator is not thread-safe).
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // A failed creation leaves the pointer null for the rest of the thread, since the
        // initialiser runs once per thread, so every later call on that thread falls back.
        return U_SUCCESS(status) ? std::move(created) : nullptr;
    }();
    if (!iterator) return false;
    UErrorCode status = U_ZERO_ERROR;
    UText utext = UTEXT_INITIALIZER;
    // The UText wraps the caller's UTF-16 units without copying them, so `text` must stay alive
    // until utext_close below.
    utext_openUChars(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
    iterator->setText(&utext, status);
    const bool ok = U_SUCCESS(status);
    if (ok) step(*iterator);
    utext_close(&utext);
    return ok;
}

} // namespace

std::int64_t graphemeClusterCount(std::u16string_view text) {
    if (text.empty()) return 0;
    std::int64_t count = 0;
    const bool counted = withIterator(text, [&](icu::BreakIterator& iterator) {
        // next() starts from offset 0 and reports every boundary after it, including the one at
        // the end of the text, so the count equals the clusters: "e" with a combining accent and
        // "x" (3 units) gives boundaries 2 and 3, count 2.
        for (int32_t boundary = iterator.next(); boundary != icu::BreakIterator::DONE; boundary = iterator.next()) ++count;
    });
    // Without an iterator each UTF-16 unit counts as one character.
    return counted ? count : static_cast<std::int64_t>(text.size());
}

std::size_t graphemeClusterOffset(std::u16string_view text, std::int64_t count) {
    if (count <= 0 || text.empty()) return 0;
    // Stays the full length when the text holds fewer than `count` clusters and the loop ends
    // without a match.
    std::size_t offset = text.size();
    const bool found = withIterator(text, [&](icu::BreakIterator& iterator) {
        std::int64_t passed = 0;
        for (int32_t boundary = iterator.next(); boundary != icu::BreakIterator::DONE; boundary = iterator.next())
            if (++passed == count) {
                offset = static_cast<std::size_t>(boundary);
                return;
            }
    });
    // Without an iterator each unit is one character, clamped to the length: count 5 in a 3-unit
    // text gives 3.
    return found ? offset : std::min(text.size(), static_cast<std::size_t>(count));
}

} // namespace quorvel

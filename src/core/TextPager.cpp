// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TextPager.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>

namespace quorvel {

namespace {

// Boundaries this close to the end of what has arrived may still move when more text comes.
constexpr std::size_t settleMargin = 32;
// Pieces are gathered to about this size before they are segmented.
constexpr std::size_t batchUnits = 64 * 1024;

icu::BreakIterator* characterIterator() {
    // Creating one loads rule data; each thread keeps its own (an iterator is not thread-safe).
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(created) : nullptr;
    }();
    return iterator.get();
}

std::size_t utf8Length(std::u16string_view text) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u < 0x80) bytes += 1;
        else if (u < 0x800) bytes += 2;
        else if (U16_IS_LEAD(u) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) bytes += 4, ++i;
        else bytes += 3;
    }
    return bytes;
}

// At most `units` of `text`, not ending inside a surrogate pair (unless the pair is all there is).
std::size_t stretch(std::u16string_view text, std::size_t units) {
    std::size_t end = std::min(units, text.size());
    if (end < text.size() && end > 1 && U16_IS_LEAD(text[end - 1]) && U16_IS_TRAIL(text[end])) --end;
    return end;
}

} // namespace

TextPager::TextPager(std::int64_t offset, std::int64_t limit, std::size_t maximumBytes)
    : offset_(std::max<std::int64_t>(offset, 0)), limit_(std::max<std::int64_t>(limit, 0)), maximumBytes_(maximumBytes) {}

void TextPager::feed(std::u16string_view piece) {
    if (full_) return;
    if (pending_.empty() && piece.size() >= batchUnits) {
        // A large piece is segmented where it lies; only its unsettled end is kept.
        const std::size_t used = take(piece, false);
        if (!full_) pending_.assign(piece.substr(used));
        return;
    }
    pending_.append(piece);
    if (pending_.size() < batchUnits) return;
    const std::size_t used = take(pending_, false);
    pending_.erase(0, used);
    if (full_) pending_.clear();
}

void TextPager::finish() {
    if (!full_) take(pending_, true);
    pending_.clear();
}

std::size_t TextPager::takeAscii(std::u16string_view run) {
    std::size_t used = 0;
    if (skipped_ < offset_) {
        const auto skip = static_cast<std::size_t>(std::min<std::int64_t>(offset_ - skipped_, static_cast<std::int64_t>(run.size())));
        skipped_ += static_cast<std::int64_t>(skip);
        used = skip;
    }
    if (used == run.size() || full_) return used;
    // One byte each.
    const std::size_t room = static_cast<std::size_t>(std::min<std::int64_t>(
        limit_ - characters_,
        static_cast<std::int64_t>(maximumBytes_ > bytes_ ? maximumBytes_ - bytes_ : (characters_ == 0 ? 1 : 0))));
    const std::size_t taken = std::min(room, run.size() - used);
    page_.append(run.substr(used, taken));
    characters_ += static_cast<std::int64_t>(taken);
    bytes_ += taken;
    used += taken;
    if (used < run.size()) {
        full_ = true;
        more_ = true;
    }
    return used;
}

void TextPager::takeCharacter(std::u16string_view character) {
    if (skipped_ < offset_) {
        ++skipped_;
        return;
    }
    const std::size_t bytes = utf8Length(character);
    if (characters_ >= limit_ || (characters_ > 0 && bytes_ + bytes > maximumBytes_)) {
        full_ = true;
        more_ = true;
        return;
    }
    page_.append(character);
    ++characters_;
    bytes_ += bytes;
}

std::size_t TextPager::take(std::u16string_view text, bool last) {
    // Only boundaries well before the end of what has arrived are certain.
    const std::size_t settled = last ? text.size() : (text.size() > settleMargin ? text.size() - settleMargin : 0);
    std::size_t at = 0;
    while (at < settled && !full_) {
        // Runs of ASCII: every unit but the run's last is a character of its own.
        std::size_t run = at;
        while (run + 1 < settled && text[run] < 0x80 && text[run + 1] < 0x80) ++run;
        if (run > at) {
            at += takeAscii(text.substr(at, run - at));
            continue;
        }
        const std::size_t used = takeSegmented(text.substr(at), settled - at);
        if (used == 0) break; // the next character may go on in text still to come
        at += used;
    }
    if (!full_ && last) more_ = false;
    return at;
}

std::size_t TextPager::takeSegmented(std::u16string_view rest, std::size_t settled) {
    const std::u16string_view window = rest.substr(0, std::min(rest.size(), batchUnits));
    const std::size_t certain = window.size() == rest.size() ? settled : std::min(settled, window.size() - settleMargin);
    icu::BreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText utext = UTEXT_INITIALIZER;
    if (iterator) {
        utext_openUChars(&utext, window.data(), static_cast<int64_t>(window.size()), &status);
        iterator->setText(&utext, status);
        if (U_FAILURE(status)) iterator = nullptr;
    }
    std::size_t at = 0;
    while (!full_ && at < certain) {
        std::size_t boundary = window.size();
        if (iterator) {
            const int32_t next = iterator->next();
            if (next != icu::BreakIterator::DONE) boundary = static_cast<std::size_t>(next);
        } else {
            boundary = at + (U16_IS_LEAD(window[at]) && at + 1 < window.size() && U16_IS_TRAIL(window[at + 1]) ? 2 : 1);
        }
        if (boundary - at > longestCharacter) {
            // Certainly longer than a character may be: its first stretch is one, and what
            // follows is segmented afresh.
            if (boundary <= certain || certain > at + longestCharacter) {
                const std::size_t piece = stretch(window.substr(at), longestCharacter);
                takeCharacter(window.substr(at, piece));
                at += piece;
            }
            break;
        }
        if (boundary > certain) break;
        takeCharacter(window.substr(at, boundary - at));
        at = boundary;
        if (at + 1 < window.size() && window[at] < 0x80 && window[at + 1] < 0x80) break;
    }
    utext_close(&utext);
    return at;
}

} // namespace quorvel

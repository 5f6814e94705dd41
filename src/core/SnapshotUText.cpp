// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SnapshotUText.h"

#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace quorvel {

namespace {

// What the UText keeps besides ICU's own fields. A UText may not hand out a chunk that splits a
// surrogate pair, while a snapshot's chunks may: such a pair is shown as a chunk of its own,
// copied into `pair`, and the chunks on either side are shown without their half of it.
struct State {
    TextSnapshot text;
    char16_t pair[2] = {0, 0};
};

const char16_t emptyText[1] = {0};

State& stateOf(const UText* ut) { return *static_cast<State*>(ut->pExtra); }

// Makes the chunk that holds `unit` (inside the text) the current one.
void show(UText* ut, std::int64_t unit) {
    State& state = stateOf(ut);
    const TextSnapshot& text = state.text;
    const TextSnapshot::Chunk chunk = text.chunkAt(unit);
    const std::int64_t start = chunk.start;
    const std::int64_t limit = start + static_cast<std::int64_t>(chunk.units.size());
    std::int64_t shownStart = start, shownLimit = limit;
    if (start > 0 && U16_IS_TRAIL(chunk.units.front()) && U16_IS_LEAD(text.at(start - 1))) ++shownStart;
    if (limit < text.length() && U16_IS_LEAD(chunk.units.back()) && U16_IS_TRAIL(text.at(limit))) --shownLimit;

    if (unit < shownStart || unit >= shownLimit) {
        const std::int64_t pairStart = unit < shownStart ? start - 1 : limit - 1;
        state.pair[0] = text.at(pairStart);
        state.pair[1] = text.at(pairStart + 1);
        ut->chunkContents = state.pair;
        ut->chunkNativeStart = pairStart;
        ut->chunkNativeLimit = pairStart + 2;
    } else {
        ut->chunkContents = chunk.units.data() + (shownStart - start);
        ut->chunkNativeStart = shownStart;
        ut->chunkNativeLimit = shownLimit;
    }
    ut->chunkLength = static_cast<std::int32_t>(ut->chunkNativeLimit - ut->chunkNativeStart);
    ut->nativeIndexingLimit = ut->chunkLength;
    ut->chunkOffset = 0;
}

bool holds(const UText* ut, std::int64_t unit) { return unit >= ut->chunkNativeStart && unit < ut->chunkNativeLimit; }

char16_t unitIn(const UText* ut, std::int64_t unit) {
    return ut->chunkContents[static_cast<std::size_t>(unit - ut->chunkNativeStart)];
}

// As the provider over a contiguous string behaves: the index is pinned to the text and moved to
// the start of the code point it falls into.
UBool U_CALLCONV access(UText* ut, int64_t index, UBool forward) {
    const std::int64_t length = stateOf(ut).text.length();
    std::int64_t i = std::clamp<std::int64_t>(index, 0, length);
    if (length == 0) {
        ut->chunkOffset = 0;
        return false;
    }
    const auto needed = [&] { return forward ? std::min(i, length - 1) : std::max<std::int64_t>(i - 1, 0); };
    if (!holds(ut, needed())) show(ut, needed());
    // A pair never spans two chunks as shown, so both halves are in the current one.
    if (i > 0 && i < length && holds(ut, i) && holds(ut, i - 1) && U16_IS_TRAIL(unitIn(ut, i)) &&
        U16_IS_LEAD(unitIn(ut, i - 1))) {
        --i;
        if (!holds(ut, needed())) show(ut, needed());
    }
    ut->chunkOffset = static_cast<std::int32_t>(i - ut->chunkNativeStart);
    return forward ? i < length : i > 0;
}

int64_t U_CALLCONV nativeLength(UText* ut) { return stateOf(ut).text.length(); }

int32_t U_CALLCONV extract(UText* ut, int64_t start, int64_t limit, UChar* dest, int32_t capacity, UErrorCode* status) {
    if (U_FAILURE(*status)) return 0;
    if (capacity < 0 || (dest == nullptr && capacity > 0) || start > limit) {
        *status = U_ILLEGAL_ARGUMENT_ERROR;
        return 0;
    }
    const TextSnapshot& text = stateOf(ut).text;
    const std::int64_t length = text.length();
    access(ut, start, true);
    const std::int64_t from = ut->chunkNativeStart + ut->chunkOffset;
    std::int64_t to = std::clamp<std::int64_t>(limit, 0, length);
    // A limit between the halves of a pair takes the pair whole.
    bool withTrail = false;
    if (to > 0 && to < length && to > from && U16_IS_LEAD(text.at(to - 1)) && U16_IS_TRAIL(text.at(to))) withTrail = true;

    const std::int64_t count = std::max<std::int64_t>(to - from, 0);
    std::int64_t copied = 0;
    while (copied < std::min<std::int64_t>(count, capacity)) {
        const TextSnapshot::Chunk chunk = text.chunkAt(from + copied);
        const std::int64_t offset = from + copied - chunk.start;
        const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(chunk.units.size()) - offset,
                                                      std::min<std::int64_t>(count, capacity) - copied);
        std::memcpy(dest + copied, chunk.units.data() + offset, static_cast<std::size_t>(n) * sizeof(UChar));
        copied += n;
    }
    auto written = static_cast<int32_t>(std::min<std::int64_t>(count, INT32_MAX));
    std::int64_t end = from + count;
    if (withTrail) {
        if (written < capacity) dest[written++] = text.at(to);
        ++end;
    }
    access(ut, end, true);
    // NUL-terminated when there is room, with the warning or error ICU's own providers give.
    if (written < capacity) {
        dest[written] = 0;
        if (*status == U_STRING_NOT_TERMINATED_WARNING) *status = U_ZERO_ERROR;
    } else if (written == capacity) {
        *status = U_STRING_NOT_TERMINATED_WARNING;
    } else {
        *status = U_BUFFER_OVERFLOW_ERROR;
    }
    return written;
}

void U_CALLCONV close(UText* ut) { stateOf(ut).~State(); }

UText* U_CALLCONV clone(UText* dest, const UText* src, UBool, UErrorCode* status) {
    // The text never changes, so a shallow clone is as good as a deep one.
    dest = openSnapshotUText(dest, stateOf(src).text, status);
    if (U_SUCCESS(*status)) utext_setNativeIndex(dest, utext_getNativeIndex(src));
    return dest;
}

const UTextFuncs functions = {
    sizeof(UTextFuncs), 0, 0, 0, clone, nativeLength, access, extract,
    nullptr, nullptr, nullptr, nullptr, close, nullptr, nullptr, nullptr,
};

} // namespace

UText* openSnapshotUText(UText* ut, const TextSnapshot& text, UErrorCode* status) {
    if (U_FAILURE(*status)) return ut;
    ut = utext_setup(ut, static_cast<int32_t>(sizeof(State)), status);
    if (U_FAILURE(*status)) return ut;
    State* state = new (ut->pExtra) State{text};
    ut->pFuncs = &functions;
    // What utext_equals compares: the same text behind two UTexts.
    ut->context = text.empty() ? emptyText : text.chunkAt(0).units.data();
    ut->chunkContents = emptyText;
    if (!state->text.empty()) show(ut, 0);
    return ut;
}

} // namespace quorvel

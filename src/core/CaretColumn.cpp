// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CaretColumn.h"

#include "core/Graphemes.h"

namespace quorvel {

namespace {

// How far behind the caret the kept point stays, so typing at the caret leaves it standing.
constexpr std::int64_t keptBehind = 256;
// How far back from there a boundary is looked for.
constexpr std::int64_t boundarySearch = 64;

bool printableAscii(char16_t unit) { return unit >= 0x20 && unit < 0x7F; }

// Between two printable ASCII characters lies a cluster boundary whatever surrounds them: nothing
// joins either to a neighbour. Elsewhere the rules need context, so only such points are kept.
std::int64_t boundaryAtOrBefore(const TextSnapshot& text, std::int64_t at, std::int64_t floor) {
    for (std::int64_t point = at; point > floor && point > at - boundarySearch; --point)
        if (printableAscii(text.at(point - 1)) && printableAscii(text.at(point))) return point;
    return -1;
}

std::int64_t count(const TextSnapshot& text, std::int64_t from, std::int64_t to) {
    return to > from ? graphemeClusterCount(text.text({from, to - from})) : 0;
}

} // namespace

std::int64_t CaretColumn::column(const TextSnapshot& text, std::int64_t lineStart, std::int64_t offset) {
    if (lineStart_ != lineStart || kept_ > offset) {
        lineStart_ = lineStart;
        kept_ = lineStart;
        keptCount_ = 0;
    }
    if (const std::int64_t target = offset - keptBehind; target > kept_) {
        if (const std::int64_t boundary = boundaryAtOrBefore(text, target, kept_); boundary > kept_) {
            keptCount_ += count(text, kept_, boundary);
            kept_ = boundary;
        }
    }
    return keptCount_ + count(text, kept_, offset);
}

void CaretColumn::edited(std::int64_t at) {
    if (at <= kept_) lineStart_ = kept_ = -1;
}

} // namespace quorvel

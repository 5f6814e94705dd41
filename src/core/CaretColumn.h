// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The caret's column: characters (grapheme clusters) from its line's start. A line of many
// megabytes (minified JSON) would cost a count of the whole line at every keystroke, so the count
// up to a point a little behind the caret is kept and only the rest is counted again.

#include "core/TextSnapshot.h"

#include <cstdint>

namespace quorvel {

class CaretColumn {
public:
    // Characters from `lineStart` to `offset` (both in `text`, on one line), counting a cluster cut
    // by `offset` as one.
    std::int64_t column(const TextSnapshot& text, std::int64_t lineStart, std::int64_t offset);
    // The text changed at `at`: what was counted from there on no longer holds.
    void edited(std::int64_t at);

private:
    std::int64_t lineStart_ = -1;
    // A cluster boundary in the line, with the characters between the line's start and it.
    std::int64_t kept_ = -1;
    std::int64_t keptCount_ = 0;
};

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where every line of an LF-only text starts (UTF-16 offsets), kept current edit by edit so that
// line numbers never need a rescan of the whole text.

#include "core/TextRange.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel {

class LineIndex {
public:
    explicit LineIndex(std::u16string_view text);

    // starts()[0] is 0; starts()[k] is the offset just behind the k-th LF. One entry per line.
    const std::vector<std::int64_t>& starts() const { return starts_; }

    // The 1-based line holding offset; offsets before the text give 1, at or past its end the last line.
    std::int64_t line(std::int64_t offset) const;

    // Brings the index up to date after one edit. newText is the whole text after the edit,
    // editedRange the range in it that the edit produced, changeInLength new minus old length.
    // Looks only at the edited range; arguments that cannot describe an edit of the indexed
    // text make it rebuild from newText instead of trusting them.
    void update(std::u16string_view newText, TextRange editedRange, std::int64_t changeInLength);

private:
    std::vector<std::int64_t> starts_;
    std::int64_t length_ = 0; // of the indexed text, to tell a consistent edit from a stale one
};

} // namespace quorvel

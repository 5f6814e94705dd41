// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/LineIndex.h"

#include <algorithm>

namespace quorvel {

namespace {

void appendStarts(std::vector<std::int64_t>& starts, std::u16string_view text, std::int64_t from, std::int64_t to) {
    for (std::int64_t i = from; i < to; ++i) {
        if (text[static_cast<std::size_t>(i)] == u'\n') starts.push_back(i + 1);
    }
}

} // namespace

LineIndex::LineIndex(std::u16string_view text) : length_(static_cast<std::int64_t>(text.size())) {
    starts_.push_back(0);
    appendStarts(starts_, text, 0, length_);
}

std::int64_t LineIndex::line(std::int64_t offset) const {
    // Number of starts at or before offset: an offset on a line start belongs to that line.
    auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return std::max<std::int64_t>(1, it - starts_.begin());
}

void LineIndex::update(std::u16string_view newText, TextRange editedRange, std::int64_t changeInLength) {
    const std::int64_t newLength = static_cast<std::int64_t>(newText.size());
    const std::int64_t location = editedRange.location;
    // Checked before any sum is formed: values from a confused caller must not overflow.
    const bool consistent = location >= 0 && location <= newLength && editedRange.length >= 0 &&
                            editedRange.length <= newLength - location && changeInLength == newLength - length_ &&
                            changeInLength <= editedRange.length;
    if (!consistent) {
        *this = LineIndex(newText);
        return;
    }
    const std::int64_t newEnd = location + editedRange.length;
    const std::int64_t oldEnd = newEnd - changeInLength;
    length_ = newLength;

    const std::int64_t first = line(location);
    const std::int64_t last = line(oldEnd);
    std::vector<std::int64_t> inserted;
    appendStarts(inserted, newText, location, newEnd);

    const auto count = static_cast<std::int64_t>(starts_.size());
    if (first == last && inserted.empty() && (changeInLength == 0 || first == count)) return;

    // Starts at or before location stay; starts inside the replaced stretch (including one equal
    // to oldEnd, which an LF of the old stretch produced) give way to those of the new text.
    // Edited in place: a typed character near the end of a large file then touches only the
    // few starts behind it, and nothing is allocated.
    const auto keep = static_cast<std::ptrdiff_t>(std::min(count, first));
    for (auto it = starts_.begin() + last; it != starts_.end(); ++it) *it += changeInLength;
    starts_.erase(starts_.begin() + keep, starts_.begin() + last);
    starts_.insert(starts_.begin() + keep, inserted.begin(), inserted.end());
}

} // namespace quorvel

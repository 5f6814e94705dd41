// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A stretch of editor text as (location, length) in UTF-16 code units, the unit every position
// of the editor and of the agent tools counts in.

#include <algorithm>
#include <cstdint>

namespace quorvel {

struct TextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;

    constexpr std::int64_t end() const { return location + length; }
    friend constexpr bool operator==(const TextRange&, const TextRange&) = default;
};

// `range` cut to a text of `length` units: callers may name any range, the text answers for its own.
constexpr TextRange clamped(TextRange range, std::int64_t length) {
    const std::int64_t location = std::clamp<std::int64_t>(range.location, 0, length);
    return {location, std::clamp<std::int64_t>(range.length, 0, length - location)};
}

} // namespace quorvel

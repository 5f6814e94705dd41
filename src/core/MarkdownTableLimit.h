// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Guards the Markdown parser against tables that multiply their input: every row of a table is
// padded with empty cells to the width of its delimiter row, so a wide header over many short
// lines makes millions of cells out of a few kilobytes.

#include <cstddef>
#include <string_view>

namespace quorvel::MarkdownTableLimit {

// Enough for any table a person writes; larger documents may hold as many cells as bytes.
inline constexpr std::size_t minimumCellLimit = std::size_t(1) << 19;

// An upper bound of the table cells the parser can create for markdown (UTF-8), found in one pass
// without parsing: every delimiter-like line may start a table as wide as its runs of dashes, or
// continue a wider one; a table lasts until the next blank line.
std::size_t cellBound(std::string_view markdown);

// Whether markdown could make more cells than the larger of minimumCellLimit and its own size.
bool exceeded(std::string_view markdown);

} // namespace quorvel::MarkdownTableLimit

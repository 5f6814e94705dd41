// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// User-perceived characters (extended grapheme clusters), the unit of caret columns and of the
// pages agents read.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvel {

std::int64_t graphemeClusterCount(std::u16string_view text);

// The UTF-16 offset `count` characters into `text`, or its length when it holds fewer.
std::size_t graphemeClusterOffset(std::u16string_view text, std::int64_t count);

} // namespace quorvel

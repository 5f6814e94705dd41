// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// User-perceived characters (extended grapheme clusters), the unit of caret columns and of the
// pages agents read.

#include <cstdint>
#include <string_view>

namespace quorvel {

std::int64_t graphemeClusterCount(std::u16string_view text);

} // namespace quorvel

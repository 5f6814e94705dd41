// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The raw contents of a file. A std::string, because it is the cheapest contiguous byte buffer
// to compare, slice and hand to the system; nothing assumes it holds text.

#include <string>
#include <string_view>

namespace quorvel {
using Bytes = std::string;
using BytesView = std::string_view;
} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scheme of a URL reference ("https" in "https://a"), as the generic URL syntax defines it:
// a letter, then letters, digits, "+", "-" or ".", then a colon. References without one are relative.

#include <optional>
#include <string_view>

namespace quorvel {

// The scheme as written (not lower-cased), or none for a relative reference.
std::optional<std::string_view> urlScheme(std::string_view url);

} // namespace quorvel

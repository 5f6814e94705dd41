// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one JSON writer of every file and tool result the editor produces: keys sorted, slashes
// escaped, whole-number doubles written without a fraction (13, not 13.0), and, when pretty,
// two-space indentation with " : " between key and value and no trailing newline.

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace quorvel {

enum class JSONStyle { compact, pretty };

// Throws std::invalid_argument for a number that is not finite (JSON has no form for it).
std::string writeJSON(const nlohmann::json& value, JSONStyle style);

} // namespace quorvel

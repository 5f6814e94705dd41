// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The failure that reaches an agent (or the settings page) as one fixed sentence: what() is the
// text sent verbatim as the tool's error result.

#include <stdexcept>
#include <string>

namespace quorvel {

class MCPAccessError : public std::runtime_error {
public:
    explicit MCPAccessError(const std::string& message) : std::runtime_error(message) {}
    const char* message() const noexcept { return what(); }
};

} // namespace quorvel

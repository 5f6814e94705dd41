// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bearer token agents present: 64 lowercase hexadecimal characters, kept in the user's
// Secret Service. Failures throw MCPAccessError with the text shown to the user.

#include "app/agent/MCPAccessError.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::QuorvelMCPToken {

inline constexpr const char* service = "com.zelvani.Quorvel.mcp";
inline constexpr const char* account = "local-agent";

// The stored token, or none when no item exists. An item that is not a well-formed token is a
// failure, never a reason to make a new one behind the user's back.
std::optional<QString> loadExisting();
// A new token from the system's cryptographic random generator.
QString generate();
// Stores the token, replacing any earlier one.
void save(const QString& token);

// The "Authorization" header value that presents `token`.
std::string bearer(std::string_view token);

// True for exactly 64 lowercase hexadecimal characters.
bool isWellFormed(const QString& token);

} // namespace quorvel::QuorvelMCPToken

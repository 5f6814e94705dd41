// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MCP protocol versions this library speaks, and how a client's requested version is answered.

#include <array>
#include <string>
#include <string_view>

namespace quorvel::mcp {

// Oldest first; the last one is the newest, which the server prefers.
inline constexpr std::array<std::string_view, 4> supportedProtocolVersions{"2024-11-05", "2025-03-26", "2025-06-18",
                                                                          "2025-11-25"};
inline constexpr std::string_view latestProtocolVersion = supportedProtocolVersions.back();

bool isSupportedProtocolVersion(std::string_view version);
// The version an initialize answer names: the client's when we speak it, else our newest.
std::string_view negotiatedProtocolVersion(std::string_view requested);
// "2024-11-05, 2025-03-26, ...", sorted, for error details.
std::string supportedProtocolVersionList();

} // namespace quorvel::mcp

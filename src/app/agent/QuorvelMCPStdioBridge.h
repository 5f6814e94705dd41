// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The windowless run mode for agents that only start MCP servers as child processes: an MCP
// server on standard input and output that forwards every tool listing and tool call to the
// running editor's loopback endpoint, authenticated with the token from the keychain.

#include "mcp/MCPClient.h"
#include "mcp/QuorvelStdioTransport.h"
#include "QuorvelVersion.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::QuorvelMCPStdioBridge {

// All a failed start ever says; the cause stays unwritten, so no detail of the keychain or the
// editor leaks into an agent's log.
inline constexpr std::string_view failureText =
    "Open Quorvel, enable MCP access in Settings \u2192 Integrations \u2192 MCP, and restart this server in your "
    "agent. If macOS asks, approve Quorvel\u2019s existing Keychain access.\n";

inline constexpr const char* clientName = "Quorvel desktop bridge";
inline constexpr const char* serverName = "Quorvel";
inline constexpr const char* version = QuorvelVersion::text;
inline constexpr std::chrono::seconds requestTimeout{600};
inline constexpr std::chrono::seconds resourceTimeout{660};

// Serves standard input and output until standard input ends, then returns 0. When the token
// cannot be read or the editor cannot be reached it writes `failureText` to standard error,
// nothing to standard output, and returns 1.
int run();

// The bridge's client of the editor at `endpoint`, offering the token as its bearer, and only
// to a listener that belongs to this user.
mcp::MCPClient editorClient(const mcp::HTTPEndpoint& endpoint, const std::string& token);

// Answers the agent's messages from `transport` until its input ends: "tools/list" and
// "tools/call" through `editor` (already initialised; its result gave `instructions`), the rest
// here. Returns once every forwarded request has been answered.
void serve(mcp::MCPClient& editor, const std::optional<std::string>& instructions,
           mcp::QuorvelStdioTransport& transport);

} // namespace quorvel::QuorvelMCPStdioBridge

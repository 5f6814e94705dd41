// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tool result objects of "tools/call" that carry one text block: what every tool of this
// server answers, and the failure a tool reports to the agent (a result, not a JSON-RPC error).

#include <nlohmann/json.hpp>

#include <string_view>

namespace quorvel::mcp::MCPToolResult {

// {"content": [{"type": "text", "text": `text`}], "isError": `isError`}
nlohmann::json text(std::string_view text, bool isError = false);

// A tool's failure: `message` alone, marked as an error.
inline nlohmann::json error(std::string_view message) { return text(message, true); }

} // namespace quorvel::mcp::MCPToolResult

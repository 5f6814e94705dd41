// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/MCPToolResult.h"

namespace quorvel::mcp::MCPToolResult {

// Builds {"content":[{"type":"text","text":...}],"isError":...} and always includes isError.
nlohmann::json text(std::string_view text, bool isError) {
    return {{"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})}, {"isError", isError}};
}

} // namespace quorvel::mcp::MCPToolResult

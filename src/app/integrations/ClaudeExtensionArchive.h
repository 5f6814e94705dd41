// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chat client's extension archive, built in memory: the shipped manifest with the running
// editor's endpoint written into it, the shipped server script and the icon.

#include "core/Bytes.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace quorvel::ClaudeExtensionArchive {

// The folder among the resources that holds manifest.json, server.js and icon.png.
inline constexpr const char* resourceFolder = "QuorvelClaudeMCP";
inline constexpr const char* endpointVariable = "QUORVEL_MCP_URL";

// `manifest` with "server" → "mcp_config" → "env" → QUORVEL_MCP_URL set to `endpoint`. A level
// that is not an object becomes one; an "env" with a value that is not a string is replaced by
// one holding only the endpoint. Everything else stays.
nlohmann::json withEndpoint(nlohmann::json manifest, const std::string& endpoint);

// A ZIP archive holding exactly `files` (name, bytes) at its root, in that order, each a regular
// file with permissions 0644. Throws std::runtime_error when the archive cannot be made.
Bytes zip(const std::vector<std::pair<std::string, Bytes>>& files);

} // namespace quorvel::ClaudeExtensionArchive

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An MCP server that offers tools only: answers initialize (with version negotiation), ping,
// tools/list and tools/call through handlers its owner registers. It keeps no session: any
// request is served without a prior initialize.

#include "mcp/JSONRPCError.h"
#include "mcp/JSONRPCMessage.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace quorvel::mcp {

struct MCPServerInfo {
    std::string name;
    std::string version;
    std::optional<std::string> instructions;
};

struct MCPToolCall {
    std::string name;
    // Always an object; an absent or null "arguments" member gives an empty one.
    nlohmann::json arguments = nlohmann::json::object();
    // The whole params object as received (for "_meta" and members added by later versions).
    nlohmann::json params = nlohmann::json::object();
};

class MCPServer {
public:
    // A handler's answer: the result object, or a JSON-RPC error.
    using Outcome = std::variant<nlohmann::json, JSONRPCError>;
    // May be called later and from any thread; calls after the first are ignored.
    using Reply = std::function<void(Outcome)>;
    // Gets the params object ({} when absent) and replies with the whole result ({"tools": [...]}).
    using ToolsListHandler = std::function<void(const nlohmann::json& params, Reply reply)>;
    // Replies with a tool result object ({"content": [...], "isError": ...}).
    using ToolsCallHandler = std::function<void(const MCPToolCall& call, Reply reply)>;
    // Told the name a client announces in its initialize request.
    using InitializeHook = std::function<void(const std::string& clientName)>;
    // Gets the response to send, or none for notifications and responses.
    using Done = std::function<void(std::optional<JSONRPCMessage>)>;

    explicit MCPServer(MCPServerInfo info);

    void setToolsListHandler(ToolsListHandler handler) { toolsList_ = std::move(handler); }
    void setToolsCallHandler(ToolsCallHandler handler) { toolsCall_ = std::move(handler); }
    void setInitializeHook(InitializeHook hook) { initializeHook_ = std::move(hook); }

    const MCPServerInfo& info() const { return info_; }
    // What an initialize result announces: tools only, without list-change notices.
    static nlohmann::json capabilities();

    // Answers one message. `done` runs exactly once, at once for everything but tool handlers
    // that reply later. A handler that throws is answered with an internal error.
    void handle(const JSONRPCMessage& message, Done done) const;

private:
    std::optional<JSONRPCError> initialize(const nlohmann::json& params, nlohmann::json& result) const;

    MCPServerInfo info_;
    ToolsListHandler toolsList_;
    ToolsCallHandler toolsCall_;
    InitializeHook initializeHook_;
};

} // namespace quorvel::mcp

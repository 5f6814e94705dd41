// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the MCP service needs of the editor's tools: the catalogue for "tools/list", the server
// instructions for "initialize", and the call itself. The service talks to the tools only through
// this, so its admission and protocol handling can be tested with a stand-in.

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace quorvel {

class MCPToolProvider {
public:
    // The only answer of a call once the editor's tools are out of its reach.
    static constexpr const char* revoked = "Quorvel MCP access has been revoked.";

    virtual ~MCPToolProvider() = default;

    // The "tools" array of a "tools/list" result, in catalogue order.
    virtual const nlohmann::json& tools() const = 0;
    virtual const std::string& instructions() const = 0;

    // Hands the finished tool result to its caller, exactly once, on the main thread.
    using Reply = std::function<void(nlohmann::json toolResult)>;

    // Runs one "tools/call" on the main thread and answers an MCP tool result object
    // ({"content": [{"type": "text", "text": ...}], "isError": bool}) through `reply`, at once or
    // after background work; every failure becomes an error result whose only text is the message
    // for the agent, so this never throws. `authorized` is asked at the moment a writing tool is
    // about to act: true only while access is on for the same access period, writing is allowed
    // and the store is unchanged.
    virtual void call(const nlohmann::json& params, bool allowsWriting, std::function<bool()> authorized,
                      Reply reply) = 0;
};

} // namespace quorvel

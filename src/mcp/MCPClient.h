// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An MCP client over the streamable-HTTP transport in plain request/response mode: initialize,
// tools/list, tools/call and any other request, each on a fresh connection.

#include "mcp/HTTPClient.h"
#include "mcp/JSONRPCError.h"
#include "mcp/JSONRPCId.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace quorvel::mcp {

struct MCPClientInfo {
    std::string name;
    std::string version;
};

struct MCPInitializeResult {
    std::string protocolVersion;
    std::string serverName;
    std::string serverVersion;
    std::optional<std::string> instructions;
    nlohmann::json result; // the whole result object
};

class MCPClientError : public std::runtime_error {
public:
    enum class Kind {
        transport,       // no HTTP answer (refused, timed out, cut short)
        httpStatus,      // an HTTP answer other than the expected one
        rpcError,        // the server answered the request with a JSON-RPC error
        invalidResponse, // an answer that is not what MCP prescribes
    };

    MCPClientError(Kind kind, const std::string& message, int httpStatus = 0,
                   std::optional<JSONRPCError> rpcError = std::nullopt)
        : std::runtime_error(message), kind(kind), httpStatus(httpStatus), rpcError(std::move(rpcError)) {}

    Kind kind;
    int httpStatus;
    std::optional<JSONRPCError> rpcError;
};

class MCPClient {
public:
    // `headers` go with every request (an Authorization header, say).
    MCPClient(HTTPEndpoint endpoint, MCPClientInfo info, HTTPHeaders headers = {}, HTTPClientOptions options = {});

    // Offers the newest protocol version, checks the answer, remembers the version for the
    // "MCP-Protocol-Version" header of later requests and sends notifications/initialized.
    MCPInitializeResult initialize(nlohmann::json capabilities = nlohmann::json::object());
    // The tools/list result object ({"tools": [...]}, maybe "nextCursor").
    nlohmann::json listTools(nlohmann::json params = nullptr);
    // The tool result object (content, isError, ...); a tool's own failure is a result, not an error.
    nlohmann::json callTool(const std::string& name, nlohmann::json arguments = nlohmann::json::object());

    // Any request; its result object. Without an id the client numbers its requests.
    nlohmann::json request(const std::string& method, nlohmann::json params = nullptr,
                           std::optional<JSONRPCId> id = std::nullopt);
    void notify(const std::string& method, nlohmann::json params = nullptr);

    const std::optional<std::string>& protocolVersion() const { return protocolVersion_; }

private:
    HTTPResponse exchange(const std::string& body);

    HTTPClient http_;
    MCPClientInfo info_;
    HTTPHeaders headers_;
    std::optional<std::string> protocolVersion_;
    std::int64_t nextId_ = 1;
};

} // namespace quorvel::mcp

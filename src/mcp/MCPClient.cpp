// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/MCPClient.h"

#include "mcp/JSONRPCMessage.h"
#include "mcp/MCPProtocolVersion.h"

#include <variant>

namespace quorvel::mcp {

using nlohmann::json;
using Kind = MCPClientError::Kind;

namespace {

// Drops any parameters after ';' and the spaces or tabs around the type, then compares with
// HTTPHeaders::namesEqual. For example, "application/json; charset=utf-8" is reduced to
// "application/json". A missing header gives false.
bool isJSONMediaType(const std::optional<std::string>& contentType) {
    if (!contentType) return false;
    std::string type = contentType->substr(0, contentType->find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.erase(0, 1);
    return HTTPHeaders::namesEqual(type, "application/json");
}

// "HTTP 401: Invalid Request: Authentication required", using the error body when there is one.
std::string describeStatus(const HTTPResponse& response) {
    // The JSON-RPC error message is appended only when the body reads as an error response. Any
    // other body leaves just "HTTP <status>".
    std::string text = "HTTP " + std::to_string(response.status);
    const auto read = JSONRPCMessage::read(response.body);
    if (const auto* message = std::get_if<JSONRPCMessage>(&read); message && message->kind == JSONRPCMessage::Kind::error)
        text += ": " + message->error.message;
    return text;
}

// Returns a reference into `object`, so it is valid only while that JSON lives. Callers copy it
// into a string at once. A missing or non-string member throws invalidResponse naming `what`.
const std::string& requireString(const json& object, const char* key, const char* what) {
    const auto member = object.find(key);
    if (member == object.end() || !member->is_string())
        throw MCPClientError(Kind::invalidResponse, std::string("The server's answer has no ") + what + ".");
    return member->get_ref<const std::string&>();
}

} // namespace

MCPClient::MCPClient(HTTPEndpoint endpoint, MCPClientInfo info, HTTPHeaders headers, HTTPClientOptions options)
    : http_(std::move(endpoint), options), info_(std::move(info)), headers_(std::move(headers)) {}

// Works on a copy of headers_, so the per-request fields set below never build up in the stored
// headers. MCP-Protocol-Version is sent only once initialize has stored a version. HTTP-level
// failures are rethrown as the transport kind with the same text.
HTTPResponse MCPClient::exchange(const std::string& body) {
    HTTPHeaders headers = headers_;
    headers.set("Content-Type", "application/json");
    headers.set("Accept", "application/json, text/event-stream");
    if (protocolVersion_) headers.set("MCP-Protocol-Version", *protocolVersion_);
    try {
        return http_.post(headers, body);
    } catch (const HTTPClientError& error) {
        throw MCPClientError(Kind::transport, error.what());
    }
}

json MCPClient::request(const std::string& method, json params, std::optional<JSONRPCId> id) {
    // A caller-supplied id is used as given and does not advance the counter. Otherwise requests
    // are numbered 1, 2, 3 and so on.
    const JSONRPCId requestId = id ? *id : JSONRPCId(nextId_++);
    const HTTPResponse response = exchange(JSONRPCMessage::request(requestId, method, std::move(params)).write());
    // Only 200 counts as an answer. Any other status becomes httpStatus, described from its body
    // when possible.
    if (response.status != 200) throw MCPClientError(Kind::httpStatus, describeStatus(response), response.status);
    // Only a JSON body is handled. An event-stream answer is rejected here even though Accept
    // offers it.
    if (!isJSONMediaType(response.headers.value("Content-Type")))
        throw MCPClientError(Kind::invalidResponse, "The server did not answer with JSON.", response.status);
    auto read = JSONRPCMessage::read(response.body);
    auto* message = std::get_if<JSONRPCMessage>(&read);
    // The answer must be a response whose id equals ours by value. Under JSONRPCId equality, an
    // answer with id 1.0 matches request id 1.
    if (!message || !message->isResponse() || !message->id || !(*message->id == requestId))
        throw MCPClientError(Kind::invalidResponse, "The server's answer is not the response to the request.",
                             response.status);
    if (message->kind == JSONRPCMessage::Kind::error)
        throw MCPClientError(Kind::rpcError, message->error.message, response.status, message->error);
    // Both rpcError and this check carry the HTTP status, which is always 200 at this point.
    if (!message->result.is_object())
        throw MCPClientError(Kind::invalidResponse, "The server's result is not an object.", response.status);
    return std::move(message->result);
}

void MCPClient::notify(const std::string& method, json params) {
    // The body of the answer is ignored. Only the status, 202 or 200, decides success.
    const HTTPResponse response = exchange(JSONRPCMessage::notification(method, std::move(params)).write());
    if (response.status != 202 && response.status != 200)
        throw MCPClientError(Kind::httpStatus, describeStatus(response), response.status);
}

MCPInitializeResult MCPClient::initialize(json capabilities) {
    // Cleared first so that the initialize request itself goes out without MCP-Protocol-Version,
    // even when the client initializes again.
    protocolVersion_.reset();
    json result = request("initialize", json{{"protocolVersion", std::string(latestProtocolVersion)},
                                             {"capabilities", std::move(capabilities)},
                                             {"clientInfo", {{"name", info_.name}, {"version", info_.version}}}});
    MCPInitializeResult initialized;
    initialized.protocolVersion = requireString(result, "protocolVersion", "protocol version");
    if (!isSupportedProtocolVersion(initialized.protocolVersion))
        throw MCPClientError(Kind::invalidResponse,
                             "The server speaks protocol version " + initialized.protocolVersion + ", which is not supported.");
    const auto serverInfo = result.find("serverInfo");
    if (serverInfo == result.end() || !serverInfo->is_object())
        throw MCPClientError(Kind::invalidResponse, "The server's answer has no server information.");
    initialized.serverName = requireString(*serverInfo, "name", "server name");
    initialized.serverVersion = requireString(*serverInfo, "version", "server version");
    // Instructions are optional. A non-string value is ignored rather than rejected.
    if (const auto instructions = result.find("instructions"); instructions != result.end() && instructions->is_string())
        initialized.instructions = instructions->get<std::string>();
    initialized.result = std::move(result);
    // Stored only after every check has passed, so a failed initialize leaves no version. The
    // notification below is then sent with the header.
    protocolVersion_ = initialized.protocolVersion;
    notify("notifications/initialized");
    return initialized;
}

// Only checks that "tools" is an array. The whole result, cursor included, goes back to the
// caller.
json MCPClient::listTools(json params) {
    json result = request("tools/list", std::move(params));
    const auto tools = result.find("tools");
    if (tools == result.end() || !tools->is_array())
        throw MCPClientError(Kind::invalidResponse, "The server's tool list is not a list.");
    return result;
}

// Checks only that "content" is an array. "isError" is left for the caller, so a failed tool still
// returns normally.
json MCPClient::callTool(const std::string& name, json arguments) {
    json result = request("tools/call", json{{"name", name}, {"arguments", std::move(arguments)}});
    const auto content = result.find("content");
    if (content == result.end() || !content->is_array())
        throw MCPClientError(Kind::invalidResponse, "The tool result has no content.");
    return result;
}

} // namespace quorvel::mcp

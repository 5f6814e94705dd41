// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/StreamableHTTP.h"

#include "mcp/BoundedJSON.h"
#include "mcp/MCPProtocolVersion.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>

namespace quorvel::mcp::StreamableHTTP {

namespace {

// Trims only spaces and tabs, the whitespace allowed around header list items.
std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool acceptsJSON(const std::optional<std::string>& accept) {
    if (!accept) return false;
    std::string_view rest = *accept;
    while (true) {
        const auto comma = rest.find(',');
        if (trimmed(rest.substr(0, comma)).starts_with("application/json")) return true;
        if (comma == std::string_view::npos) return false;
        rest.remove_prefix(comma + 1);
    }
}

// Parameters after ';' are ignored and the type must match exactly and case-sensitively:
// "application/json; charset=utf-8" passes, "Application/JSON" fails.
bool sendsJSON(const std::optional<std::string>& contentType) {
    if (!contentType) return false;
    std::string_view type = *contentType;
    return trimmed(type.substr(0, type.find(';'))) == "application/json";
}

} // namespace

// The body's id is always null, as these failures are reported without reading the request's id.
HTTPResponse errorResponse(int status, const JSONRPCError& error, const HTTPHeaders& extraHeaders) {
    HTTPResponse response;
    response.status = status;
    response.headers.add("Content-Type", "application/json");
    for (const auto& [name, value] : extraHeaders) response.headers.add(name, value);
    response.body = JSONRPCMessage::errorResponse(std::nullopt, error).write();
    return response;
}

// The checks run in this order, so a body that is not a JSON-RPC message gets 400 even when Accept
// or Content-Type are also wrong.
void respond(const HTTPRequest& request, const MCPServer& server, std::function<void(HTTPResponse)> done) {
    if (request.method != "POST") {
        done(errorResponse(405, JSONRPCError::invalidRequest("Method Not Allowed"), {{"Allow", "POST"}}));
        return;
    }
    if (request.body.empty()) {
        done(errorResponse(400, JSONRPCError::parseError("Empty request body")));
        return;
    }
    auto read = JSONRPCMessage::read(request.body);
    auto* message = std::get_if<JSONRPCMessage>(&read);
    if (!message) {
        done(errorResponse(400, JSONRPCError::parseError("Invalid JSON-RPC message")));
        return;
    }
    if (!acceptsJSON(request.headers.value("Accept"))) {
        done(errorResponse(406, JSONRPCError::invalidRequest("Not Acceptable: Client must accept application/json")));
        return;
    }
    if (!sendsJSON(request.headers.value("Content-Type"))) {
        done(errorResponse(
            415, JSONRPCError::invalidRequest("Unsupported Media Type: Content-Type must be application/json")));
        return;
    }
    // initialize is exempt from the version check, and a request without the header passes it.
    const bool isInitialize = message->isRequest() && message->method == "initialize";
    if (const auto version = request.headers.value("MCP-Protocol-Version");
        version && !isInitialize && !isSupportedProtocolVersion(*version)) {
        done(errorResponse(400, JSONRPCError::invalidRequest("Bad Request: Unsupported protocol version: " + *version +
                                                             ". Supported: " + supportedProtocolVersionList())));
        return;
    }
    // Notifications and responses get 202 at once; whatever the server answers is discarded.
    if (!message->isRequest()) {
        server.handle(*message, [](std::optional<JSONRPCMessage>) {});
        done(HTTPResponse{202, {}, {}});
        return;
    }
    server.handle(*message, [done = std::move(done)](std::optional<JSONRPCMessage> answer) {
        // The server producing no answer for a request is reported as 500.
        if (!answer) {
            done(errorResponse(500, JSONRPCError::internalError()));
            return;
        }
        done(HTTPResponse{200, {{"Content-Type", "application/json"}}, answer->write()});
    });
}

HTTPResponse respondNow(const HTTPRequest& request, const MCPServer& server) {
    // Shared, so that a late reply lands in a live object and is dropped there.
    struct Slot {
        std::mutex mutex;
        std::optional<HTTPResponse> answer;
        bool closed = false;
    };
    // The slot outlives this call through the callback's copy, so a reply arriving after the
    // return still finds it.
    auto slot = std::make_shared<Slot>();
    respond(request, server, [slot](HTTPResponse response) {
        std::lock_guard lock(slot->mutex);
        if (!slot->closed) slot->answer = std::move(response);
    });
    std::lock_guard lock(slot->mutex);
    // Closing under the lock means a concurrent reply either lands before this check or is
    // dropped.
    slot->closed = true;
    if (!slot->answer) return errorResponse(500, JSONRPCError::internalError());
    return std::move(*slot->answer);
}

} // namespace quorvel::mcp::StreamableHTTP

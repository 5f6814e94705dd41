// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/MCPServer.h"

#include "mcp/MCPProtocolVersion.h"

#include <atomic>
#include <memory>

namespace quorvel::mcp {

using nlohmann::json;

MCPServer::MCPServer(MCPServerInfo info) : info_(std::move(info)) {}

json MCPServer::capabilities() { return json{{"tools", json::object()}}; }

// Checks the params in order and returns the first failure. `result` is written only on success,
// and the hook runs only after every check has passed.
std::optional<JSONRPCError> MCPServer::initialize(const json& params, json& result) const {
    // The shape every SDK's client sends; a server that guessed past it would answer nonsense.
    if (!params.is_object()) return JSONRPCError::invalidParams("initialize needs params");
    const auto version = params.find("protocolVersion");
    if (version == params.end() || !version->is_string())
        return JSONRPCError::invalidParams("protocolVersion must be a string");
    const auto clientInfo = params.find("clientInfo");
    if (clientInfo == params.end() || !clientInfo->is_object())
        return JSONRPCError::invalidParams("clientInfo must be an object");
    const auto clientName = clientInfo->find("name");
    if (clientName == clientInfo->end() || !clientName->is_string())
        return JSONRPCError::invalidParams("clientInfo.name must be a string");
    // "capabilities" may be absent, but when present it must be an object.
    if (const auto caps = params.find("capabilities"); caps != params.end() && !caps->is_object())
        return JSONRPCError::invalidParams("capabilities must be an object");

    if (initializeHook_) initializeHook_(clientName->get<std::string>());

    // An unsupported request such as "2099-01-01" is answered with latestProtocolVersion. A
    // supported one is echoed back unchanged.
    result = json{
        {"protocolVersion", std::string(negotiatedProtocolVersion(version->get_ref<const std::string&>()))},
        {"capabilities", capabilities()},
        {"serverInfo", {{"name", info_.name}, {"version", info_.version}}},
    };
    if (info_.instructions) result["instructions"] = *info_.instructions;
    return std::nullopt;
}

void MCPServer::handle(const JSONRPCMessage& message, Done done) const {
    // Notifications and responses get no answer. done runs at once with nothing.
    if (!message.isRequest()) {
        done(std::nullopt);
        return;
    }
    // The id is copied because a handler may reply after `message` is gone. read guarantees that
    // every request has an id.
    const JSONRPCId id = *message.id;
    // Absent params are passed on as {}, so handlers never see null.
    const json params = message.params.is_null() ? json::object() : message.params;

    // One answer per request, whichever comes first: the reply, or the failure of the handler.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto answer = [done, id, answered](Outcome outcome) {
        if (answered->exchange(true)) return;
        if (auto* error = std::get_if<JSONRPCError>(&outcome))
            done(JSONRPCMessage::errorResponse(id, std::move(*error)));
        else
            done(JSONRPCMessage::resultResponse(id, std::move(std::get<json>(outcome))));
    };

    // If a handler throws after it has already replied, the internal error below is dropped by the
    // flag.
    try {
        const std::string& method = message.method;
        if (method == "initialize") {
            json result;
            if (auto error = initialize(params, result)) answer(std::move(*error));
            else answer(std::move(result));
        } else if (method == "ping") {
            answer(json::object());
        } else if (method == "tools/list" && toolsList_) {
            toolsList_(params, answer);
        } else if (method == "tools/call" && toolsCall_) {
            const auto name = params.find("name");
            if (name == params.end() || !name->is_string()) {
                answer(JSONRPCError::invalidParams("tools/call needs a tool name"));
                return;
            }
            MCPToolCall call;
            call.name = name->get<std::string>();
            // A null "arguments" is treated like an absent one and leaves the empty object.
            if (const auto arguments = params.find("arguments"); arguments != params.end() && !arguments->is_null()) {
                if (!arguments->is_object()) {
                    answer(JSONRPCError::invalidParams("arguments must be an object"));
                    return;
                }
                call.arguments = *arguments;
            }
            call.params = params;
            toolsCall_(call, answer);
        } else {
            answer(JSONRPCError::methodNotFound());
        }
    } catch (...) {
        answer(JSONRPCError::internalError());
    }
}

} // namespace quorvel::mcp

// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/JSONRPCMessage.h"

#include "mcp/BoundedJSON.h"

namespace quorvel::mcp {

using nlohmann::json;

JSONRPCMessage JSONRPCMessage::request(JSONRPCId id, std::string method, json params) {
    JSONRPCMessage message;
    message.kind = Kind::request;
    message.id = std::move(id);
    message.method = std::move(method);
    message.params = std::move(params);
    return message;
}

JSONRPCMessage JSONRPCMessage::notification(std::string method, json params) {
    JSONRPCMessage message;
    message.kind = Kind::notification;
    message.method = std::move(method);
    message.params = std::move(params);
    return message;
}

JSONRPCMessage JSONRPCMessage::resultResponse(JSONRPCId id, json result) {
    JSONRPCMessage message;
    message.kind = Kind::result;
    message.id = std::move(id);
    message.result = std::move(result);
    return message;
}

// The id may be empty here, and write then puts "id":null.
JSONRPCMessage JSONRPCMessage::errorResponse(std::optional<JSONRPCId> id, JSONRPCError error) {
    JSONRPCMessage message;
    message.kind = Kind::error;
    message.id = std::move(id);
    message.error = std::move(error);
    return message;
}

std::variant<JSONRPCMessage, JSONRPCMessage::ReadFailure> JSONRPCMessage::read(std::string_view text) {
    auto parsed = BoundedJSON::parse(text);
    // Text that BoundedJSON cannot parse is notJSON. Every later rejection is notMessage.
    if (!parsed) return ReadFailure::notJSON;
    json& object = parsed->value;
    // An array, and so a batch, fails here.
    if (!object.is_object()) return ReadFailure::notMessage;
    const auto version = object.find("jsonrpc");
    // Only the string "2.0" passes. The number 2.0 does not compare equal to it.
    if (version == object.end() || *version != "2.0") return ReadFailure::notMessage;

    std::optional<JSONRPCId> id;
    const auto idMember = object.find("id");
    // hasId is true for "id":null while id stays empty. This split lets an error response carry a
    // null id while a request with a null id is rejected.
    const bool hasId = idMember != object.end();
    if (hasId && !idMember->is_null()) {
        id = JSONRPCId::from(*idMember, parsed->rawIdNumber);
        if (!id) return ReadFailure::notMessage;
    }

    JSONRPCMessage message;
    // "method" is checked before "result" and "error". An object that has both "method" and
    // "result" is read as a request or notification.
    if (const auto method = object.find("method"); method != object.end()) {
        if (!method->is_string()) return ReadFailure::notMessage;
        json params = nullptr;
        if (const auto p = object.find("params"); p != object.end()) {
            // Params must be an object. An array is rejected, and an absent member leaves params
            // null.
            if (!p->is_object()) return ReadFailure::notMessage;
            params = std::move(*p);
        }
        if (hasId) {
            // A request must be answerable: an id of null is not.
            if (!id) return ReadFailure::notMessage;
            return request(std::move(*id), method->get<std::string>(), std::move(params));
        }
        return notification(method->get<std::string>(), std::move(params));
    }
    if (const auto result = object.find("result"); result != object.end()) {
        // A result response needs a non-null id, because it must match a request.
        if (!id) return ReadFailure::notMessage;
        return resultResponse(std::move(*id), std::move(*result));
    }
    if (const auto error = object.find("error"); error != object.end()) {
        // An error response needs an "id" member, but that member may be null.
        if (!hasId) return ReadFailure::notMessage;
        auto decoded = JSONRPCError::from(*error);
        if (!decoded) return ReadFailure::notMessage;
        return errorResponse(std::move(id), std::move(*decoded));
    }
    return ReadFailure::notMessage;
}

// Only notifications omit "id". For example, errorResponse(std::nullopt,
// JSONRPCError::parseError()) writes
// {"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: Invalid JSON"}}.
std::string JSONRPCMessage::write() const {
    // Built piecewise so that the id keeps its received spelling.
    std::string text = R"({"jsonrpc":"2.0")";
    if (kind != Kind::notification) {
        text += R"(,"id":)";
        text += id ? id->json() : std::string("null");
    }
    switch (kind) {
    case Kind::request:
    case Kind::notification:
        text += R"(,"method":)";
        text += compactJSON(method);
        // Null params are left out entirely, so read sees them as absent and returns null again.
        if (!params.is_null()) {
            text += R"(,"params":)";
            text += compactJSON(params);
        }
        break;
    case Kind::result:
        text += R"(,"result":)";
        text += compactJSON(result);
        break;
    case Kind::error:
        text += R"(,"error":)";
        text += compactJSON(error.toJSON());
        break;
    }
    text += '}';
    return text;
}

} // namespace quorvel::mcp

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One JSON-RPC 2.0 message (request, notification, result or error response): reading from and
// writing to its wire text. Batches are not part of the MCP versions spoken here.

#include "mcp/JSONRPCError.h"
#include "mcp/JSONRPCId.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorvel::mcp {

struct JSONRPCMessage {
    enum class Kind { request, notification, result, error };

    Kind kind = Kind::notification;
    // Requests and results always have one; an error response may not (id null).
    std::optional<JSONRPCId> id;
    std::string method;
    // An object, or null when the message has no params.
    nlohmann::json params;
    nlohmann::json result;
    JSONRPCError error;

    static JSONRPCMessage request(JSONRPCId id, std::string method, nlohmann::json params = nullptr);
    static JSONRPCMessage notification(std::string method, nlohmann::json params = nullptr);
    static JSONRPCMessage resultResponse(JSONRPCId id, nlohmann::json result);
    static JSONRPCMessage errorResponse(std::optional<JSONRPCId> id, JSONRPCError error);

    bool isRequest() const { return kind == Kind::request; }
    bool isResponse() const { return kind == Kind::result || kind == Kind::error; }

    enum class ReadFailure {
        notJSON,    // the text is not one JSON value
        notMessage, // JSON, but not a single JSON-RPC 2.0 message (batches included)
    };
    static std::variant<JSONRPCMessage, ReadFailure> read(std::string_view text);

    // Compact JSON; the id is written in the spelling it was read with.
    std::string write() const;
};

} // namespace quorvel::mcp

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The error object of a JSON-RPC response, with the standard codes and their messages.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::mcp {

struct JSONRPCError {
    int code = 0;
    std::string message;
    std::optional<nlohmann::json> data;

    static constexpr int parseErrorCode = -32700;
    static constexpr int invalidRequestCode = -32600;
    static constexpr int methodNotFoundCode = -32601;
    static constexpr int invalidParamsCode = -32602;
    static constexpr int internalErrorCode = -32603;

    // The message is the kind's text, then ": " and the detail when one is given
    // ("Parse error: Invalid JSON: Empty request body").
    static JSONRPCError parseError(std::string_view detail = {});
    static JSONRPCError invalidRequest(std::string_view detail = {});
    static JSONRPCError methodNotFound(std::string_view detail = {});
    static JSONRPCError invalidParams(std::string_view detail = {});
    static JSONRPCError internalError(std::string_view detail = {});

    nlohmann::json toJSON() const;
    // None unless `value` is an object with an integer "code" and a string "message".
    static std::optional<JSONRPCError> from(const nlohmann::json& value);

    bool operator==(const JSONRPCError&) const = default;
};

} // namespace quorvel::mcp

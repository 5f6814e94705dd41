// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/JSONRPCError.h"

#include <cstdint>

namespace quorvel::mcp {

namespace {

// Builds the message as the kind's text plus ": " and the detail only when the detail is
// non-empty, and always leaves data empty. For example, code -32602 with detail "arguments must be
// an object" gives "Invalid params: arguments must be an object".
JSONRPCError make(int code, std::string_view text, std::string_view detail) {
    std::string message(text);
    if (!detail.empty()) {
        message += ": ";
        message += detail;
    }
    return JSONRPCError{code, std::move(message), std::nullopt};
}

} // namespace

JSONRPCError JSONRPCError::parseError(std::string_view detail) {
    return make(parseErrorCode, "Parse error: Invalid JSON", detail);
}
JSONRPCError JSONRPCError::invalidRequest(std::string_view detail) {
    return make(invalidRequestCode, "Invalid Request", detail);
}
JSONRPCError JSONRPCError::methodNotFound(std::string_view detail) {
    return make(methodNotFoundCode, "Method not found", detail);
}
JSONRPCError JSONRPCError::invalidParams(std::string_view detail) {
    return make(invalidParamsCode, "Invalid params", detail);
}
JSONRPCError JSONRPCError::internalError(std::string_view detail) {
    return make(internalErrorCode, "Internal error", detail);
}

// The "data" member is written only when data is set, so a factory-made error becomes just
// {"code":...,"message":...}.
nlohmann::json JSONRPCError::toJSON() const {
    nlohmann::json object{{"code", code}, {"message", message}};
    if (data) object["data"] = *data;
    return object;
}

std::optional<JSONRPCError> JSONRPCError::from(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto code = value.find("code");
    const auto message = value.find("message");
    if (code == value.end() || message == value.end() || !message->is_string()) return std::nullopt;
    if (!code->is_number_integer()) return std::nullopt;
    // An unsigned code above INT32_MAX is rejected before it is read as int64, so a value such as
    // 3000000000 fails here.
    if (code->is_number_unsigned() && code->get<std::uint64_t>() > INT32_MAX) return std::nullopt;
    const auto number = code->get<std::int64_t>();
    // Signed codes outside the int range, such as -3000000000, are rejected, so the cast below
    // cannot lose digits.
    if (number < INT32_MIN || number > INT32_MAX) return std::nullopt;
    JSONRPCError error{static_cast<int>(number), message->get<std::string>(), std::nullopt};
    // A present "data" is kept whatever its JSON type, null included, so toJSON writes it back.
    if (const auto data = value.find("data"); data != value.end()) error.data = *data;
    return error;
}

} // namespace quorvel::mcp

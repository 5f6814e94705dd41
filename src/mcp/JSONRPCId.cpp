// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/JSONRPCId.h"

#include "mcp/BoundedJSON.h"

namespace quorvel::mcp {

// These constructors spell the id by compact serialization of the value, so the text "a" gets the
// spelling "\"a\"".
JSONRPCId::JSONRPCId(std::string text) : value_(std::move(text)), json_(compactJSON(value_)) {}

JSONRPCId::JSONRPCId(std::int64_t number) : value_(number), json_(compactJSON(value_)) {}

std::optional<JSONRPCId> JSONRPCId::from(const nlohmann::json& value, const std::string& rawNumber) {
    if (value.is_string()) return JSONRPCId(value, compactJSON(value));
    if (!value.is_number()) return std::nullopt;
    // Only a non-integer number keeps its raw source spelling, so 1.50 is echoed as 1.50 rather
    // than reprinted as 1.5. Strings and integers are serialized again.
    if (value.is_number_float() && !rawNumber.empty()) return JSONRPCId(value, rawNumber);
    return JSONRPCId(value, compactJSON(value));
}

} // namespace quorvel::mcp

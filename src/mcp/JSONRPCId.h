// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A JSON-RPC request id, a string or a number, kept in the exact spelling it arrived in.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::mcp {

class JSONRPCId {
public:
    explicit JSONRPCId(std::string text);
    explicit JSONRPCId(std::int64_t number);

    // None unless `value` is a string or a number. `rawNumber` is the source spelling of a
    // non-integer number (see BoundedJSON); without it the number is printed the usual way.
    static std::optional<JSONRPCId> from(const nlohmann::json& value, const std::string& rawNumber = {});

    const nlohmann::json& value() const { return value_; }
    // The id as JSON text, exactly as received.
    const std::string& json() const { return json_; }

    // Same JSON value (1 and 1.0 match, as a peer comparing numbers would see them).
    bool operator==(const JSONRPCId& other) const { return value_ == other.value_; }

private:
    JSONRPCId(nlohmann::json value, std::string json) : value_(std::move(value)), json_(std::move(json)) {}

    nlohmann::json value_;
    std::string json_;
};

} // namespace quorvel::mcp

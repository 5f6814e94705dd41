// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Parsing of untrusted JSON text with a nesting cap, keeping the exact spelling of a top-level "id"
// number so that a JSON-RPC answer can repeat it byte for byte.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::mcp {

struct BoundedJSON {
    nlohmann::json value;
    // The source text of the top-level object's "id" member when it is a non-integer number
    // (1.0, 1e3, 123456789012345678901234); empty otherwise.
    std::string rawIdNumber;

    // Deeper documents are refused: copying and printing nlohmann values recurse per level.
    static constexpr std::size_t maxDepth = 256;

    // Strict UTF-8 JSON with nothing after the value; none when the text is not that.
    static std::optional<BoundedJSON> parse(std::string_view text);
};

// Compact text with sorted keys; invalid UTF-8 in strings is replaced rather than thrown on.
std::string compactJSON(const nlohmann::json& value);

} // namespace quorvel::mcp

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JSON read from files that other programs write too. A document that the editor could not write
// back without losing part of it (a key given twice keeps only one value, deep nesting cannot be
// printed) is told apart from one that is not JSON at all.

#include "core/Bytes.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace quorvel {

// The parser's own description of why a text is not a JSON document.
class JSONParseError final : public std::runtime_error {
public:
    explicit JSONParseError(const std::string& message) : std::runtime_error(message) {}
};

struct StrictJSON {
    enum class Problem { none, duplicateKey, tooDeep };

    nlohmann::json value;
    Problem problem = Problem::none;

    static constexpr std::size_t maxDepth = 256;

    // One JSON object or array in UTF-8 (a leading byte-order mark is allowed), nothing after it.
    // Throws JSONParseError for anything else, a lone string or number included. A duplicate key
    // or nesting deeper than maxDepth stops the parse and is reported in `problem`.
    static StrictJSON parse(BytesView text);
};

} // namespace quorvel

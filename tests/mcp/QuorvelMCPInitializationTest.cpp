// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/QuorvelMCPInitialization.h"

#include <gtest/gtest.h>

#include <string>

using quorvel::mcp::QuorvelMCPInitialization::normalized;

// normalized rewrites an initialize body only when params.capabilities.experimental is an object
// holding at least one non-string value, including null. In that case it removes experimental
// entirely and re-serializes the message compactly, with keys in sorted order (id before jsonrpc),
// while keeping the id's spelling such as 1.0. Every other body is returned byte for byte. That
// covers all-string or empty experimental objects, other methods, a non-object experimental or
// capabilities, missing params, batches, invalid JSON and empty text.
TEST(QuorvelMCPInitialization, DropsExperimentalCapabilitiesOnlyWhenOneIsNotAString) {
    struct Case {
        std::string body;
        std::string expected; // empty: unchanged
    };
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"experimental":{"a":"b"}}}})", ""},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"experimental":{}}}})", ""},
        {R"({ "method" : "initialize", "params": {"capabilities": {"experimental": {"a": "b", "c": "d"}}}})", ""},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"experimental":{"a":{"b":true}},"roots":{}},"z":1}})",
         R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{"roots":{}},"z":1}})"},
        {R"({"jsonrpc":"2.0","id":1.0,"method":"initialize","params":{"capabilities":{"experimental":{"a":"b","c":2}}}})",
         R"({"id":1.0,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{}}})"},
        {R"({"jsonrpc":"2.0","id":"x","method":"initialize","params":{"capabilities":{"experimental":{"a":null}}}})",
         R"({"id":"x","jsonrpc":"2.0","method":"initialize","params":{"capabilities":{}}})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"capabilities":{"experimental":{"a":{}}}}})", ""},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"experimental":"x"}}})", ""},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":[]}})", ""},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", ""},
        {R"([{"method":"initialize","params":{"capabilities":{"experimental":{"a":{}}}}}])", ""},
        {"not json {", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // An empty expected means the output must equal the input exactly, spacing included.
        const std::string expected = c.expected.empty() ? c.body : c.expected;
        EXPECT_EQ(normalized(c.body), expected) << c.body;
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/JSONRPCMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

using namespace quorvel::mcp;

namespace {

// Tests how JSONRPCMessage reads text, sorts it into kinds and writes it back. The helper
// readMessage reads text with JSONRPCMessage::read and records a test failure when the result is a
// ReadFailure instead of a message. In that case it returns a default-constructed message, so the
// caller's later checks still run. The tests cover four things: request ids echoed in their
// received spelling, a table of accepted and refused inputs, a nesting cap, and the compact output
// of each kind.
JSONRPCMessage readMessage(const std::string& text) {
    auto read = JSONRPCMessage::read(text);
    EXPECT_TRUE(std::holds_alternative<JSONRPCMessage>(read)) << text;
    return std::holds_alternative<JSONRPCMessage>(read) ? std::get<JSONRPCMessage>(read) : JSONRPCMessage{};
}

} // namespace

TEST(JSONRPCMessage, AnswersCarryTheRequestIdInItsReceivedSpelling) {
    const std::string ids[] = {"7", "-3", "0", "1.0", "1e3", "2.50", "18446744073709551615",
                               "123456789012345678901234567890", R"("abc")", R"("")", R"("\u00e9")"};
    for (const std::string& id : ids) {
        const auto request = readMessage(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})");
        ASSERT_TRUE(request.id) << id;
        const auto answer = JSONRPCMessage::resultResponse(*request.id, nlohmann::json::object()).write();
        const std::string expectedId = id == R"("\u00e9")" ? "\"\xC3\xA9\"" : id;
        EXPECT_EQ(answer, R"({"jsonrpc":"2.0","id":)" + expectedId + R"(,"result":{}})") << id;
    }
}

TEST(JSONRPCMessage, ClassifiesMessagesAndRefusesWhatIsNotOne) {
    struct Case {
        const char* text;
        std::variant<JSONRPCMessage::Kind, JSONRPCMessage::ReadFailure> expected;
    };
    using K = JSONRPCMessage::Kind;
    using F = JSONRPCMessage::ReadFailure;
    // Syntax failures map to notJSON: empty text, truncated text, trailing text and an invalid
    // UTF-8 byte. Valid JSON that is not a single JSON-RPC message maps to notMessage. That
    // includes batches, non-objects, a missing or wrong jsonrpc, a null, boolean or array id on a
    // request, a non-string method, array params, a result without an id, a fractional or
    // out-of-range error code, and no method, result or error. A null id is accepted only on an
    // error response.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})", K::request},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", K::notification},
        {R"({"jsonrpc":"2.0","id":"x","result":{"a":1}})", K::result},
        {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"m"}})", K::error},
        {R"({"jsonrpc":"2.0","id":2,"error":{"code":-1,"message":"m","data":[1]}})", K::error},
        {"", F::notJSON},
        {"{", F::notJSON},
        {R"({"jsonrpc":"2.0","method":"ping"} x)", F::notJSON},
        {"\"\xFF\"", F::notJSON},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", F::notMessage},
        {R"([])", F::notMessage},
        {R"("ping")", F::notMessage},
        {R"({"id":1,"method":"ping"})", F::notMessage},
        {R"({"jsonrpc":"1.0","id":1,"method":"ping"})", F::notMessage},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", F::notMessage},
        {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", F::notMessage},
        {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})", F::notMessage},
        {R"({"jsonrpc":"2.0","id":1,"method":7})", F::notMessage},
        {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[1]})", F::notMessage},
        {R"({"jsonrpc":"2.0","result":{}})", F::notMessage},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":1.5,"message":"m"}})", F::notMessage},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":18446744073709551615,"message":"m"}})", F::notMessage},
        {R"({"jsonrpc":"2.0","id":1})", F::notMessage},
    };
    // Each case's expected variant picks the branch. A Kind means read must succeed with that
    // kind, and a ReadFailure means read must fail with exactly that failure.
    for (const Case& c : cases) {
        const auto read = JSONRPCMessage::read(c.text);
        if (const auto* kind = std::get_if<K>(&c.expected)) {
            ASSERT_TRUE(std::holds_alternative<JSONRPCMessage>(read)) << c.text;
            EXPECT_EQ(std::get<JSONRPCMessage>(read).kind, *kind) << c.text;
        } else {
            ASSERT_TRUE(std::holds_alternative<F>(read)) << c.text;
            EXPECT_EQ(std::get<F>(read), std::get<F>(c.expected)) << c.text;
        }
    }
}

TEST(JSONRPCMessage, RefusesNestingDeeperThanTheCapInsteadOfOverflowingTheStack) {
    // With 200000 levels of nesting, read must report notJSON. If read returned a message instead,
    // std::get would throw, and gtest records that as a failure.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_EQ(std::get<JSONRPCMessage::ReadFailure>(JSONRPCMessage::read(deep)), JSONRPCMessage::ReadFailure::notJSON);
    // 100 levels inside params stay under the cap. Writing the message back reproduces the input
    // byte for byte.
    const std::string params = R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":)" + std::string(100, '[') +
                               std::string(100, ']') + "}}";
    EXPECT_EQ(readMessage(params).write(), params);
}

TEST(JSONRPCMessage, WritesEveryKindAsCompactJSON) {
    // Output has no whitespace. Its keys come in the order jsonrpc, id, then method/params, result
    // or error. parseError uses code -32700 and puts "Parse error: Invalid JSON: " before its
    // text.
    EXPECT_EQ(JSONRPCMessage::request(JSONRPCId(std::string("u-1")), "tools/list", {{"cursor", "c"}}).write(),
              R"({"jsonrpc":"2.0","id":"u-1","method":"tools/list","params":{"cursor":"c"}})");
    EXPECT_EQ(JSONRPCMessage::notification("notifications/initialized").write(),
              R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    EXPECT_EQ(JSONRPCMessage::errorResponse(std::nullopt, JSONRPCError::parseError("Empty request body")).write(),
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: Invalid JSON: Empty request body"}})");
    // Text that is not UTF-8 (from a tool, say) is written with replacement characters, not thrown on.
    EXPECT_EQ(JSONRPCMessage::resultResponse(JSONRPCId(1), {{"t", "a\xFF"}}).write(),
              "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"t\":\"a\xEF\xBF\xBD\"}}");
}

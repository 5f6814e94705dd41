// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/QuorvelStdioTransport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::mcp {
namespace {

using nlohmann::json;
using Oversized = QuorvelStdioTransport::Oversized;

// What the transport reads from `input`: message texts, and "<cut id>" for an oversized line.
std::vector<std::string> receivedFrom(const std::string& input) {
    // Tests QuorvelStdioTransport: newline framing, initialize normalization on receive, the
    // per-line size limit with recovery of the cut request's id, and replacement of answers that
    // are too long. receivedFrom feeds a string in as input and calls receive until it returns
    // nothing. Message texts are collected as they are, and each Oversized item is collected as
    // "<cut id>", where id is its JSON text or "none".
    std::istringstream in(input);
    std::ostringstream out;
    QuorvelStdioTransport transport(in, out);
    std::vector<std::string> received;
    // An empty optional ends the input. Otherwise each item holds either a message's text or an
    // Oversized marker.
    while (auto item = transport.receive()) {
        if (const auto* cut = std::get_if<Oversized>(&*item))
            received.push_back("<cut " + (cut->id ? cut->id->json() : std::string("none")) + ">");
        else
            received.push_back(std::get<std::string>(*item));
    }
    return received;
}

struct FramingCase {
    const char* name;
    std::string input;
    std::vector<std::string> received;
};

TEST(QuorvelStdioTransport, SplitsLinesAsTheStdioFramingDefines) {
    // A "\r" before "\n" is removed, blank lines yield nothing, and a last line without a newline
    // is still delivered. Text is passed on unparsed, so its spacing survives.
    const std::vector<FramingCase> cases = {
        {"one per line", "{\"a\":1}\n{\"b\":2}\n", {"{\"a\":1}", "{\"b\":2}"}},
        {"carriage return dropped", "{\"a\":1}\r\n", {"{\"a\":1}"}},
        {"empty lines skipped", "\n\r\n{\"a\":1}\n\n", {"{\"a\":1}"}},
        {"last line without newline", "{\"a\":1}\n{\"b\":2}", {"{\"a\":1}", "{\"b\":2}"}},
        {"nothing", "", {}},
        {"bytes kept as they came", "{\"b\" : [1, 2]}\n", {"{\"b\" : [1, 2]}"}},
    };
    for (const auto& c : cases) EXPECT_EQ(receivedFrom(c.input), c.received) << c.name;
}

TEST(QuorvelStdioTransport, DropsObjectValuedExperimentalCapabilitiesFromInitialize) {
    const auto received = receivedFrom(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"experimental":{"x":{}}}}})" "\n");
    ASSERT_EQ(received.size(), 1u);
    // The two are compared as parsed JSON because normalized output reorders the keys.
    EXPECT_EQ(json::parse(received[0]), json::parse(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})"));
}

TEST(QuorvelStdioTransport, SkipsALineOverTenMiBAndKeepsReading) {
    // The first line is maxLineBytes of padding plus its JSON wrapper, so it is over the limit.
    // Its id 7 sits at the very end, where the reader can still recover it. Reading then goes on
    // with the next line. The third line holds maxLineBytes+1 bytes with no id at all.
    const std::string padding(QuorvelStdioTransport::maxLineBytes, 'x');
    const std::string input = R"({"method":"tools/call","params":{"text":")" + padding + R"("},"jsonrpc":"2.0","id":7})" +
                              "\n{\"a\":1}\n" + std::string(QuorvelStdioTransport::maxLineBytes + 1, 'y') + "\n";
    EXPECT_EQ(receivedFrom(input), (std::vector<std::string>{"<cut 7>", "{\"a\":1}", "<cut none>"}));
    // Exactly the limit still counts as a message.
    const std::string longest(QuorvelStdioTransport::maxLineBytes, ' ');
    // Exactly maxLineBytes spaces is still delivered as one item, even though it is not JSON.
    EXPECT_EQ(receivedFrom(longest + "\n").size(), 1u);
}

struct CutCase {
    const char* name;
    std::string head;
    std::string tail;
    std::optional<std::string> id; // as JSON text
};

TEST(QuorvelStdioFraming, FindsTheIdOfACutRequestOnlyInTheOutermostObject) {
    // idOfCutMessage gets the kept start and end of a cut line, and takes only a number or string
    // id from the outermost object. At the head it accepted an id after jsonrpc but not after
    // method. At the tail it takes a trailing id, including a string with escaped quotes. It
    // ignores ids nested in params, ids inside strings and non-number, non-string values.
    const std::vector<CutCase> cases = {
        {"id first", R"({"id":5,"method":"tools/call","params":{"a":")", "", "5"},
        {"id after jsonrpc", R"( { "jsonrpc" : "2.0" , "id" : "a\"b", "method")", "", R"("a\"b")"},
        {"id last, the SDK's order", R"({"method":"tools/call")", R"(xx"},"jsonrpc":"2.0","id":12})", "12"},
        {"string id last", "", R"(xx"},"id":"r-1"} )", R"("r-1")"},
        {"string id with an escaped quote", "", R"(,"id":"q\"}")" "}", R"("q\"}")"},
        {"nested id is not the request's", R"({"method":"m","params":{"id":3)", R"("params":{"id":3}})", std::nullopt},
        {"id inside a string", "", R"("text":"a,\"id\":3}"})", std::nullopt},
        {"id after another member first", R"({"method":"m","id":1,)", "", std::nullopt},
        {"not an id value", "", R"(,"id":true})", std::nullopt},
        {"nothing", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto id = QuorvelStdioFraming::idOfCutMessage(c.head, c.tail);
        EXPECT_EQ(id ? std::optional<std::string>(id->json()) : std::nullopt, c.id) << c.name;
    }
}

TEST(QuorvelStdioTransport, AnswersTooLongForTheAgentBecomeAnErrorUnderTheSameId) {
    std::istringstream in;
    std::ostringstream out;
    QuorvelStdioTransport transport(in, out);
    // The text alone fills maxAnswerLineBytes, so the whole line exceeds the limit. send still
    // succeeds, but it writes an internal error under the same id "r". The next small answer is
    // then written unchanged on its own line.
    const std::string big(QuorvelStdioTransport::maxAnswerLineBytes, 'x');
    ASSERT_TRUE(transport.send(JSONRPCMessage::resultResponse(JSONRPCId("r"), json{{"text", big}})));
    ASSERT_TRUE(transport.send(JSONRPCMessage::resultResponse(JSONRPCId(2), json::object())));
    std::istringstream lines(out.str());
    std::string first, second;
    ASSERT_TRUE(std::getline(lines, first));
    ASSERT_TRUE(std::getline(lines, second));
    const json replaced = json::parse(first);
    EXPECT_EQ(replaced["id"], "r");
    EXPECT_EQ(replaced["error"]["code"], JSONRPCError::internalErrorCode);
    EXPECT_EQ(second, R"({"jsonrpc":"2.0","id":2,"result":{}})");
}

} // namespace
} // namespace quorvel::mcp

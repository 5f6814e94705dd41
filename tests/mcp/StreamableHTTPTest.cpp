// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/StreamableHTTP.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace quorvel::mcp;
using nlohmann::json;

namespace {

// Tests StreamableHTTP, which turns an HTTP request into MCPServer calls and a single HTTP
// response. Fixture wires a server whose initialize hook records client names. Its tools/list
// handler echoes its params, and its tools/call handler records each call and throws for
// "explode". respondNow returns the answer directly, while respond hands it to a callback,
// possibly later. The tests cover transport checks with their status codes and error bodies,
// version negotiation, tool handling and refusals, and replies that arrive late.
const std::string initializeBody =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"agent","version":"1"}}})";

// The default headers accept both JSON and event streams and declare a JSON body, so each case can
// change just one header.
HTTPRequest post(std::string body, HTTPHeaders headers = {{"Accept", "application/json, text/event-stream"},
                                                         {"Content-Type", "application/json"}}) {
    return HTTPRequest{"POST", "/mcp", std::move(headers), std::move(body)};
}

struct Fixture {
    MCPServer server{MCPServerInfo{"Quorvel", "1.0.3", std::string("Use the tools.")}};
    std::vector<std::string> clients;
    std::vector<MCPToolCall> calls;

    Fixture() {
        server.setInitializeHook([this](const std::string& name) { clients.push_back(name); });
        // The handler echoes params back, so a test can see exactly what reached it.
        server.setToolsListHandler([](const json& params, const MCPServer::Reply& reply) {
            reply(json{{"tools", json::array({{{"name", "list_tabs"},
                                               {"description", "Lists tabs."},
                                               {"inputSchema", {{"type", "object"}}}}})},
                       {"echo", params}});
        });
        server.setToolsCallHandler([this](const MCPToolCall& call, const MCPServer::Reply& reply) {
            calls.push_back(call);
            // The handler throws for "explode", and the refusals below expect that to become error
            // -32603.
            if (call.name == "explode") throw std::runtime_error("boom");
            reply(json{{"content", json::array({{{"type", "text"}, {"text", call.name}}})}, {"isError", false}});
        });
    }

    HTTPResponse send(const HTTPRequest& request) { return StreamableHTTP::respondNow(request, server); }
};

json bodyOf(const HTTPResponse& response) { return json::parse(response.body); }

} // namespace

TEST(StreamableHTTP, AnswersEachTransportRuleWithItsStatusAndErrorBody) {
    struct Case {
        const char* name;
        HTTPRequest request;
        int status;
        std::optional<std::string> message; // of the JSON-RPC error body; none for 200/202
        int code = 0;
    };
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const std::string notification = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
    // Header names match case-insensitively. Accept must list application/json, with parameters
    // and extra spaces allowed. Content-Type may carry spaces and a charset. A version header must
    // be supported, except on initialize. A notification or a response from the client gets 202,
    // and GET gets 405. A batch gets the same parse error as broken JSON.
    const Case cases[] = {
        {"empty body", post(""), 400, "Parse error: Invalid JSON: Empty request body", -32700},
        {"not JSON", post("{"), 400, "Parse error: Invalid JSON: Invalid JSON-RPC message", -32700},
        {"batch", post("[" + ping + "]"), 400, "Parse error: Invalid JSON: Invalid JSON-RPC message", -32700},
        {"no Accept", post(ping, {{"Content-Type", "application/json"}}), 406,
         "Invalid Request: Not Acceptable: Client must accept application/json", -32600},
        {"Accept without JSON", post(ping, {{"Accept", "text/event-stream"}, {"Content-Type", "application/json"}}),
         406, "Invalid Request: Not Acceptable: Client must accept application/json", -32600},
        {"Accept entry with parameters", post(ping, {{"Accept", "text/html,  application/json;q=0.9"},
                                                     {"Content-Type", "application/json"}}),
         200, std::nullopt},
        {"no Content-Type", post(ping, {{"Accept", "application/json"}}), 415,
         "Invalid Request: Unsupported Media Type: Content-Type must be application/json", -32600},
        {"Content-Type text/plain", post(ping, {{"Accept", "application/json"}, {"Content-Type", "text/plain"}}), 415,
         "Invalid Request: Unsupported Media Type: Content-Type must be application/json", -32600},
        {"Content-Type with charset", post(ping, {{"accept", "application/json"},
                                                  {"content-type", " application/json ; charset=utf-8"}}),
         200, std::nullopt},
        {"unknown protocol version",
         post(ping, {{"Accept", "application/json"}, {"Content-Type", "application/json"},
                     {"mcp-protocol-version", "2026-07-28"}}),
         400,
         "Invalid Request: Bad Request: Unsupported protocol version: 2026-07-28. Supported: 2024-11-05, "
         "2025-03-26, 2025-06-18, 2025-11-25",
         -32600},
        {"known protocol version",
         post(ping, {{"Accept", "application/json"}, {"Content-Type", "application/json"},
                     {"MCP-Protocol-Version", "2024-11-05"}}),
         200, std::nullopt},
        {"initialize ignores the version header",
         post(initializeBody, {{"Accept", "application/json"}, {"Content-Type", "application/json"},
                               {"MCP-Protocol-Version", "1999-01-01"}}),
         200, std::nullopt},
        {"notification", post(notification), 202, std::nullopt},
        {"response from the client", post(R"({"jsonrpc":"2.0","id":5,"result":{}})"), 202, std::nullopt},
        {"request", post(ping), 200, std::nullopt},
        {"GET", HTTPRequest{"GET", "/mcp", {{"Accept", "text/event-stream"}}, ""}, 405,
         "Invalid Request: Method Not Allowed", -32600},
    };
    for (const Case& c : cases) {
        Fixture fixture;
        const HTTPResponse response = fixture.send(c.request);
        EXPECT_EQ(response.status, c.status) << c.name;
        // A 202 carries no body, so the JSON checks are skipped.
        if (c.status == 202) {
            EXPECT_TRUE(response.body.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(response.headers.value("Content-Type"), "application/json") << c.name;
        const json body = bodyOf(response);
        EXPECT_EQ(body["jsonrpc"], "2.0") << c.name;
        if (c.message) {
            // Transport errors carry id null even when the body's request had id 1, as ping does
            // here.
            EXPECT_EQ(body, (json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", c.code}, {"message", *c.message}}}}))
                << c.name;
        } else {
            EXPECT_TRUE(body.contains("result")) << c.name << ": " << response.body;
        }
    }
}

TEST(StreamableHTTP, InitializeNegotiatesTheVersionAndAnnouncesToolsOnly) {
    // Supported versions are echoed back, and an unknown or empty version gets 2025-11-25.
    const std::pair<std::string, std::string> versions[] = {
        {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
        {"2025-11-25", "2025-11-25"}, {"2026-07-28", "2025-11-25"}, {"", "2025-11-25"}};
    for (const auto& [asked, answered] : versions) {
        Fixture fixture;
        json request = json::parse(initializeBody);
        request["params"]["protocolVersion"] = asked;
        const json body = bodyOf(fixture.send(post(request.dump())));
        // Only the tools capability is announced, and the server's instructions are included.
        EXPECT_EQ(body["result"],
                  (json{{"protocolVersion", answered},
                        {"capabilities", {{"tools", json::object()}}},
                        {"serverInfo", {{"name", "Quorvel"}, {"version", "1.0.3"}}},
                        {"instructions", "Use the tools."}}))
            << asked;
        // Each initialize calls the hook once with clientInfo.name.
        EXPECT_EQ(fixture.clients, std::vector<std::string>{"agent"});
    }
}

TEST(StreamableHTTP, ServesRequestsWithoutInitializeAndRefusesUnknownMethods) {
    Fixture fixture;
    // tools/call works without a prior initialize, and its arguments reach the handler unchanged.
    const json call = bodyOf(fixture.send(post(
        R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"list_tabs","arguments":{"a":1}}})")));
    EXPECT_EQ(call["id"], "c");
    EXPECT_EQ(call["result"]["content"][0]["text"], "list_tabs");
    ASSERT_EQ(fixture.calls.size(), 1u);
    EXPECT_EQ(fixture.calls[0].arguments, (json{{"a", 1}}));

    // Missing arguments reach the handler as an empty object.
    fixture.send(post(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_tabs"}})"));
    ASSERT_EQ(fixture.calls.size(), 2u);
    EXPECT_EQ(fixture.calls[1].arguments, json::object());

    const json list = bodyOf(fixture.send(post(R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{"cursor":"x"}})")));
    EXPECT_EQ(list["result"]["tools"][0]["inputSchema"]["type"], "object");
    EXPECT_EQ(list["result"]["echo"], (json{{"cursor", "x"}}));

    struct Case {
        const char* body;
        int code;
    };
    // An unknown method gives -32601. A tools/call without a name or with non-object arguments
    // gives -32602. An initialize with only protocolVersion gives -32602. A handler that throws
    // gives -32603. All of them come back as HTTP 200 carrying the request's id 4.
    const Case refusals[] = {
        {R"({"jsonrpc":"2.0","id":4,"method":"resources/list"})", -32601},
        {R"({"jsonrpc":"2.0","id":4,"method":"server/discover"})", -32601},
        {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{}})", -32602},
        {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"x","arguments":[1]}})", -32602},
        {R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})", -32602},
        {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"explode"}})", -32603},
    };
    for (const Case& c : refusals) {
        const HTTPResponse response = fixture.send(post(c.body));
        EXPECT_EQ(response.status, 200) << c.body;
        EXPECT_EQ(bodyOf(response)["error"]["code"], c.code) << c.body;
        EXPECT_EQ(bodyOf(response)["id"], 4) << c.body;
    }
    EXPECT_EQ(bodyOf(fixture.send(post(R"({"jsonrpc":"2.0","id":5,"method":"ping"})")))["result"], json::object());
}

TEST(StreamableHTTP, AToolThatRepliesLaterIsAnsweredWhenItDoes) {
    MCPServer server(MCPServerInfo{"S", "1", std::nullopt});
    MCPServer::Reply pending;
    // The handler keeps the reply without calling it, so respond has nothing to send yet.
    server.setToolsCallHandler([&](const MCPToolCall&, MCPServer::Reply reply) { pending = std::move(reply); });
    std::vector<HTTPResponse> answers;
    StreamableHTTP::respond(post(R"({"jsonrpc":"2.0","id":1.0,"method":"tools/call","params":{"name":"t"}})"), server,
                            [&](HTTPResponse response) { answers.push_back(std::move(response)); });
    ASSERT_TRUE(answers.empty());
    ASSERT_TRUE(pending);
    pending(json{{"content", json::array()}});
    // A second call of the same reply is ignored, so only one answer exists. That answer keeps the
    // id spelled 1.0.
    pending(json{{"twice", true}});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].body, R"({"jsonrpc":"2.0","id":1.0,"result":{"content":[]}})");

    // Without a reply by the time respondNow returns, the request still gets an answer.
    EXPECT_EQ(StreamableHTTP::respondNow(post(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"t"}})"), server)
                  .status,
              500);
    // pending now holds request 2's reply, which is called after respondNow already answered with
    // 500.
    pending(json::object());
}

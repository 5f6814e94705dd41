// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/MCPClient.h"

#include "mcp/HTTPListener.h"
#include "mcp/StreamableHTTP.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

using namespace quorvel::mcp;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A listener serving a small tools-only server behind a bearer-token check, recording what came.
class Service {
public:
    // Replaces the normal answer when set (to misbehave on purpose).
    std::function<std::optional<HTTPResponse>(const HTTPRequest&)> override;

    // Tests MCPClient end to end against a real HTTPListener, plus HTTPEndpoint address parsing.
    // Service runs an MCPServer with one tool, "echo", on a port the listener picks itself, and
    // only authenticated requests reach StreamableHTTP::respond. For each request it logs the
    // method, the MCP-Protocol-Version header and the Host header. The initialize hook adds its
    // own log line, so tests can check both the order and the headers of requests. An optional
    // override replaces the normal answer so the client can be tested against a misbehaving
    // server.
    Service() {
        // The hook's "client <name>" line lands in the log between HTTP request lines. This shows
        // where initialize handling happened relative to later requests.
        server_.setInitializeHook([this](const std::string& name) { record("client " + name); });
        server_.setToolsListHandler([](const json&, const MCPServer::Reply& reply) {
            reply(json{{"tools", json::array({{{"name", "echo"}, {"inputSchema", {{"type", "object"}}}}})}});
        });
        // Any tool name is answered. The arguments come back as compact JSON text, and isError is
        // true for every name except "echo".
        server_.setToolsCallHandler([](const MCPToolCall& call, const MCPServer::Reply& reply) {
            reply(json{{"content", json::array({{{"type", "text"}, {"text", call.arguments.dump()}}})},
                       {"isError", call.name != "echo"}});
        });
        // Port 0 lets the listener choose a free port. The handler writes the log through record
        // and the test reads it through log(); both lock mutex_.
        const auto started = listener_.start(0, [this](HTTPRequest request, HTTPResponder respond) {
            // "-" marks a missing header. The first log line "POST - host" therefore shows that
            // the initialize request carried no protocol version header.
            record(request.method + " " + request.headers.value("MCP-Protocol-Version").value_or("-") + " " +
                   request.headers.value("Host").value_or("-"));
            // An override that returns nullopt falls through to the normal token check and answer.
            if (override) {
                if (auto answer = override(request)) return respond(std::move(*answer));
            }
            // The token is checked after the override, so an override answers even a request with
            // a wrong token. The 401 carries a JSON-RPC error body and a WWW-Authenticate
            // challenge.
            if (request.headers.value("Authorization") != "Bearer secret")
                return respond(StreamableHTTP::errorResponse(401, JSONRPCError::invalidRequest("Authentication required"),
                                                             {{"WWW-Authenticate", "Bearer realm=\"Test\""}}));
            // StreamableHTTP::respond may call its callback after it returns, when a tool replies
            // later. The lambda copies respond so it stays callable until then.
            StreamableHTTP::respond(request, server_, [respond](HTTPResponse response) { respond(std::move(response)); });
        });
        EXPECT_TRUE(started);
        port = started.port;
    }

    std::vector<std::string> log() {
        std::lock_guard lock(mutex_);
        return log_;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/mcp"; }
    // Every client this builds sends the Authorization header with the given token, so passing
    // another token exercises the 401 path.
    MCPClient client(std::string token = "secret", HTTPClientOptions options = {}) const {
        return MCPClient(*HTTPEndpoint::parse(url()), MCPClientInfo{"checker", "1.0.3"},
                         {{"Authorization", "Bearer " + token}}, options);
    }

    std::uint16_t port = 0;

private:
    void record(std::string line) {
        std::lock_guard lock(mutex_);
        log_.push_back(std::move(line));
    }

    MCPServer server_{MCPServerInfo{"Quorvel", "1.0.3", std::string("Instructions.")}};
    HTTPListener listener_;
    std::mutex mutex_;
    std::vector<std::string> log_;
};

} // namespace

TEST(MCPClient, InitializesListsAndCallsToolsAgainstTheListener) {
    Service service;
    MCPClient client = service.client();
    // The negotiated version, server name, version and instructions all come from the initialize
    // result.
    const MCPInitializeResult initialized = client.initialize();
    EXPECT_EQ(initialized.protocolVersion, "2025-11-25");
    EXPECT_EQ(initialized.serverName, "Quorvel");
    EXPECT_EQ(initialized.serverVersion, "1.0.3");
    EXPECT_EQ(initialized.instructions, "Instructions.");

    EXPECT_EQ(client.listTools()["tools"].size(), 1u);
    const json result = client.callTool("echo", {{"a", 1}});
    EXPECT_EQ(result["content"][0]["text"], R"({"a":1})");
    EXPECT_EQ(result["isError"], false);
    // An isError tool result is returned as a normal result, not thrown.
    EXPECT_EQ(client.callTool("other")["isError"], true);

    const std::string host = "127.0.0.1:" + std::to_string(service.port);
    // Four client calls produce five POSTs. initialize sends a first POST without a version header
    // and a second one carrying the negotiated version. Every later POST also carries 2025-11-25.
    EXPECT_EQ(service.log(), (std::vector<std::string>{"POST - " + host, "client checker",
                                                       "POST 2025-11-25 " + host, "POST 2025-11-25 " + host,
                                                       "POST 2025-11-25 " + host, "POST 2025-11-25 " + host}));
    // request also accepts a caller-chosen string id. This call comes after the log snapshot, so
    // it does not affect the list above.
    EXPECT_EQ(client.request("tools/list", nullptr, JSONRPCId(std::string("8c6f-uuid")))["tools"].size(), 1u);
}

TEST(MCPClient, ReportsEachKindOfFailureClearly) {
    struct Case {
        const char* name;
        std::function<std::optional<HTTPResponse>(const HTTPRequest&)> override;
        std::string token;
        MCPClientError::Kind kind;
        std::string message;
    };
    // answer turns a fixed response into an override that ignores the request.
    const auto answer = [](HTTPResponse response) {
        return [response](const HTTPRequest&) -> std::optional<HTTPResponse> { return response; };
    };
    // A non-2xx status becomes an httpStatus error reading "HTTP <status>: <JSON-RPC error
    // message>". Everything below maps to invalidResponse: an event-stream content type, a
    // response whose id does not match (99 here), an unsupported protocolVersion, and serverInfo
    // without a name.
    const Case cases[] = {
        {"wrong token", nullptr, "wrong", MCPClientError::Kind::httpStatus,
         "HTTP 401: Invalid Request: Authentication required"},
        {"disabled", answer(StreamableHTTP::errorResponse(503, JSONRPCError::internalError("MCP is disabled"))), "secret",
         MCPClientError::Kind::httpStatus, "HTTP 503: Internal error: MCP is disabled"},
        {"not JSON", answer(HTTPResponse{200, {{"Content-Type", "text/event-stream"}}, "data: {}\n\n"}), "secret",
         MCPClientError::Kind::invalidResponse, "The server did not answer with JSON."},
        {"other id", answer(HTTPResponse{200, {{"Content-Type", "application/json"}}, R"({"jsonrpc":"2.0","id":99,"result":{}})"}),
         "secret", MCPClientError::Kind::invalidResponse, "The server's answer is not the response to the request."},
        {"unknown version",
         answer(HTTPResponse{200,
                             {{"Content-Type", "application/json"}},
                             R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"1999-01-01","serverInfo":{"name":"x","version":"1"},"capabilities":{}}})"}),
         "secret", MCPClientError::Kind::invalidResponse,
         "The server speaks protocol version 1999-01-01, which is not supported."},
        {"no server name",
         answer(HTTPResponse{200,
                             {{"Content-Type", "application/json"}},
                             R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18","serverInfo":{"version":"1"}}})"}),
         "secret", MCPClientError::Kind::invalidResponse, "The server's answer has no server name."},
    };
    // Each case gets a fresh Service, so an override set for one case never answers another.
    for (const Case& c : cases) {
        Service service;
        service.override = c.override;
        MCPClient client = service.client(c.token);
        try {
            client.initialize();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const MCPClientError& error) {
            EXPECT_EQ(error.kind, c.kind) << c.name;
            EXPECT_EQ(std::string(error.what()), c.message) << c.name;
        }
    }

    // Without initialize, the server still answers an unknown method with JSON-RPC error -32601.
    // The client raises that as rpcError and attaches the error object.
    Service service;
    MCPClient client = service.client();
    try {
        client.request("resources/list");
        ADD_FAILURE() << "unknown method accepted";
    } catch (const MCPClientError& error) {
        EXPECT_EQ(error.kind, MCPClientError::Kind::rpcError);
        ASSERT_TRUE(error.rpcError);
        EXPECT_EQ(error.rpcError->code, -32601);
    }
}

TEST(MCPClient, GivesUpOnAServerThatIsGoneOrSilent) {
    // The listener is destroyed at the end of this block, which frees its port. The next connect
    // is expected to find nothing listening there.
    std::uint16_t freedPort = 0;
    {
        HTTPListener listener;
        freedPort = listener.start(0, [](HTTPRequest, HTTPResponder) {}).port;
    }
    MCPClient refused(*HTTPEndpoint::parse("http://127.0.0.1:" + std::to_string(freedPort) + "/mcp"), {"c", "1"});
    try {
        refused.initialize();
        ADD_FAILURE() << "connected to nothing";
    } catch (const MCPClientError& error) {
        // A refused connection is reported as a transport error whose text names the address it
        // tried.
        EXPECT_EQ(error.kind, MCPClientError::Kind::transport);
        EXPECT_NE(std::string(error.what()).find("Could not connect to 127.0.0.1:"), std::string::npos) << error.what();
    }

    // The handler stores each responder without ever calling it, so every request stays unanswered
    // and the only way out for the client is a timeout.
    std::vector<HTTPResponder> held;
    std::mutex mutex;
    HTTPListener silent;
    const auto started = silent.start(0, [&](HTTPRequest, HTTPResponder respond) {
        std::lock_guard lock(mutex);
        held.push_back(std::move(respond));
    });
    // The two option sets swap which of the first two durations is 200ms. Both must end with the
    // same timeout message, which shows that each duration alone limits the request.
    const HTTPClientOptions shortWait{200ms, 10s, 1024, {}};
    const HTTPClientOptions shortOverall{10s, 200ms, 1024, {}};
    for (const auto& options : {shortWait, shortOverall}) {
        MCPClient client(*HTTPEndpoint::parse("http://127.0.0.1:" + std::to_string(started.port) + "/mcp"), {"c", "1"}, {},
                         options);
        try {
            client.request("ping");
            ADD_FAILURE() << "a silent server answered";
        } catch (const MCPClientError& error) {
            EXPECT_EQ(error.kind, MCPClientError::Kind::transport);
            EXPECT_STREQ(error.what(), "The request timed out.");
        }
    }
    silent.stop();
}

TEST(HTTPEndpoint, SplitsHTTPAddresses) {
    struct Case {
        const char* url;
        std::optional<std::tuple<std::string, std::uint16_t, std::string>> parts;
    };
    // The scheme is matched case-insensitively, the default port is 80, the fragment is dropped
    // and the query is kept. A bracketed IPv6 host loses its brackets, and an empty path becomes
    // "/", even in front of a query. Refused: https, an empty host, port 0, ports above 65535,
    // non-digit ports, user info, and text without a scheme.
    const Case cases[] = {
        {"http://127.0.0.1:17327/mcp", std::make_tuple("127.0.0.1", 17327, "/mcp")},
        {"HTTP://localhost/mcp?x=1#frag", std::make_tuple("localhost", 80, "/mcp?x=1")},
        {"http://[::1]:8080", std::make_tuple("::1", 8080, "/")},
        {"http://h?q", std::make_tuple("h", 80, "/?q")},
        {"https://127.0.0.1/mcp", std::nullopt},
        {"http://:80/mcp", std::nullopt},
        {"http://h:0/", std::nullopt},
        {"http://h:70000/", std::nullopt},
        {"http://h:12x/", std::nullopt},
        {"http://user@h/", std::nullopt},
        {"127.0.0.1:17327", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto endpoint = HTTPEndpoint::parse(c.url);
        ASSERT_EQ(endpoint.has_value(), c.parts.has_value()) << c.url;
        if (!endpoint) continue;
        EXPECT_EQ(std::make_tuple(endpoint->host, endpoint->port, endpoint->target), *c.parts) << c.url;
    }
    // authority puts the brackets back around an IPv6 host so that the port stays separable.
    EXPECT_EQ(HTTPEndpoint::parse("http://[::1]:8080/")->authority(), "[::1]:8080");
    // Written back, an address names the same place (with the port spelt out).
    EXPECT_EQ(HTTPEndpoint::parse("http://[::1]:8080/mcp")->url(), "http://[::1]:8080/mcp");
    // url lower-cases the scheme and writes the default port out.
    EXPECT_EQ(HTTPEndpoint::parse("HTTP://h?q")->url(), "http://h:80/?q");
}

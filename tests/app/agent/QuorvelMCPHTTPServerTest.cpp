// SPDX-License-Identifier: GPL-3.0-or-later
// The endpoint against a real socket on 127.0.0.1: admission in its order, MCP through our own
// client, and what happens to a request in flight when access goes off. Tokens are compared,
// never printed.
#include "app/agent/QuorvelMCPHTTPServer.h"
#include "app/agent/QuorvelMCPService.h"
#include "app/agent/QuorvelMCPToolProvider.h"
#include "app/editor/QuorvelApplication.h"
#include "mcp/MCPClient.h"
#include "QuorvelVersion.h"

#include "MCPServiceTestSupport.h"

#include <utility>
#include <boost/asio.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>
#include <optional>
#include <string>
#include <thread>

using namespace quorvel;
using test::ServiceFixture;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// One parsed HTTP answer. status stays 0 when the bytes read never form a complete response, so a
// broken exchange fails the status checks rather than passing on defaults. closedAfter is true
// only when reading ended because the server closed the connection.
struct Answer {
    int status = 0;
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;
    bool closedAfter = false;

    // Parses with exceptions turned off, so a non-JSON body does not throw here. errorMessage
    // gives an empty string when the body has no /error/message, as for a 200 result; the admitted
    // cases compare against "".
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
    std::string errorMessage() const { return json().value("/error/message"_json_pointer, std::string()); }
};

// Sends raw bytes, reads until the server closes, and parses the one answer.
Answer exchangeRaw(std::uint16_t port, std::string bytes) {
    // A fresh io_context and socket for each call, so every exchange is its own connection and the
    // server's close can be observed.
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    // Only keeps a broken build from hanging the suite.
    timeval limit{30, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    boost::system::error_code ec;
    // A write error is not checked here; the read loop below ends on the socket's error, and the
    // parse then decides what the answer is.
    asio::write(socket, asio::buffer(bytes), ec);
    std::string raw;
    std::array<char, 16384> chunk;
    // Reads until the first error: eof when the server closes, or the SO_RCVTIMEO timeout. The
    // bytes are appended before ec is checked, so a chunk that arrives with the error is kept.
    while (true) {
        const std::size_t n = socket.read_some(asio::buffer(chunk), ec);
        raw.append(chunk.data(), n);
        if (ec) break;
    }
    Answer answer;
    // Only a clean eof counts as a close; a timeout or reset leaves closedAfter false, so
    // expectConnectionHeaders fails.
    answer.closedAfter = ec == asio::error::eof;
    http::response_parser<http::string_body> parser;
    std::string_view rest = raw;
    // put may consume only part of what it is given, so the unconsumed rest is fed again until the
    // parser reports a whole message. Any bytes after the first response are ignored.
    while (!rest.empty() && !parser.is_done()) {
        const std::size_t used = parser.put(asio::buffer(rest.data(), rest.size()), ec);
        if (ec) return answer;
        rest.remove_prefix(used);
    }
    // Running out of bytes before the message is complete leaves status at 0.
    if (!parser.is_done()) return answer;
    const auto message = parser.release();
    answer.status = message.result_int();
    for (const auto& field : message) {
        std::string name(field.name_string());
        // Names are lower-cased so lookups such as "connection" match whatever case the server
        // sends. A repeated header keeps only its last value.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        answer.headers[name] = std::string(field.value());
    }
    answer.body = message.body();
    return answer;
}

// A hand-built request, so a case can send exactly the headers it wants, including none at all or
// a bad Host. Default: POST /mcp.
struct Request {
    std::string method = "POST";
    std::string target = "/mcp";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string bytes() const {
        // Headers go out in their listed order. Content-Length is always added from the body size,
        // so a GET with a cleared body sends Content-Length: 0.
        std::string text = method + " " + target + " HTTP/1.1\r\n";
        for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return text;
    }
};

// A plain tools/list call. It is admitted traffic, and as the check at the end of the first test
// shows, it leaves requestCount at 0.
const std::string listTools = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";

class QuorvelMCPHTTPServerTest : public testing::Test {
protected:
    // Every test starts with access on and the server listening on its bound port.
    void SetUp() override { fixture.setEnabled(true); ASSERT_TRUE(fixture.service->enabled()); }

    std::string host() const { return "127.0.0.1:" + std::to_string(fixture.boundPort()); }
    // A request that passes every admission check.
    Request admitted(std::string body = listTools) const {
        // Each header is set to a value that passes its check. Cases then change one thing at a
        // time.
        return {"POST", "/mcp",
                {{"Host", host()}, {"Authorization", fixture.bearer()}, {"Content-Type", "application/json"},
                 {"Accept", "application/json, text/event-stream"}},
                std::move(body)};
    }
    // The port is copied and the bytes are built before the worker starts, so the worker touches
    // no fixture state while it blocks on the socket.
    Answer send(const Request& request) {
        const std::uint16_t port = fixture.boundPort();
        return test::offMainThread([port, bytes = request.bytes()] { return exchangeRaw(port, bytes); });
    }
    // Dereferences the parsed endpoint directly, assuming the service's endpoint string always
    // parses. The name is what the client announces in initialize.
    mcp::MCPClient client(const std::string& name = "Test agent") const {
        return mcp::MCPClient(*mcp::HTTPEndpoint::parse(fixture.service->endpoint().toStdString()), {name, "1"},
                              {{"Authorization", fixture.bearer()}});
    }

    ServiceFixture fixture;
};

// Every answer, whether a refusal or a success, must carry Connection: close, Cache-Control:
// no-store and a Content-Length equal to the body length, and the server must then close the
// socket. A missing header compares as "".
void expectConnectionHeaders(const Answer& answer, const std::string& context) {
    EXPECT_EQ(answer.headers.count("connection") ? answer.headers.at("connection") : "", "close") << context;
    EXPECT_EQ(answer.headers.count("cache-control") ? answer.headers.at("cache-control") : "", "no-store") << context;
    EXPECT_EQ(answer.headers.count("content-length") ? answer.headers.at("content-length") : "",
              std::to_string(answer.body.size()))
        << context;
    EXPECT_TRUE(answer.closedAfter) << context;
}

TEST_F(QuorvelMCPHTTPServerTest, AdmissionChecksRunInOrderWithTheirAnswers) {
    // Copies the admitted request and applies one change, so each case differs from a passing
    // request only in what it names.
    const auto with = [&](std::function<void(Request&)> change) {
        Request request = admitted();
        change(request);
        return request;
    };
    // Removes every field with this exact-case name and then appends the new value. nullopt leaves
    // the header out entirely.
    const auto setHeader = [](Request& r, const std::string& name, std::optional<std::string> value) {
        std::erase_if(r.headers, [&](const auto& field) { return field.first == name; });
        if (value) r.headers.emplace_back(name, *value);
    };
    const std::string wrongToken = "Bearer " + std::string(64, '0');
    const std::string realm = "Bearer realm=\"Quorvel\"";
    // Each row has a label, a request, the expected status and error message, and one header the
    // answer must carry (an empty name means none). The "… before …" rows pin the order: path,
    // then Host, then Origin, then token, then method. "scheme case" and "extra space" show that
    // the Authorization value must match exactly.
    const struct {
        const char* name;
        Request request;
        int status;
        std::string message;
        std::pair<std::string, std::string> extraHeader;
    } cases[] = {
        {"trailing slash", with([](Request& r) { r.target = "/mcp/"; }), 404, "Invalid Request: Not found", {}},
        {"query string", with([](Request& r) { r.target = "/mcp?x=1"; }), 404, "Invalid Request: Not found", {}},
        {"path before token",
         with([&](Request& r) { r.target = "/"; setHeader(r, "Authorization", std::nullopt); }), 404,
         "Invalid Request: Not found", {}},
        {"localhost", with([&](Request& r) { setHeader(r, "Host", "localhost:" + std::to_string(fixture.boundPort())); }),
         403, "Invalid Request: Invalid host", {}},
        {"no port", with([&](Request& r) { setHeader(r, "Host", "127.0.0.1"); }), 403, "Invalid Request: Invalid host", {}},
        {"default port", with([&](Request& r) { setHeader(r, "Host", "127.0.0.1:17327"); }), 403,
         "Invalid Request: Invalid host", {}},
        {"no host", with([&](Request& r) { setHeader(r, "Host", std::nullopt); }), 403, "Invalid Request: Invalid host", {}},
        {"host before token", with([&](Request& r) {
             // A bad Host with no token gets 403, not 401, so Host is judged before
             // authentication.
             setHeader(r, "Host", "localhost");
             setHeader(r, "Authorization", std::nullopt);
         }),
         403, "Invalid Request: Invalid host", {}},
        {"origin", with([&](Request& r) { setHeader(r, "Origin", "http://127.0.0.1"); }), 403,
         "Invalid Request: Browser access is disabled", {}},
        {"origin before token", with([&](Request& r) {
             // Even the literal Origin "null" is refused, and it is refused ahead of a wrong
             // token.
             setHeader(r, "Origin", "null");
             setHeader(r, "Authorization", wrongToken);
         }),
         403, "Invalid Request: Browser access is disabled", {}},
        {"no token", with([&](Request& r) { setHeader(r, "Authorization", std::nullopt); }), 401,
         "Invalid Request: Authentication required", {"www-authenticate", realm}},
        {"wrong token", with([&](Request& r) { setHeader(r, "Authorization", wrongToken); }), 401,
         "Invalid Request: Authentication required", {"www-authenticate", realm}},
        {"scheme case", with([&](Request& r) { setHeader(r, "Authorization", "bearer " + fixture.bearer().substr(7)); }),
         401, "Invalid Request: Authentication required", {"www-authenticate", realm}},
        {"extra space", with([&](Request& r) { setHeader(r, "Authorization", "Bearer  " + fixture.bearer().substr(7)); }),
         401, "Invalid Request: Authentication required", {"www-authenticate", realm}},
        {"GET without token", with([&](Request& r) {
             // GET without a token gets 401, not 405, so authentication is checked before the
             // method.
             r.method = "GET";
             r.body.clear();
             setHeader(r, "Authorization", std::nullopt);
         }),
         401, "Invalid Request: Authentication required", {"www-authenticate", realm}},
        {"GET with token", with([](Request& r) { r.method = "GET"; r.body.clear(); }), 405,
         "Invalid Request: Only POST is supported", {"allow", "POST"}},
        {"DELETE with token", with([](Request& r) { r.method = "DELETE"; r.body.clear(); }), 405,
         "Invalid Request: Only POST is supported", {"allow", "POST"}},
        {"admitted", admitted(), 200, "", {}},
    };
    // Cases are sent one at a time, each on its own connection.
    for (const auto& c : cases) {
        const Answer answer = send(c.request);
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(answer.errorMessage(), c.message) << c.name;
        // All refusals share one JSON-RPC shape: code -32600 (invalid request), a null id and a
        // JSON content type.
        if (c.status != 200) {
            EXPECT_EQ(answer.json().value("/error/code"_json_pointer, 0), -32600) << c.name;
            EXPECT_TRUE(answer.json().at("id").is_null()) << c.name;
            EXPECT_EQ(answer.headers.count("content-type") ? answer.headers.at("content-type") : "", "application/json")
                << c.name;
        }
        if (!c.extraHeader.first.empty()) {
            EXPECT_EQ(answer.headers.count(c.extraHeader.first) ? answer.headers.at(c.extraHeader.first) : "",
                      c.extraHeader.second)
                << c.name;
        }
        // WWW-Authenticate appears exactly on 401 answers and on no others.
        EXPECT_EQ(answer.headers.count("www-authenticate"), c.status == 401 ? 1u : 0u) << c.name;
        expectConnectionHeaders(answer, c.name);
    }
    // Nothing above reaches the activity record: refusals are not counted, and neither is the
    // admitted tools/list.
    EXPECT_EQ(fixture.service->requestCount(), 0);
}

// The catalogue as agents receive it, to the byte: any change to a tool's name, text, schema or
// annotations shows here first.
TEST_F(QuorvelMCPHTTPServerTest, ToolsListAnswerIsTheGoldenCatalogue) {
    // The editor's real tool provider is swapped in for the one exchange. The fixture's fake is
    // restored before any ASSERT can return early, so later code in the fixture sees its own store
    // again.
    QuorvelMCPToolProvider editorTools;
    fixture.service->setStore(&editorTools);
    const Answer answer = send(admitted());
    fixture.service->setStore(&fixture.tools);
    ASSERT_EQ(answer.status, 200);

    // Read in binary mode so the comparison is byte for byte, with no newline translation.
    std::ifstream file(QUORVEL_TEST_DATA "/agent/tools-list.golden.json", std::ios::binary);
    ASSERT_TRUE(file) << "tests/app/agent/tools-list.golden.json is missing";
    const std::string golden{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The first differing offset is used only to make the failure readable. When one text is a
    // prefix of the other, at equals the shorter length, so both substr calls stay in range.
    const auto differ = std::mismatch(golden.begin(), golden.end(), answer.body.begin(), answer.body.end());
    const auto at = static_cast<std::size_t>(differ.first - golden.begin());
    EXPECT_TRUE(answer.body == golden) << "first difference at byte " << at << ": golden \""
                                       << golden.substr(at, 80) << "\", sent \"" << answer.body.substr(at, 80) << '"';
}

TEST_F(QuorvelMCPHTTPServerTest, StaleAccessPeriodIsAnsweredAsDisabled) {
    mcp::HTTPRequest request;
    request.method = "POST";
    request.target = "/mcp";
    mcp::HTTPResponse answer;
    // Calls the handler directly with a freshly made UUID as the access period. It cannot match
    // the current period, so even with access on the answer is 503 with -32603 "disabled".
    fixture.service->handle(request, QUuid::createUuid(), [&](mcp::HTTPResponse response) { answer = std::move(response); });
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(nlohmann::json::parse(answer.body).at("error").at("message"), "Internal error: MCP is disabled");
    EXPECT_EQ(nlohmann::json::parse(answer.body).at("error").at("code"), -32603);
}

TEST_F(QuorvelMCPHTTPServerTest, AgentSessionThroughOurOwnClient) {
    // With writing allowed, the fake provider records the new_document call as authorized (checked
    // at the end).
    fixture.service->setAllowsWriting(true);
    // The client is captured by value and its calls change its state, hence mutable. All three
    // steps run on one connection-owning client off the main thread.
    const auto session = test::offMainThread([agent = client("Agent\tSeven")]() mutable {
        auto initialized = agent.initialize();
        auto listed = agent.listTools();
        auto called = agent.callTool("new_document");
        return std::make_tuple(std::move(initialized), std::move(listed), std::move(called));
    });
    // The serverInfo, instructions and capabilities come from the fixture's service; the only
    // capability advertised is tools.
    const auto& [initialized, listed, called] = session;
    EXPECT_EQ(initialized.serverName, "Quorvel");
    EXPECT_EQ(initialized.serverVersion, QuorvelVersion::text);
    EXPECT_EQ(initialized.instructions, "Use the tools.");
    EXPECT_EQ(initialized.result.at("capabilities"), nlohmann::json({{"tools", nlohmann::json::object()}}));
    EXPECT_EQ(listed.at("tools"), fixture.tools.catalogue);
    // The whole catalogue comes back in one page, with no cursor to follow.
    EXPECT_FALSE(listed.contains("nextCursor"));
    EXPECT_EQ(called.at("content").at(0).at("text"), "ran new_document");

    // The announced "Agent\tSeven" is recorded with the tab removed. Only the tool call is
    // counted; initialize and tools/list are not.
    EXPECT_EQ(fixture.service->lastClientName(), "AgentSeven");
    EXPECT_EQ(fixture.service->requestCount(), 1);
    EXPECT_EQ(fixture.service->lastToolName(), "new_document");
    ASSERT_EQ(fixture.tools.calls.size(), 1u);
    EXPECT_TRUE(fixture.tools.calls[0].authorized);
}

TEST_F(QuorvelMCPHTTPServerTest, ToolCallWithoutInitializeIsServed) {
    // No initialize first: the tool call is served anyway.
    const auto called = test::offMainThread([agent = client()]() mutable { return agent.callTool("list_tabs"); });
    EXPECT_EQ(called.at("content").at(0).at("text"), "ran list_tabs");
    EXPECT_EQ(fixture.service->requestCount(), 1);
    // The client name is set only by initialize, so it stays null here.
    EXPECT_TRUE(fixture.service->lastClientName().isNull());
}

TEST_F(QuorvelMCPHTTPServerTest, ToolThatAnswersLaterIsAnsweredWhenItDoes) {
    // The fake answers its calls later rather than inside the call. Two calls in a row must both
    // complete, and afterwards no request may be left waiting in the HTTP server.
    fixture.tools.deferReply = true;
    const auto called = test::offMainThread([agent = client()]() mutable {
        return std::make_pair(agent.callTool("list_tabs"), agent.callTool("new_document"));
    });
    EXPECT_EQ(called.first.at("content").at(0).at("text"), "ran list_tabs");
    EXPECT_EQ(called.second.at("content").at(0).at("text"), "ran new_document");
    EXPECT_EQ(fixture.service->requestCount(), 2);
    EXPECT_EQ(fixture.service->http()->requestsWaiting(), 0);
}

TEST_F(QuorvelMCPHTTPServerTest, InitializeWithObjectExperimentalCapabilitiesIsServed) {
    // Both a flat and a nested object under capabilities.experimental must be accepted.
    for (const char* experimental : {R"({"a":"b"})", R"({"a":{"b":true}})"}) {
        const std::string body =
            std::string(R"({"jsonrpc":"2.0","id":"x","method":"initialize","params":{"protocolVersion":"2025-06-18",)") +
            R"("clientInfo":{"name":"Exp","version":"1"},"capabilities":{"experimental":)" + experimental + "}}}";
        const Answer answer = send(admitted(body));
        EXPECT_EQ(answer.status, 200) << experimental;
        EXPECT_EQ(answer.json().value("/result/serverInfo/name"_json_pointer, std::string()), "Quorvel") << experimental;
        // A string id is echoed back unchanged.
        EXPECT_EQ(answer.json().at("id"), "x") << experimental;
        expectConnectionHeaders(answer, experimental);
    }
    // The last initialize's clientInfo name is the one recorded.
    EXPECT_EQ(fixture.service->lastClientName(), "Exp");
}

TEST_F(QuorvelMCPHTTPServerTest, RequestWaitingWhenAccessGoesOffIsAnsweredDisabled) {
    const std::uint16_t port = fixture.boundPort();
    // The request goes out on its own thread, while the loop below keeps the main thread busy
    // without running its event loop. The server therefore cannot hand the request on, and it is
    // counted as waiting.
    auto pending = std::async(std::launch::async, [port, bytes = admitted().bytes()] { return exchangeRaw(port, bytes); });
    // The main thread stays busy here, so the request waits for it, as behind a long tool call.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Busy-waits with a 30-second cap so a server that never queues the request fails the ASSERT
    // rather than hanging.
    while (fixture.service->http()->requestsWaiting() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_GE(fixture.service->http()->requestsWaiting(), 1);

    // Access goes off while the request is still queued. qWaitFor then runs the event loop until
    // the future is ready.
    fixture.setEnabled(false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30'000));
    const Answer answer = pending.get();
    // The queued request is answered 503 "disabled" with the usual closing headers, not left
    // hanging and not served.
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.errorMessage(), "Internal error: MCP is disabled");
    expectConnectionHeaders(answer, "disabled");
}

TEST_F(QuorvelMCPHTTPServerTest, ToolCallOutlivingItsAccessPeriodIsAnsweredRevoked) {
    // Access is switched off, and persisted, from inside the running tool call.
    fixture.tools.duringCall = [&] { fixture.service->setEnabled(false, QuorvelMCPService::Persist::yes); };
    const Answer answer = send(admitted(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"new_document"}})"));
    // The call is answered at the tool level, as a 200 whose result has isError true and the
    // revoked text, rather than as an HTTP error. The withheld call is not counted.
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json().value("/result/content/0/text"_json_pointer, std::string()),
              "Quorvel MCP access has been revoked.");
    EXPECT_EQ(answer.json().value("/result/isError"_json_pointer, false), true);
    EXPECT_EQ(fixture.service->requestCount(), 0);
    // The switch-off started inside the call completes asynchronously; the wait ends once it has
    // settled, and the status then reads Off.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.service->isChanging(); }, 30'000));
    EXPECT_EQ(fixture.service->status(), "Off");
}

TEST_F(QuorvelMCPHTTPServerTest, ConnectionCheckReportsTheCatalogueAndIsNotRecorded) {
    // The check reports the tool count from the fake catalogue and the current write mode. It
    // neither records a client name nor counts a request.
    ServiceFixture::await([&](auto done) { fixture.service->testConnection(done); });
    EXPECT_EQ(fixture.service->testMessage(), "Connection check passed · 2 tools available · Read only");
    EXPECT_FALSE(fixture.service->isTesting());
    EXPECT_TRUE(fixture.service->lastClientName().isNull());
    EXPECT_EQ(fixture.service->requestCount(), 0);

    // Changing the write permission clears the previous check message, so a stale "Read only"
    // result is not shown.
    fixture.service->setAllowsWriting(true);
    EXPECT_TRUE(fixture.service->testMessage().isNull());
    ServiceFixture::await([&](auto done) { fixture.service->testConnection(done); });
    EXPECT_EQ(fixture.service->testMessage(), "Connection check passed · 2 tools available · Read & write");

    // A catalogue that is an object rather than a tool list makes the check fail with the
    // turn-off-and-on advice.
    fixture.tools.catalogue = nlohmann::json::object();
    ServiceFixture::await([&](auto done) { fixture.service->testConnection(done); });
    EXPECT_EQ(fixture.service->testMessage(), "Connection check failed. Turn access off and on, then try again.");
}

TEST_F(QuorvelMCPHTTPServerTest, ConnectionCheckOverlappingSwitchOffLeavesNoMessage) {
    bool finished = false;
    // The check is only started here; its callback fires later from the event loop.
    fixture.service->testConnection([&] { finished = true; });
    ASSERT_TRUE(fixture.service->isTesting());
    // Switching off while the check is in flight still runs the callback but leaves no message,
    // pass or fail.
    fixture.setEnabled(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 30'000));
    EXPECT_FALSE(fixture.service->isTesting());
    EXPECT_TRUE(fixture.service->testMessage().isNull());
}

TEST_F(QuorvelMCPHTTPServerTest, RotatedTokenLocksOutTheOldOne) {
    const std::string old = fixture.bearer();
    // Rotation keeps access on. admitted() then reads fixture.bearer() afresh, so only the copied
    // old value is stale.
    ServiceFixture::await([&](auto done) { fixture.service->rotateToken(done); });
    ASSERT_TRUE(fixture.service->enabled());
    Request stale = admitted();
    // Only the Authorization value changes, to the pre-rotation bearer; every other header still
    // passes.
    for (auto& [name, value] : stale.headers)
        if (name == "Authorization") value = old;
    EXPECT_EQ(send(stale).status, 401);
    EXPECT_EQ(send(admitted()).status, 200);
}

} // namespace

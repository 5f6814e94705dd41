// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/agent/QuorvelMCPStdioBridge.h"

#include "MCPServiceTestSupport.h"
#include "app/platform/SocketOwner.h"
#include "mcp/HTTPListener.h"
#include "QuorvelVersion.h"

#include <utility>
#include <boost/asio.hpp>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using mcp::JSONRPCError;
using mcp::JSONRPCMessage;
using nlohmann::json;
using mcp::QuorvelStdioTransport;
using test::ServiceFixture;

// Runs the bridge over the given input lines and returns its answers by id (null for none).
std::map<std::string, json> bridged(mcp::MCPClient& editor, const std::optional<std::string>& instructions,
                                    const std::vector<std::string>& lines) {
    // Each line gets its own trailing newline, so the transport sees one message per line,
    // including the deliberately malformed one.
    std::string input;
    for (const auto& line : lines) input += line + "\n";
    std::istringstream in(input);
    std::ostringstream out;
    QuorvelStdioTransport transport(in, out);
    // serve returns once the input stream is exhausted, so the whole exchange is finished before
    // the output is read back.
    test::offMainThread([&] {
        QuorvelMCPStdioBridge::serve(editor, instructions, transport);
        return true;
    });
    // Answers are keyed by the dumped JSON id: numeric 1 becomes "1", string "p" becomes "\"p\"",
    // and an answer without a usable id becomes "null". A second answer with the same id would
    // overwrite the first.
    std::map<std::string, json> answers;
    std::istringstream written(out.str());
    for (std::string line; std::getline(written, line);) {
        const json answer = json::parse(line);
        answers[answer["id"].dump()] = answer;
    }
    return answers;
}

// The id is parsed as JSON so callers choose its type: "1" yields a number and "\"p\"" a string.
// Params are left out entirely when null, not sent as null.
std::string request(const std::string& id, const std::string& method, const json& params = nullptr) {
    json message{{"jsonrpc", "2.0"}, {"id", json::parse(id)}, {"method", method}};
    if (!params.is_null()) message["params"] = params;
    return message.dump();
}

// The editor client talks to the real service over HTTP, while the agent side is fed through
// in-memory streams.
TEST(QuorvelMCPStdioBridge, ServesTheAgentAndForwardsOnlyToolRequestsToTheEditor) {
    ServiceFixture fixture;
    fixture.setEnabled(true);
    const auto endpoint = mcp::HTTPEndpoint::parse(fixture.service->endpoint().toStdString());
    ASSERT_TRUE(endpoint);
    auto editor = QuorvelMCPStdioBridge::editorClient(*endpoint, fixture.service->token()->toStdString());
    // The bridge's own handshake with the editor happens here, before any agent line; its
    // instructions are later handed to the agent.
    const auto initialized = test::offMainThread([&] { return editor.initialize(); });
    EXPECT_EQ(fixture.service->lastClientName(), "Quorvel desktop bridge");

    // The _meta block with a progress token is included to check that the forwarded params arrive
    // unchanged, not rebuilt from name and arguments.
    const json callParams{{"name", "list_tabs"}, {"arguments", {{"k", "v"}}}, {"_meta", {{"progressToken", 3}}}};
    // The notification has no id and so gets no answer. "{not json" cannot be parsed, so its error
    // answer carries a null id.
    const auto answers = bridged(
        editor, initialized.instructions,
        {
            request("1", "initialize",
                    {{"protocolVersion", "2025-06-18"},
                     {"capabilities", {{"experimental", {{"a", {{"b", 1}}}}}}},
                     {"clientInfo", {{"name", "agent"}, {"version", "9"}}}}),
            R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
            request("\"p\"", "ping"),
            request("2", "tools/list", {{"cursor", "c1"}}),
            request("3", "tools/call", callParams),
            request("4", "server/discover"),
            request("5", "resources/list"),
            "{not json",
        });

    // These values come from the bridge itself, which announces only the tools capability whatever
    // the agent's capabilities say.
    const json& init = answers.at("1")["result"];
    EXPECT_EQ(init["serverInfo"], json({{"name", "Quorvel"}, {"version", QuorvelVersion::text}}));
    EXPECT_EQ(init["instructions"], fixture.tools.instructionText);
    EXPECT_EQ(init["capabilities"], json({{"tools", json::object()}}));
    EXPECT_EQ(answers.at("\"p\"")["result"], json::object());
    EXPECT_EQ(answers.at("2")["result"]["tools"], fixture.tools.catalogue);
    EXPECT_EQ(answers.at("3")["result"]["content"][0]["text"], "ran list_tabs");
    // Methods the bridge does not handle are refused locally with method-not-found and are not
    // forwarded.
    for (const char* unknown : {"4", "5"})
        EXPECT_EQ(answers.at(unknown)["error"]["code"], JSONRPCError::methodNotFoundCode) << unknown;
    EXPECT_EQ(answers.at("null")["error"]["code"], JSONRPCError::parseErrorCode);

    // Only the single tools/call reached the tool implementation, carrying exactly the params the
    // agent sent.
    ASSERT_EQ(fixture.tools.calls.size(), 1u);
    EXPECT_EQ(fixture.tools.calls[0].params, callParams);
    EXPECT_EQ(fixture.service->requestCount(), 1);
    // The agent's own initialize stops at the bridge.
    EXPECT_EQ(fixture.service->lastClientName(), "Quorvel desktop bridge");
}

// The client is initialized while the service is enabled. Disabling it afterwards, without
// persisting, makes every later forwarded request fail.
TEST(QuorvelMCPStdioBridge, AForwardingFailureAnswersThatRequestAndServingGoesOn) {
    ServiceFixture fixture;
    fixture.setEnabled(true);
    const auto endpoint = mcp::HTTPEndpoint::parse(fixture.service->endpoint().toStdString());
    auto editor = QuorvelMCPStdioBridge::editorClient(*endpoint, fixture.service->token()->toStdString());
    test::offMainThread([&] { return editor.initialize(); });
    // Persist::no keeps the disabled state from being stored.
    fixture.setEnabled(false, QuorvelMCPService::Persist::no);

    const auto answers = bridged(editor, std::nullopt,
                                 {request("1", "tools/call", {{"name", "list_tabs"}}), request("2", "tools/list"),
                                  request("3", "ping")});
    // The failed forwards are still answered, each with an error and never with a result, so the
    // agent is not left waiting.
    for (const char* failed : {"1", "2"}) {
        EXPECT_TRUE(answers.at(failed).contains("error")) << failed;
        EXPECT_FALSE(answers.at(failed).contains("result")) << failed;
    }
    // Ping is answered by the bridge without the editor, so it succeeds after the failures.
    EXPECT_EQ(answers.at("3")["result"], json::object());
    // No tool ran, because the request was refused before reaching the tools.
    EXPECT_TRUE(fixture.tools.calls.empty());
}

// An editor that records what reaches it and answers tools/list with a page and tools/call with
// a JSON-RPC error.
struct RecordingEditor {
    // Listening on port 0 lets the system pick a free port, which the constructor stores in port.
    mcp::HTTPListener listener;
    // Guards requests, since the listener's handler appends to it while the test thread reads it
    // afterwards.
    std::mutex mutex;
    std::vector<mcp::HTTPRequest> requests;
    std::uint16_t port = 0;

    RecordingEditor() {
        port = listener.start(0, [this](mcp::HTTPRequest request, mcp::HTTPResponder respond) {
            // std::get throws if the body does not read as a JSON-RPC message, so a malformed
            // forward fails loudly instead of being recorded.
            const auto message = std::get<JSONRPCMessage>(JSONRPCMessage::read(request.body));
            {
                const std::lock_guard lock(mutex);
                requests.push_back(request);
            }
            mcp::HTTPResponse response;
            response.status = 200;
            response.headers.set("Content-Type", "application/json");
            // tools/list gets a page with a nextCursor, and every other method gets an
            // invalid-params error, so the test can see both a result and an error pass through.
            response.body = message.method == "tools/list"
                                ? JSONRPCMessage::resultResponse(*message.id, {{"tools", json::array()}, {"nextCursor", "n"}}).write()
                                : JSONRPCMessage::errorResponse(*message.id, JSONRPCError::invalidParams("Unknown tool: x")).write();
            respond(std::move(response));
        }).port;
    }
};

// The 64-character token is arbitrary, since this editor never checks it; the test only checks
// that it is sent as a bearer header.
TEST(QuorvelMCPStdioBridge, ForwardsTheAgentsParamsUnderAFreshUUIDAndAnswersUnderTheAgentsId) {
    RecordingEditor recording;
    ASSERT_NE(recording.port, 0);
    // The endpoint is built by hand because this editor is a bare HTTP listener rather than the
    // service.
    mcp::HTTPEndpoint endpoint{"127.0.0.1", recording.port, "/mcp"};
    auto editor = QuorvelMCPStdioBridge::editorClient(endpoint, std::string(64, 'a'));
    const json listParams{{"cursor", "c2"}, {"_meta", {{"x", 1}}}};
    const auto answers = bridged(editor, std::nullopt,
                                 {request("\"L\"", "tools/list", listParams), request("9", "tools/call", {{"name", "x"}})});

    // The editor's page, including nextCursor, reaches the agent unchanged under the agent's
    // string id "L".
    EXPECT_EQ(answers.at("\"L\"")["result"], json({{"tools", json::array()}, {"nextCursor", "n"}}));
    // The editor's own refusal reaches the agent as it was.
    EXPECT_EQ(answers.at("9")["error"], JSONRPCError::invalidParams("Unknown tool: x").toJSON());

    // Both requests were forwarded. Their ids must be lowercase UUID strings, distinct from each
    // other and from the agent's ids.
    ASSERT_EQ(recording.requests.size(), 2u);
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    std::vector<std::string> ids;
    for (const auto& sent : recording.requests) {
        const json body = json::parse(sent.body);
        ASSERT_TRUE(body["id"].is_string());
        ids.push_back(body["id"]);
        EXPECT_TRUE(std::regex_match(ids.back(), uuid)) << ids.back();
        EXPECT_EQ(sent.headers.value("Authorization"), "Bearer " + std::string(64, 'a'));
        // The agent's params, including _meta, must arrive at the editor exactly as sent.
        if (body["method"] == "tools/list") EXPECT_EQ(body["params"], listParams);
        else EXPECT_EQ(body["params"], json({{"name", "x"}}));
    }
    EXPECT_NE(ids[0], ids[1]);
}


// A listener in a child process that runs as `user`: it takes one connection and reports how
// many bytes arrived before the client hung up.
class ForeignListener {
public:
    // One pipe carries the chosen port from child to parent, the other carries the final byte
    // count. If either pipe fails, nothing is forked and port() stays 0.
    explicit ForeignListener(uid_t user) {
        int ports[2], counts[2];
        if (::pipe(ports) != 0 || ::pipe(counts) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            // Only async-signal-safe calls from here: the parent has threads.
            ::close(ports[0]);
            ::close(counts[0]);
            // The group must change before the user, because after setuid the process no longer
            // has the right to change its group. Exit code 2 marks a failed drop, 3 a failed
            // socket setup.
            if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(2);
            const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            // Binding loopback with port 0 lets the kernel choose a port; getsockname then reads
            // back the one it picked.
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (::bind(listening, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listening, 4) != 0 ||
                ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0)
                ::_exit(3);
            const std::uint16_t port = ntohs(address.sin_port);
            (void)!::write(ports[1], &port, sizeof port);
            // Only one connection is accepted. The client's hang-up, or the receive timeout below,
            // ends the read loop.
            const int connection = ::accept(listening, nullptr, nullptr);
            // A 20-second receive timeout bounds the read loop, so the child still reports a count
            // if the client never closes.
            timeval tv{20, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            std::int64_t total = 0;
            char buffer[4096];
            // The loop sums everything read until end of stream, an error or the timeout, so a
            // client that sends nothing before closing yields 0.
            for (ssize_t n; (n = ::read(connection, buffer, sizeof buffer)) > 0;) total += n;
            (void)!::write(counts[1], &total, sizeof total);
            ::_exit(0);
        }
        ::close(ports[1]);
        ::close(counts[1]);
        // The parent closed its write end first, so if the child exits before writing, this read
        // returns 0 instead of blocking, and the port becomes 0.
        if (::read(ports[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
        ::close(ports[0]);
        counts_ = counts[0];
    }
    // The child is killed and reaped even if it already exited, so no zombie outlives the test.
    ~ForeignListener() {
        if (counts_ >= 0) ::close(counts_);
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }

    std::uint16_t port() const { return port_; }
    // What the client sent before it closed the connection.
    std::int64_t bytesReceived() {
        std::int64_t total = -1;
        if (::read(counts_, &total, sizeof total) != sizeof total) return -1;
        return total;
    }

private:
    pid_t child_ = -1;
    int counts_ = -1;
    std::uint16_t port_ = 0;
};

// The first part checks, as any user, that the owner lookup identifies this process's own loopback
// connection.
TEST(QuorvelMCPStdioBridge, OffersTheTokenOnlyToAListenerOfTheSameUser) {
    // The owner the check reads for a connection to a listener of this very process.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
    boost::asio::ip::tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    const mcp::HTTPConnectionEnds ends{"127.0.0.1", client.local_endpoint().port(), "127.0.0.1",
                                       acceptor.local_endpoint().port()};
    EXPECT_EQ(SocketOwner::ofPeer(ends), ::geteuid());
    EXPECT_TRUE(SocketOwner::peerIsThisUser(ends));
    EXPECT_FALSE(SocketOwner::peerBelongsTo(ends, ::geteuid() + 1));
    mcp::HTTPConnectionEnds unknown = ends;
    // Flipping the low bit gives a neighbouring port, for example 50001 becomes 50000, which no
    // connection in this pair uses, so the lookup finds no owner.
    unknown.localPort = static_cast<std::uint16_t>(ends.localPort ^ 1);
    EXPECT_FALSE(SocketOwner::ofPeer(unknown));

    // Starting a listener as a different user needs setuid, so the rest runs only as root.
    if (::geteuid() != 0) GTEST_SKIP() << "a listener of another user needs root to start";
    ForeignListener squatter(65534);
    ASSERT_NE(squatter.port(), 0);
    auto bridge = QuorvelMCPStdioBridge::editorClient({"127.0.0.1", squatter.port(), "/mcp"}, "the-real-token");
    // The handshake must fail because the listener belongs to another user.
    EXPECT_THROW(bridge.initialize(), mcp::MCPClientError);
    // A count of 0 shows the client hung up without sending any bytes, so neither the request nor
    // the token reached the listener.
    EXPECT_EQ(squatter.bytesReceived(), 0);
}

} // namespace
} // namespace quorvel

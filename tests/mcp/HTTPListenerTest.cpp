// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/HTTPListener.h"

#include <utility>
#include <boost/asio.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace quorvel::mcp;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

struct Received {
    std::string raw;
    std::optional<http::response<http::string_body>> response;
};

// A blocking peer on 127.0.0.1. The receive timeout only keeps a broken build from hanging.
class Peer {
public:
    explicit Peer(std::uint16_t port) : socket_(io_) {
        socket_.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
        timeval tv{30, 0};
        ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    void send(const std::string& bytes) {
        boost::system::error_code ec;
        asio::write(socket_, asio::buffer(bytes), ec);
    }
    void shutdownSend() {
        boost::system::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
    }
    // Reads until the server closes, then parses what came.
    Received receiveAll() {
        Received received;
        std::array<char, 65536> chunk;
        while (true) {
            boost::system::error_code ec;
            const std::size_t n = socket_.read_some(asio::buffer(chunk), ec);
            received.raw.append(chunk.data(), n);
            if (ec) break;
        }
        http::response_parser<http::string_body> parser;
        parser.body_limit(16 * 1024 * 1024);
        std::string_view rest = received.raw;
        while (!rest.empty() && !parser.is_done()) {
            boost::system::error_code ec;
            const std::size_t used = parser.put(asio::buffer(rest.data(), rest.size()), ec);
            if (ec) break;
            rest.remove_prefix(used);
        }
        if (parser.is_done()) received.response = parser.release();
        return received;
    }

private:
    asio::io_context io_;
    tcp::socket socket_;
};

std::string post(const std::string& body, const std::string& extraHeaders = {}) {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extraHeaders +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Every answer the listener sends has these, whatever the handler set.
void expectListenerFraming(const http::response<http::string_body>& response) {
    EXPECT_EQ(response[http::field::connection], "close");
    EXPECT_EQ(response[http::field::cache_control], "no-store");
    EXPECT_EQ(response[http::field::content_length], std::to_string(response.body().size()));
    EXPECT_EQ(response.count(http::field::content_length), 1u);
}

// Records the requests the handler saw; answers them with their body size unless told to hold.
class Recorder {
public:
    bool hold = false;

    HTTPListener::Handler handler() {
        return [this](HTTPRequest request, HTTPResponder respond) {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (hold) held_.push_back(std::move(respond));
            else
                respond(HTTPResponse{200,
                                     {{"Content-Type", "application/json"}, {"Connection", "keep-alive"}, {"Content-Length", "1"}},
                                     nlohmann::json{{"size", request.body.size()}}.dump()});
            changed_.notify_all();
        };
    }
    std::vector<HTTPRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    HTTPResponder waitForHeld(std::size_t index) {
        std::unique_lock lock(mutex_);
        const bool arrived = changed_.wait_for(lock, 30s, [&] { return held_.size() > index; });
        if (!arrived) throw std::runtime_error("no request arrived");
        return held_[index];
    }
    void dropHeld() {
        std::lock_guard lock(mutex_);
        held_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<HTTPRequest> requests_;
    std::vector<HTTPResponder> held_;
};

struct Running {
    Recorder recorder;
    HTTPListener listener;
    std::uint16_t port = 0;

    explicit Running(HTTPListenerOptions options = {}) : listener(options) {
        const auto started = listener.start(0, recorder.handler());
        EXPECT_TRUE(started) << started.message;
        port = started.port;
    }
};

std::string headerLines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "X-Line-" + std::to_string(i) + ": v\r\n";
    return lines;
}

} // namespace

TEST(HTTPListener, EnforcesTheRequestLimitsAndAnswersEachWithItsStatus) {
    const std::string mebibyte(1024 * 1024, 'a');
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        bool reachesHandler;
    };
    const Case cases[] = {
        {"body of exactly 1 MiB", post(mebibyte), 200, true},
        {"one byte more", post(mebibyte + "a"), 413, false},
        {"chunked past the limit",
         "POST /mcp HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n" + mebibyte + "\r\n1\r\na\r\n0\r\n\r\n",
         413, false},
        {"64 header lines", "POST /mcp HTTP/1.1\r\n" + headerLines(63) + "Content-Length: 0\r\n\r\n", 200, true},
        {"65 header lines", "POST /mcp HTTP/1.1\r\n" + headerLines(64) + "Content-Length: 0\r\n\r\n", 431, false},
        {"65 lines with a body announced past the limit",
         "POST /mcp HTTP/1.1\r\n" + headerLines(64) + "Content-Length: 2000000\r\n\r\n", 431, false},
        {"head larger than 64 KiB", "POST /mcp HTTP/1.1\r\nX-Big: " + std::string(70000, 'b') + "\r\n\r\n", 431, false},
        {"Authorization twice", post("{}", "Authorization: Bearer a\r\nauthorization: Bearer b\r\n"), 400, false},
        {"Origin twice", post("{}", "Origin: a\r\nOrigin: a\r\n"), 400, false},
        {"MCP-Protocol-Version twice", post("{}", "MCP-Protocol-Version: 1\r\nmcp-protocol-version: 1\r\n"), 400, false},
        {"Host twice", post("{}", "HOST: 127.0.0.1\r\n"), 400, false},
        {"Content-Type twice", post("{}", "content-type: text/plain\r\n"), 400, false},
        {"another header twice", post("{}", "X-A: 1\r\nX-A: 2\r\n"), 200, true},
        {"malformed request line", "POST /mcp HTTP/9\r\n\r\n", 400, false},
        {"bad header line", "POST /mcp HTTP/1.1\r\nNo colon here\r\n\r\n", 400, false},
        {"two Content-Lengths", "POST /mcp HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400, false},
    };
    Running running;
    for (const Case& c : cases) {
        const std::size_t before = running.recorder.requests().size();
        Peer peer(running.port);
        peer.send(c.bytes);
        peer.shutdownSend();
        const Received received = peer.receiveAll();
        ASSERT_TRUE(received.response) << c.name << ": " << received.raw.substr(0, 200);
        EXPECT_EQ(received.response->result_int(), static_cast<unsigned>(c.status)) << c.name;
        expectListenerFraming(*received.response);
        EXPECT_EQ(running.recorder.requests().size(), before + (c.reachesHandler ? 1 : 0)) << c.name;
        if (!c.reachesHandler) {
            EXPECT_EQ(nlohmann::json::parse(received.response->body()),
                      (nlohmann::json{{"jsonrpc", "2.0"},
                                      {"id", nullptr},
                                      {"error", {{"code", -32600}, {"message", "Invalid Request: Request rejected"}}}}))
                << c.name;
            EXPECT_EQ((*received.response)[http::field::content_type], "application/json") << c.name;
        }
    }
    const auto requests = running.recorder.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().body.size(), mebibyte.size());
}

TEST(HTTPListener, HandsTheRequestOverAsReceived) {
    Running running;
    Peer peer(running.port);
    peer.send("PoST /mcp/?a=1 HTTP/1.1\r\nhost: 127.0.0.1:5\r\nX-Same: 1\r\nx-same: 2\r\nContent-Length: 3\r\n\r\nabc");
    const Received received = peer.receiveAll();
    ASSERT_TRUE(received.response);
    const auto requests = running.recorder.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PoST");
    EXPECT_EQ(requests[0].target, "/mcp/?a=1");
    EXPECT_EQ(requests[0].headers.value("Host"), "127.0.0.1:5");
    EXPECT_EQ(requests[0].headers.value("X-SAME"), "1");
    EXPECT_EQ(requests[0].headers.count("x-same"), 2u);
    EXPECT_EQ(requests[0].body, "abc");
}

TEST(HTTPListener, ClosesASilentConnectionWhileServingOthers) {
    HTTPListenerOptions options;
    options.readTimeout = 300ms;
    Running running(options);
    Peer silent(running.port);
    Peer halfway(running.port);
    halfway.send("POST /mcp HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");

    Peer active(running.port);
    active.send(post("{}"));
    const Received served = active.receiveAll();
    ASSERT_TRUE(served.response);
    EXPECT_EQ(served.response->result_int(), 200u);

    EXPECT_EQ(silent.receiveAll().raw, "");
    EXPECT_EQ(halfway.receiveAll().raw, "");
    EXPECT_EQ(running.recorder.requests().size(), 1u);
}

TEST(HTTPListener, RefusesAGetAtOnceWhileAPostIsServedAndTakesAnswersFromAnyThread) {
    Running running;
    running.recorder.hold = true;
    Peer poster(running.port);
    poster.send(post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})"));
    HTTPResponder pending = running.recorder.waitForHeld(0);

    Peer getter(running.port);
    getter.send("GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
    const Received refused = getter.receiveAll();
    ASSERT_TRUE(refused.response);
    EXPECT_EQ(refused.response->result_int(), 405u);
    EXPECT_EQ((*refused.response)[http::field::allow], "POST");
    EXPECT_EQ(nlohmann::json::parse(refused.response->body())["error"]["message"],
              "Invalid Request: Only POST is supported");
    expectListenerFraming(*refused.response);
    EXPECT_EQ(running.recorder.requests().size(), 1u);

    std::thread([pending] { pending(HTTPResponse{200, {{"Content-Type", "application/json"}}, "{\"late\":true}"}); })
        .join();
    const Received answered = poster.receiveAll();
    ASSERT_TRUE(answered.response);
    EXPECT_EQ(answered.response->body(), "{\"late\":true}");
    expectListenerFraming(*answered.response);

    // With no POST in flight a GET reaches the handler like any request.
    Peer laterGetter(running.port);
    laterGetter.send("GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    running.recorder.waitForHeld(1)(HTTPResponse{405, {{"Allow", "POST"}}, ""});
    const Received later = laterGetter.receiveAll();
    ASSERT_TRUE(later.response);
    EXPECT_EQ(later.response->result_int(), 405u);
    EXPECT_EQ(running.recorder.requests().size(), 2u);
}

TEST(HTTPListener, SanitisesWhatAHandlerAnswers) {
    struct Case {
        const char* name;
        HTTPResponse answer;
        unsigned status;
        std::string body;
    };
    const Case cases[] = {
        {"header injection dropped", HTTPResponse{200, {{"X-Evil", "a\r\nSet-Cookie: b"}, {"Bad Name", "v"}, {"X-Ok", "1"}}, "ok"},
         200, "ok"},
        {"impossible status", HTTPResponse{42, {}, "x"}, 500, ""},
        {"status without a body", HTTPResponse{204, {}, ""}, 500, ""},
        {"202 without body", HTTPResponse{202, {}, ""}, 202, ""},
    };
    for (const Case& c : cases) {
        HTTPListener listener;
        const auto started = listener.start(0, [&](HTTPRequest, HTTPResponder respond) { respond(c.answer); });
        ASSERT_TRUE(started);
        Peer peer(started.port);
        peer.send(post("{}"));
        const Received received = peer.receiveAll();
        ASSERT_TRUE(received.response) << c.name;
        EXPECT_EQ(received.response->result_int(), c.status) << c.name;
        expectListenerFraming(*received.response);
        if (!c.body.empty()) {
            EXPECT_EQ(received.response->body(), c.body) << c.name;
        }
        EXPECT_EQ(received.raw.find("Set-Cookie"), std::string::npos) << c.name;
        EXPECT_EQ(received.response->count("Bad Name"), 0u) << c.name;
    }
}

TEST(HTTPListener, AnswersForgottenRequestsAndSurvivesAnswersAfterStop) {
    Running running;
    running.recorder.hold = true;
    Peer forgotten(running.port);
    forgotten.send(post("{}"));
    running.recorder.waitForHeld(0);
    running.recorder.dropHeld();
    const Received received = forgotten.receiveAll();
    ASSERT_TRUE(received.response);
    EXPECT_EQ(received.response->result_int(), 500u);

    Peer pending(running.port);
    pending.send(post("{}"));
    HTTPResponder late = running.recorder.waitForHeld(0);
    running.listener.stop();
    EXPECT_FALSE(running.listener.isRunning());
    EXPECT_EQ(pending.receiveAll().raw, "");
    late(HTTPResponse{200, {}, "too late"});

    // A stopped listener starts again, on a fresh port if asked.
    const auto again = running.listener.start(0, running.recorder.handler());
    EXPECT_TRUE(again) << again.message;
}

TEST(HTTPListener, ReportsAPortThatIsTakenAsAnError) {
    HTTPListener first;
    const auto started = first.start(0, [](HTTPRequest, HTTPResponder) {});
    ASSERT_TRUE(started);
    // A listening socket without SO_REUSEPORT keeps the port even from SO_REUSEADDR.
    HTTPListener second;
    const auto refused = second.start(started.port, [](HTTPRequest, HTTPResponder) {});
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error, std::errc::address_in_use);
    EXPECT_EQ(refused.message, "Address already in use.");
    EXPECT_FALSE(second.isRunning());
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/HTTPListener.h"

#include <utility>
#include <boost/asio.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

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

// Holds every byte the server sent, plus the response parsed from them; `response` stays empty
// when the bytes do not form one complete HTTP response.
struct Received {
    std::string raw;
    std::optional<http::response<http::string_body>> response;
};

// A blocking peer on 127.0.0.1. The receive timeout only keeps a broken build from hanging.
class Peer {
public:
    // Connects at once, so the listener must already be running on `port`; the 30 second receive
    // timeout turns a listener that never closes into a failed read instead of a stuck test.
    explicit Peer(std::uint16_t port) : socket_(io_) {
        socket_.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
        timeval tv{30, 0};
        ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    // Errors are ignored, so a listener that closes before taking everything does not throw; the
    // test judges what comes back instead.
    void send(const std::string& bytes) {
        boost::system::error_code ec;
        asio::write(socket_, asio::buffer(bytes), ec);
    }
    // A half-close: the peer tells the listener that no more request bytes follow while it can
    // still read the answer.
    void shutdownSend() {
        boost::system::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
    }
    // Reads until the server closes, then parses what came.
    Received receiveAll() {
        // Reading stops at the first error, which includes the end of stream after the listener
        // closes and the receive timeout; bytes that arrive with that read are kept.
        Received received;
        std::array<char, 65536> chunk;
        while (true) {
            boost::system::error_code ec;
            const std::size_t n = socket_.read_some(asio::buffer(chunk), ec);
            received.raw.append(chunk.data(), n);
            if (ec) break;
        }
        http::response_parser<http::string_body> parser;
        // Raised so that a large answer is not refused by the client-side parser.
        parser.body_limit(16 * 1024 * 1024);
        std::string_view rest = received.raw;
        // `put` may take only part of the bytes at a time, so it is fed again from where it
        // stopped until the message is done or the bytes are not valid HTTP.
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

// `extraHeaders` goes in before Content-Length and must end each line with CRLF itself; the length
// is always that of `body`, so only the headers can make the request wrong.
std::string post(const std::string& body, const std::string& extraHeaders = {}) {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extraHeaders +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Every answer the listener sends has these, whatever the handler set.
void expectListenerFraming(const http::response<http::string_body>& response) {
    // Checked against values the handler may have set differently: Recorder answers with
    // `Connection: keep-alive` and a wrong `Content-Length: 1`, so these lines show that the
    // listener replaces them.
    EXPECT_EQ(response[http::field::connection], "close");
    EXPECT_EQ(response[http::field::cache_control], "no-store");
    EXPECT_EQ(response[http::field::content_length], std::to_string(response.body().size()));
    // Exactly one Content-Length, so the handler's own copy was dropped rather than kept beside
    // the listener's.
    EXPECT_EQ(response.count(http::field::content_length), 1u);
}

// Records the requests the handler saw; answers them with their body size unless told to hold.
class Recorder {
public:
    // When true the responder is stored in `held_` instead of being called, so a test can answer
    // later, from another thread or never.
    bool hold = false;

    // The handler keeps a raw `this`, so the Recorder must outlive every listener given it; in
    // Running the recorder is declared before the listener and is therefore destroyed after it.
    HTTPListener::Handler handler() {
        return [this](HTTPRequest request, HTTPResponder respond) {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (hold) held_.push_back(std::move(respond));
            else
                respond(HTTPResponse{200,
                                     {{"Content-Type", "application/json"}, {"Connection", "keep-alive"}, {"Content-Length", "1"}},
                                     nlohmann::json{{"size", request.body.size()}}.dump()});
            // Wakes `waitForHeld`; it runs under the lock, so a waiter cannot miss a request
            // between its check and its wait.
            changed_.notify_all();
        };
    }
    std::vector<HTTPRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // `index` counts every responder stored since the last `dropHeld`, so the second held request
    // is index 1 even after the first has been answered. It returns a copy and throws after 30
    // seconds without one.
    HTTPResponder waitForHeld(std::size_t index) {
        std::unique_lock lock(mutex_);
        const bool arrived = changed_.wait_for(lock, 30s, [&] { return held_.size() > index; });
        if (!arrived) throw std::runtime_error("no request arrived");
        return held_[index];
    }
    // Destroys the stored responders without calling them; a test uses this to check that the
    // listener answers a request whose responder is gone.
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

    // Port 0 lets the system pick a free port, read back from `started.port`. EXPECT rather than
    // ASSERT lets a test go on with port 0 after a failed start.
    explicit Running(HTTPListenerOptions options = {}) : listener(options) {
        const auto started = listener.start(0, recorder.handler());
        EXPECT_TRUE(started) << started.message;
        port = started.port;
    }
};

// Lines are named `X-Line-0`, `X-Line-1` and so on, each unique; a request line plus
// `headerLines(63)` plus Content-Length makes the 64 header lines of the case below.
std::string headerLines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "X-Line-" + std::to_string(i) + ": v\r\n";
    return lines;
}

} // namespace

// Every case runs against one listener, so a case that leaves the listener broken shows up in the
// cases after it.
TEST(HTTPListener, EnforcesTheRequestLimitsAndAnswersEachWithItsStatus) {
    const std::string mebibyte(1024 * 1024, 'a');
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        bool reachesHandler;
    };
    // For chunked, 100000 hex is 1048576, exactly 1 MiB in the first chunk, so the one-byte second
    // chunk takes the body past the limit. The 65-line case with a huge Content-Length expects
    // 431, not 413, so the header limit is judged before the body length. `post` already sends
    // Host and Content-Type, so adding them in another case counts as a second copy.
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
        // Taken before each case, so the count after it shows whether this single request reached
        // the handler.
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
            // Each rejected request gets the same JSON-RPC error with a null id, whatever the
            // reason for the rejection; only the status tells the reasons apart.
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
    // The first request recorded is the first case's, so its body arrived whole at exactly 1 MiB.
    EXPECT_EQ(requests.front().body.size(), mebibyte.size());
}

TEST(HTTPListener, HandsTheRequestOverAsReceived) {
    Running running;
    Peer peer(running.port);
    // A mixed-case method, a target with a trailing slash and a query, and a header repeated under
    // two spellings, all of which the listener must pass on unchanged.
    peer.send("PoST /mcp/?a=1 HTTP/1.1\r\nhost: 127.0.0.1:5\r\nX-Same: 1\r\nx-same: 2\r\nContent-Length: 3\r\n\r\nabc");
    const Received received = peer.receiveAll();
    ASSERT_TRUE(received.response);
    const auto requests = running.recorder.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PoST");
    EXPECT_EQ(requests[0].target, "/mcp/?a=1");
    // Header lookups ignore case; with two values `value` gives the first one received and `count`
    // sees both.
    EXPECT_EQ(requests[0].headers.value("Host"), "127.0.0.1:5");
    EXPECT_EQ(requests[0].headers.value("X-SAME"), "1");
    EXPECT_EQ(requests[0].headers.count("x-same"), 2u);
    EXPECT_EQ(requests[0].body, "abc");
}

TEST(HTTPListener, ClosesASilentConnectionWhileServingOthers) {
    HTTPListenerOptions options;
    // A short idle limit keeps the test quick; both the silent peer and the peer that stops
    // partway through its body are expected to hit it.
    options.readTimeout = 300ms;
    Running running(options);
    Peer silent(running.port);
    Peer halfway(running.port);
    // Announces 10 body bytes but sends 3, so the request never completes.
    halfway.send("POST /mcp HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");

    // Served while the other two are still open and waiting, so the waiting connections do not
    // block the listener.
    Peer active(running.port);
    active.send(post("{}"));
    const Received served = active.receiveAll();
    ASSERT_TRUE(served.response);
    EXPECT_EQ(served.response->result_int(), 200u);

    // Closed with no bytes at all: an idle connection gets no error response.
    EXPECT_EQ(silent.receiveAll().raw, "");
    EXPECT_EQ(halfway.receiveAll().raw, "");
    EXPECT_EQ(running.recorder.requests().size(), 1u);
}

TEST(HTTPListener, RefusesAGetAtOnceWhileAPostIsServedAndTakesAnswersFromAnyThread) {
    Running running;
    // Holding keeps the POST in flight, so the GET below arrives while it is being served.
    running.recorder.hold = true;
    Peer poster(running.port);
    poster.send(post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})"));
    HTTPResponder pending = running.recorder.waitForHeld(0);

    Peer getter(running.port);
    getter.send("GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
    const Received refused = getter.receiveAll();
    ASSERT_TRUE(refused.response);
    // Answered by the listener itself, with no call to the handler, since the recorder still
    // counts one request.
    EXPECT_EQ(refused.response->result_int(), 405u);
    EXPECT_EQ((*refused.response)[http::field::allow], "POST");
    EXPECT_EQ(nlohmann::json::parse(refused.response->body())["error"]["message"],
              "Invalid Request: Only POST is supported");
    expectListenerFraming(*refused.response);
    EXPECT_EQ(running.recorder.requests().size(), 1u);

    // The lambda takes its own copy of the responder, and the thread is joined before the poster
    // reads, so the answer comes from a thread other than the listener's.
    std::thread([pending] { pending(HTTPResponse{200, {{"Content-Type", "application/json"}}, "{\"late\":true}"}); })
        .join();
    const Received answered = poster.receiveAll();
    ASSERT_TRUE(answered.response);
    EXPECT_EQ(answered.response->body(), "{\"late\":true}");
    expectListenerFraming(*answered.response);

    // With no POST in flight a GET reaches the handler like any request.
    Peer laterGetter(running.port);
    laterGetter.send("GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Index 1, because the first held responder is still in `held_` after it was answered.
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
    // Values holding CRLF and names holding a space are dropped instead of reaching the wire. A
    // status outside the valid range becomes 500, as does 204 because the listener always sends a
    // body; 202 with an empty body passes unchanged.
    const Case cases[] = {
        {"header injection dropped", HTTPResponse{200, {{"X-Evil", "a\r\nSet-Cookie: b"}, {"Bad Name", "v"}, {"X-Ok", "1"}}, "ok"},
         200, "ok"},
        {"impossible status", HTTPResponse{42, {}, "x"}, 500, ""},
        {"status without a body", HTTPResponse{204, {}, ""}, 500, ""},
        {"202 without body", HTTPResponse{202, {}, ""}, 202, ""},
    };
    for (const Case& c : cases) {
        HTTPListener listener;
        // A fresh listener for each case; the handler holds `c` by reference, which stays valid
        // because the listener is destroyed at the end of the same iteration.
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
        // Searched in the raw bytes, since a header split into two lines would parse as a separate
        // header.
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
    // Dropping the only stored responder is expected to make the listener answer 500 on its own.
    running.recorder.dropHeld();
    const Received received = forgotten.receiveAll();
    ASSERT_TRUE(received.response);
    EXPECT_EQ(received.response->result_int(), 500u);

    Peer pending(running.port);
    pending.send(post("{}"));
    // Index 0 again, because `dropHeld` emptied the list.
    HTTPResponder late = running.recorder.waitForHeld(0);
    running.listener.stop();
    EXPECT_FALSE(running.listener.isRunning());
    // Stopping closes the pending connection without an answer.
    EXPECT_EQ(pending.receiveAll().raw, "");
    // Called after `stop`; the test requires only that this does not crash and that the listener
    // can start again.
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
    // The first listener is still running in this scope, so its port is still taken.
    const auto refused = second.start(started.port, [](HTTPRequest, HTTPResponder) {});
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error, std::errc::address_in_use);
    EXPECT_EQ(refused.message, "Address already in use.");
    EXPECT_FALSE(second.isRunning());
}

namespace {

// A bare client socket: attacks open hundreds of them, more than one event loop each could bear.
class RawClient {
public:
    // Port 0 makes the socket without connecting it, so a test can open its descriptors first and
    // connect them later.
    explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (fd_ < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
        if (port != 0) connect(port);
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void connect(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Failure throws, so a refused connection ends the test with a message instead of leaving
        // a dead socket.
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("connect: " + std::string(std::strerror(errno)));
    }
    // Waits until the listener has taken every byte, or has closed the connection.
    void sendAll(std::string_view bytes) {
        // Blocks while the listener's buffers are full; any error or zero return ends the loop
        // without throwing, so a listener that closes midway stops the send. MSG_NOSIGNAL keeps a
        // closed connection from raising SIGPIPE.
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Sends what the socket takes without waiting; the rest is dropped.
    void offer(std::string_view bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL); }
    // Whether the listener has closed this connection (an end of stream or a reset is waiting).
    bool closedByListener() const {
        char byte;
        // Peeks one byte without waiting or consuming it: 0 means an orderly close, and an error
        // other than would-block means a reset. Data waiting to be read counts as still open.
        const ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    // Sends `request` and reads until the listener closes; the status line's code, or 0.
    int exchange(const std::string& request) {
        // Returns 0 when the request cannot be sent in one call or the answer is not HTTP/1.1.
        timeval tv{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 0;
        std::string answer;
        char chunk[4096];
        for (ssize_t n; (n = ::recv(fd_, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, static_cast<std::size_t>(n));
        if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return 0;
        // For "HTTP/1.1 200 OK", characters 9 to 11 are "200"; the size check above ensures those
        // characters exist.
        return std::stoi(answer.substr(9, 3));
    }

private:
    int fd_;
};

// The time a valid request takes from connecting to its complete answer.
std::chrono::milliseconds timeValidRequest(std::uint16_t port, RawClient* prepared = nullptr) {
    // The timing includes the connect, so a listener that is slow to accept counts against the
    // bound too.
    const auto start = std::chrono::steady_clock::now();
    std::optional<RawClient> own;
    // A prepared client already has its socket, made before the descriptor limit was lowered;
    // otherwise a new unconnected client is made here.
    RawClient& client = prepared ? *prepared : own.emplace(0);
    client.connect(port);
    EXPECT_EQ(client.exchange(post("{}")), 200);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

#if defined(__SANITIZE_ADDRESS__)
// Only the __SANITIZE_ADDRESS__ macro is checked.
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The bound the endpoint promises a valid request while it is under attack; the sanitizers slow
// the listener several times over.
constexpr auto answeredWithin = sanitized ? 5000ms : 1000ms;

// The second field of /proc/self/statm is resident pages, so 1000 pages at a 4096-byte page size
// is about 4 MB.
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Polls until `done` holds or five seconds pass.
template <typename Done>
bool eventually(Done done) {
    // Checks every 10 ms; it returns false as soon as the deadline has passed and `done` still
    // fails.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Room for the attack's sockets on both ends, whatever the shell's soft limit.
void raiseDescriptorLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The soft limit is raised to the hard one; failures are ignored, and the tests then simply
    // run with fewer descriptors.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Room in the kernel's queue for a burst of connections: otherwise its handshake retries, not
// the listener, set the pace of these tests.
HTTPListenerOptions burstOptions() {
    HTTPListenerOptions options;
    options.backlog = 1024;
    return options;
}

} // namespace

TEST(HTTPListenerUnderAttack, SlowConnectionsNeitherPileUpNorCrowdOutAValidRequest) {
    raiseDescriptorLimit();
    const HTTPListenerOptions options = burstOptions();
    Running running(options);
    std::vector<std::unique_ptr<RawClient>> slow;
    // One byte each, so every connection is opened and then stays idle partway through a request
    // line.
    for (int i = 0; i < 1000; ++i) {
        slow.push_back(std::make_unique<RawClient>(running.port));
        slow.back()->offer("P"); // one byte, then nothing for a long while
    }
    const auto latency = timeValidRequest(running.port);
    std::cout << "valid request among 1000 slow connections: " << latency.count() << " ms\n";
    EXPECT_LT(latency, answeredWithin);
    // The listener keeps no more than its cap of them open: the longest idle went first.
    std::size_t closed = 0;
    EXPECT_TRUE(eventually([&] {
        closed = static_cast<std::size_t>(std::count_if(slow.begin(), slow.end(), [](const auto& c) { return c->closedByListener(); }));
        // At least `slow.size() - options.maxConnections` must end up closed by the listener;
        // fewer than that would mean more open connections than the cap allows.
        return closed >= slow.size() - options.maxConnections;
    })) << closed;
    // The newest connection has been idle the least, so it is the one expected to stay open.
    EXPECT_FALSE(slow.back()->closedByListener());
    // The only request that reached the handler is the timed valid one.
    EXPECT_EQ(running.recorder.requests().size(), 1u);
}

TEST(HTTPListenerUnderAttack, AHeadOrBodyTrickledPastItsDeadlineIsClosedUnanswered) {
    HTTPListenerOptions options;
    options.headTimeout = 400ms;
    options.bodyTimeout = 400ms;
    Running running(options);
    struct Case {
        const char* name;
        std::string start;
    };
    const Case cases[] = {
        {"head", "POST /mcp HTTP/1.1\r\n"},
        {"body", "POST /mcp HTTP/1.1\r\nContent-Length: 1000\r\n\r\n"},
    };
    for (const Case& c : cases) {
        RawClient trickle(running.port);
        // Each round adds a header line for the head case or a body byte for the body case, chosen
        // by the case name's first letter.
        trickle.offer(c.start);
        // Never silent for long: only the whole-part deadline can end it.
        const auto started = std::chrono::steady_clock::now();
        while (!trickle.closedByListener() && std::chrono::steady_clock::now() - started < 5s) {
            trickle.offer(c.name[0] == 'h' ? "X-A: b\r\n" : "b");
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(trickle.closedByListener()) << c.name;
        // Under 3 seconds, though the peer sends every 50 ms, so the 400 ms limit on the whole
        // head or body ended it, not the idle limit.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << c.name;
    }
    EXPECT_TRUE(running.recorder.requests().empty());
}

TEST(HTTPListenerUnderAttack, OutOfDescriptorsItStillAcceptsAndAnswersAValidRequest) {
    // The sanitizers probe memory through a pipe of their own; with no descriptor left they
    // report errors that are not there.
    if (sanitized) GTEST_SKIP() << "the sanitizers need free descriptors of their own";
    raiseDescriptorLimit();
    Running running(burstOptions());
    // The attackers' and the valid client's sockets exist before the limit drops, so that only
    // the listener's side runs short.
    std::vector<std::unique_ptr<RawClient>> slow;
    // All 301 client sockets are made now, while descriptors are still plentiful.
    for (int i = 0; i < 300; ++i) slow.push_back(std::make_unique<RawClient>(0));
    RawClient valid(0);
    rlimit before{};
    ::getrlimit(RLIMIT_NOFILE, &before);
    int highest = 0;
    // Finds the highest descriptor open below 4096; `fcntl` with F_GETFD fails on an unused one.
    for (int fd = 0; fd < 4096; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) highest = fd;
    rlimit low = before;
    low.rlim_cur = static_cast<rlim_t>(highest + 40); // room for a few dozen accepted connections
    // From here any new descriptor above that limit fails; connecting existing sockets needs none,
    // but each connection the listener accepts uses one.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    for (auto& client : slow) {
        client->connect(running.port);
        client->offer("P");
    }
    const auto latency = timeValidRequest(running.port, &valid);
    ::setrlimit(RLIMIT_NOFILE, &before);
    std::cout << "valid request at the descriptor limit: " << latency.count() << " ms\n";
    EXPECT_LT(latency, answeredWithin);
}

TEST(HTTPListenerUnderAttack, BodiesHeldOpenStayWithinTheirMemoryBound) {
    raiseDescriptorLimit();
    const HTTPListenerOptions options = burstOptions();
    Running running(options);
    // The head announces 1 MiB and one byte fewer follows, so each body stays open and never
    // completes.
    const std::string almost = "POST /mcp HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n" + std::string(1024 * 1024 - 1, 'x');
    const std::size_t before = residentBytes();
    std::vector<std::unique_ptr<RawClient>> holders;
    // 300 almost-complete bodies come to about 300 MiB if all were buffered, far past the
    // listener's bound.
    for (int i = 0; i < 300; ++i) {
        holders.push_back(std::make_unique<RawClient>(running.port));
        holders.back()->sendAll(almost);
    }
    const auto latency = timeValidRequest(running.port);
    // `min` keeps the subtraction from wrapping if resident memory shrank meanwhile.
    const std::size_t grown = residentBytes() - std::min(before, residentBytes());
    std::cout << "valid request among 300 held 1 MiB bodies: " << latency.count() << " ms; memory grew by "
              << grown / (1024 * 1024) << " MiB\n";
    EXPECT_LT(latency, answeredWithin);
    // The bound itself, the listener's read buffers and what the allocator keeps around (the
    // address sanitizer keeps every freed body in quarantine, so there the figure says nothing).
    if (!sanitized) {
        // The bound plus 64 MiB of headroom for the read buffers and the memory the allocator
        // keeps.
        EXPECT_LT(grown, options.maxPendingBytes + 64 * 1024 * 1024);
    }
}

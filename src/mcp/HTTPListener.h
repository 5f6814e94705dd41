// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A loopback HTTP/1.1 listener on its own event-loop thread: one request per connection, each
// complete request handed to a handler that answers through a responder, at once or later and
// from any thread.

#include "mcp/HTTPMessage.h"
#include "mcp/HTTPRequestReader.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

namespace quorvel::mcp {

struct HTTPListenerOptions {
    HTTPRequestLimits limits;
    // Silence longer than this while a request is being read closes the connection unanswered.
    std::chrono::milliseconds readTimeout{10'000};
    // The whole head, and then the whole body, must arrive within these times from their first
    // byte, however steadily a peer trickles them.
    std::chrono::milliseconds headTimeout{10'000};
    std::chrono::milliseconds bodyTimeout{10'000};
    // An answer the peer does not take within this time is dropped with the connection.
    std::chrono::milliseconds writeTimeout{10'000};
    int backlog = 32;
    // Connections open at once. At the cap, or when the process runs out of descriptors, the
    // connection that has been idle longest among those still sending (or being drained) goes.
    std::size_t maxConnections = 128;
    // What all requests still being received may hold together; past it the longest-idle of
    // them goes, as above.
    std::size_t maxPendingBytes = 32 * 1024 * 1024;
};

// Sends the answer to one request. Copies share one answer: the first call wins and later ones
// do nothing; when the last copy goes without a call, the request is answered 500. Calls after
// the listener stopped are dropped.
class HTTPResponder {
public:
    void operator()(HTTPResponse response) const;

    struct State;
    explicit HTTPResponder(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

class HTTPListener {
public:
    // Runs on the listener's thread and must not block it.
    using Handler = std::function<void(HTTPRequest request, HTTPResponder respond)>;

    struct StartResult {
        std::uint16_t port = 0;  // the bound port when started
        std::error_code error;   // why binding failed, when it did
        std::string message;     // that reason as one sentence, for the user
        explicit operator bool() const { return !error; }
    };

    explicit HTTPListener(HTTPListenerOptions options = {});
    ~HTTPListener();
    HTTPListener(const HTTPListener&) = delete;
    HTTPListener& operator=(const HTTPListener&) = delete;

    // Binds 127.0.0.1:`port` (0 picks a free port) with SO_REUSEADDR and starts the thread.
    StartResult start(std::uint16_t port, Handler handler);
    // Closes the listening socket and every connection, then joins the thread. Not from the
    // handler's thread.
    void stop();
    bool isRunning() const { return impl_ != nullptr; }

    struct Impl;

private:
    HTTPListenerOptions options_;
    std::shared_ptr<Impl> impl_;
};

} // namespace quorvel::mcp

// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/HTTPListener.h"

#include "mcp/HTTPResponseBytes.h"
#include "mcp/StreamableHTTP.h"

#include <utility>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace quorvel::mcp {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {
class Connection;
// After a refusal the peer may still be sending; reading this much more lets it see the answer
// instead of a reset.
constexpr std::size_t drainBudget = 4 * 1024 * 1024;
} // namespace

struct HTTPListener::Impl {
    HTTPListenerOptions options;
    Handler handler;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptRetry{io};
    // A descriptor held back for the moment the process has none left: given up, it lets the
    // listener take a waiting connection off the queue instead of failing to accept it forever.
    tcp::socket reserve{io};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    // Only touched on the event-loop thread.
    std::unordered_map<Connection*, std::shared_ptr<Connection>> connections;
    int postsInFlight = 0;
    // Bytes of requests still being received, over all connections.
    std::size_t pendingBytes = 0;
    // Guards posting from responders against a stopped loop.
    std::mutex mutex;
    bool stopped = false;
    // Lets responders share ownership, so that a late answer finds a live (stopped) loop.
    std::weak_ptr<Impl> self;

    void accept();
    void onAccepted(beast::error_code ec, tcp::socket socket);
    // Closes the connection that has been idle longest among those that may go (still sending
    // a request, or being drained), other than `keep`. False when there is none.
    bool closeLongestIdle(const Connection* keep);
    // Out of descriptors with nothing to close: the reserve takes the next waiting connection
    // and closes it, so the queue moves and the listener does not spin. False when the reserve
    // could not be had.
    bool shedOneWaiting();
    void closeAll();
};

struct HTTPResponder::State {
    std::shared_ptr<HTTPListener::Impl> impl;
    std::weak_ptr<Connection> connection;
    std::atomic<bool> used{false};

    void deliver(HTTPResponse response);
    ~State() {
        if (!used.exchange(true)) deliver(StreamableHTTP::errorResponse(500, JSONRPCError::internalError()));
    }
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    using Clock = std::chrono::steady_clock;

    Connection(HTTPListener::Impl& impl, tcp::socket socket)
        : impl_(impl), stream_(std::move(socket)), reader_(impl.options.limits), lastActivity_(Clock::now()) {}

    void start() { read(); }

    // Still receiving its request, or draining after the answer: nothing is owed to the peer.
    bool mayGo() const { return !closed_ && (!dispatched_ || draining_); }
    Clock::time_point lastActivity() const { return lastActivity_; }

    void write(HTTPResponse response) {
        if (closed_ || writing_) return;
        writing_ = true;
        releasePending();
        releasePost();
        stream_.expires_after(impl_.options.writeTimeout);
        auto bytes = std::make_shared<std::string>(HTTPResponseBytes::serialize(HTTPResponseBytes::finalized(std::move(response))));
        asio::async_write(stream_, asio::buffer(*bytes),
                          [self = shared_from_this(), bytes](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->drain();
                          });
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        releasePending();
        releasePost();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
        impl_.connections.erase(this); // may release this object once the caller's copy goes
    }

private:
    void read() {
        // Silence ends a connection, and so does a head or body that takes too long as a whole.
        Clock::time_point expiry = Clock::now() + impl_.options.readTimeout;
        if (bodyStarted_)
            expiry = std::min(expiry, *bodyStarted_ + impl_.options.bodyTimeout);
        else if (firstByte_)
            expiry = std::min(expiry, *firstByte_ + impl_.options.headTimeout);
        stream_.expires_at(expiry);
        stream_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->onRead(ec, n);
        });
    }

    void onRead(beast::error_code ec, std::size_t n) {
        if (closed_) return;
        HTTPRequestReader::State state;
        if (ec == asio::error::eof) {
            state = reader_.finish();
        } else if (ec) {
            return close(); // the time limits included: a peer that takes too long gets no answer
        } else {
            const Clock::time_point now = Clock::now();
            lastActivity_ = now;
            if (!firstByte_) firstByte_ = now;
            received_ += n;
            state = reader_.feed(std::string_view(buffer_.data(), n));
            if (!bodyStarted_ && reader_.headComplete()) {
                bodyStarted_ = now;
                headBytes_ = received_;
            }
            if (state == HTTPRequestReader::State::reading) {
                // A body of announced length is set aside whole as soon as its head is in.
                std::size_t footprint = received_;
                if (const auto announced = reader_.announcedBodyLength())
                    footprint = std::max<std::size_t>(footprint, headBytes_ + static_cast<std::size_t>(*announced));
                if (!holdBytes(footprint - held_)) return;
            }
        }

        if (!headSeen_ && reader_.headComplete() && state != HTTPRequestReader::State::rejected) {
            headSeen_ = true;
            // An event-stream GET must not wait behind a tool call; refuse it without the handler.
            if (reader_.method() == "GET" && impl_.postsInFlight > 0) {
                dispatched_ = true;
                stream_.expires_never();
                return write(StreamableHTTP::errorResponse(
                    405, JSONRPCError::invalidRequest("Only POST is supported"), {{"Allow", "POST"}}));
            }
        }

        switch (state) {
        case HTTPRequestReader::State::reading: return read();
        case HTTPRequestReader::State::abandoned: return close();
        case HTTPRequestReader::State::rejected:
            dispatched_ = true;
            stream_.expires_never();
            return write(reader_.rejection());
        case HTTPRequestReader::State::complete: return dispatch();
        }
    }

    // Counts `n` more bytes against what all pending requests may hold, making room
    // by closing the longest-idle of the others. False when this connection was closed instead.
    bool holdBytes(std::size_t n) {
        held_ += n;
        impl_.pendingBytes += n;
        while (impl_.pendingBytes > impl_.options.maxPendingBytes)
            if (!impl_.closeLongestIdle(this)) {
                close();
                return false;
            }
        return true;
    }

    void dispatch() {
        dispatched_ = true;
        stream_.expires_never();
        releasePending();
        HTTPRequest request = reader_.takeRequest();
        if (request.method == "POST") {
            countsAsPost_ = true;
            ++impl_.postsInFlight;
        }
        auto state = std::make_shared<HTTPResponder::State>();
        state->impl = implHandle();
        state->connection = weak_from_this();
        HTTPResponder responder(std::move(state));
        try {
            impl_.handler(std::move(request), responder);
        } catch (...) {
            responder(StreamableHTTP::errorResponse(500, JSONRPCError::internalError()));
        }
    }

    void drain() {
        draining_ = true;
        lastActivity_ = Clock::now();
        const Clock::time_point until = lastActivity_ + impl_.options.readTimeout;
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        drainUntil(until);
    }

    void drainUntil(Clock::time_point until) {
        stream_.expires_at(until);
        stream_.async_read_some(asio::buffer(buffer_), [self = shared_from_this(), until](beast::error_code ec, std::size_t n) {
            self->drained_ += n;
            if (ec || self->drained_ > drainBudget) return self->close();
            self->drainUntil(until);
        });
    }

    void releasePending() {
        impl_.pendingBytes -= held_;
        held_ = 0;
    }

    void releasePost() {
        if (!countsAsPost_) return;
        countsAsPost_ = false;
        --impl_.postsInFlight;
    }

    std::shared_ptr<HTTPListener::Impl> implHandle();

    HTTPListener::Impl& impl_;
    beast::tcp_stream stream_;
    HTTPRequestReader reader_;
    std::array<char, 16 * 1024> buffer_{};
    std::size_t drained_ = 0;
    std::size_t received_ = 0;
    std::size_t headBytes_ = 0;
    std::size_t held_ = 0;
    Clock::time_point lastActivity_;
    std::optional<Clock::time_point> firstByte_;
    std::optional<Clock::time_point> bodyStarted_;
    bool headSeen_ = false;
    bool countsAsPost_ = false;
    bool dispatched_ = false;
    bool writing_ = false;
    bool draining_ = false;
    bool closed_ = false;
};

std::shared_ptr<HTTPListener::Impl> Connection::implHandle() { return impl_.self.lock(); }

} // namespace

void HTTPResponder::operator()(HTTPResponse response) const {
    if (!state_ || state_->used.exchange(true)) return;
    state_->deliver(std::move(response));
}

void HTTPResponder::State::deliver(HTTPResponse response) {
    if (!impl) return;
    std::lock_guard lock(impl->mutex);
    if (impl->stopped) return;
    asio::post(impl->io, [connection = connection, response = std::move(response)]() mutable {
        if (auto live = connection.lock()) live->write(std::move(response));
    });
}

void HTTPListener::Impl::accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) { onAccepted(ec, std::move(socket)); });
}

void HTTPListener::Impl::onAccepted(beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec == asio::error::no_descriptors || ec.value() == ENFILE) {
        // Descriptors are shared with the rest of the editor: give one back and take the
        // waiting connection on the next turn.
        if (closeLongestIdle(nullptr) || shedOneWaiting()) return asio::post(io, [this] { accept(); });
    }
    if (ec) {
        // Anything else the system reports: try again shortly rather than spin.
        acceptRetry.expires_after(std::chrono::milliseconds(50));
        acceptRetry.async_wait([this](beast::error_code waitError) {
            if (!waitError && acceptor.is_open()) accept();
        });
        return;
    }
    if (connections.size() >= options.maxConnections && !closeLongestIdle(nullptr)) {
        // Every connection is waiting for its answer; the newcomer is the one that goes.
        beast::error_code ignored;
        socket.close(ignored);
        return accept();
    }
    auto connection = std::make_shared<Connection>(*this, std::move(socket));
    connections.emplace(connection.get(), connection);
    connection->start();
    accept();
}

bool HTTPListener::Impl::closeLongestIdle(const Connection* keep) {
    Connection* longest = nullptr;
    for (const auto& [raw, connection] : connections)
        if (raw != keep && connection->mayGo() && (!longest || connection->lastActivity() < longest->lastActivity()))
            longest = raw;
    if (!longest) return false;
    const std::shared_ptr<Connection> held = connections.at(longest); // outlives its own erase
    held->close();
    return true;
}

bool HTTPListener::Impl::shedOneWaiting() {
    beast::error_code ec;
    if (!reserve.is_open()) {
        reserve.open(tcp::v4(), ec);
        return false;
    }
    reserve.close(ec);
    tcp::socket waiting(io);
    acceptor.non_blocking(true, ec);
    acceptor.accept(waiting, ec);
    acceptor.non_blocking(false, ec);
    waiting.close(ec);
    reserve.open(tcp::v4(), ec);
    return true;
}

void HTTPListener::Impl::closeAll() {
    beast::error_code ignored;
    acceptor.close(ignored);
    reserve.close(ignored);
    acceptRetry.cancel();
    auto open = connections;
    for (auto& [raw, connection] : open) connection->close();
    connections.clear();
    work.reset();
}

HTTPListener::HTTPListener(HTTPListenerOptions options) : options_(std::move(options)) {}

HTTPListener::~HTTPListener() { stop(); }

HTTPListener::StartResult HTTPListener::start(std::uint16_t port, Handler handler) {
    StartResult result;
    if (impl_) {
        result.error = std::make_error_code(std::errc::device_or_resource_busy);
        result.message = "The listener is already running.";
        return result;
    }
    auto impl = std::make_shared<Impl>();
    impl->self = impl;
    impl->options = options_;
    impl->handler = std::move(handler);

    beast::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(options_.backlog, ec);
    if (!ec) impl->reserve.open(tcp::v4(), ec);
    if (ec) {
        result.error = std::error_code(ec.value(), std::system_category());
        result.message = ec.message() + ".";
        return result;
    }
    result.port = impl->acceptor.local_endpoint(ec).port();

    impl->work.emplace(impl->io.get_executor());
    impl->accept();
    impl->thread = std::thread([raw = impl.get()] { raw->io.run(); });
    impl_ = std::move(impl);
    return result;
}

void HTTPListener::stop() {
    if (!impl_) return;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopped = true;
    }
    asio::post(impl_->io, [impl = impl_.get()] { impl->closeAll(); });
    if (impl_->thread.joinable()) impl_->thread.join();
    // Whatever was still queued (answers racing the stop) goes with the connections it names.
    impl_->connections.clear();
    impl_.reset();
}

} // namespace quorvel::mcp

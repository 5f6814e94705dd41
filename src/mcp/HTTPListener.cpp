// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/HTTPListener.h"

#include "mcp/HTTPResponseBytes.h"
#include "mcp/StreamableHTTP.h"

#include <utility>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>

#include <array>
#include <atomic>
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
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    // Only touched on the event-loop thread.
    std::unordered_map<Connection*, std::shared_ptr<Connection>> connections;
    int postsInFlight = 0;
    // Guards posting from responders against a stopped loop.
    std::mutex mutex;
    bool stopped = false;
    // Lets responders share ownership, so that a late answer finds a live (stopped) loop.
    std::weak_ptr<Impl> self;

    void accept();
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
    Connection(HTTPListener::Impl& impl, tcp::socket socket)
        : impl_(impl), stream_(std::move(socket)), reader_(impl.options.limits) {}

    void start() { read(); }

    void write(HTTPResponse response) {
        if (closed_ || writing_) return;
        writing_ = true;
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
        releasePost();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
        impl_.connections.erase(this); // may release this object once the caller's copy goes
    }

private:
    void read() {
        stream_.expires_after(impl_.options.readTimeout);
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
            return close(); // the read timeout included: silence gets no answer
        } else {
            state = reader_.feed(std::string_view(buffer_.data(), n));
        }

        if (!headSeen_ && reader_.headComplete() && state != HTTPRequestReader::State::rejected) {
            headSeen_ = true;
            // An event-stream GET must not wait behind a tool call; refuse it without the handler.
            if (reader_.method() == "GET" && impl_.postsInFlight > 0) {
                stream_.expires_never();
                return write(StreamableHTTP::errorResponse(
                    405, JSONRPCError::invalidRequest("Only POST is supported"), {{"Allow", "POST"}}));
            }
        }

        switch (state) {
        case HTTPRequestReader::State::reading: return read();
        case HTTPRequestReader::State::abandoned: return close();
        case HTTPRequestReader::State::rejected: stream_.expires_never(); return write(reader_.rejection());
        case HTTPRequestReader::State::complete: return dispatch();
        }
    }

    void dispatch() {
        stream_.expires_never();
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
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(impl_.options.readTimeout);
        stream_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->drained_ += n;
            if (ec || self->drained_ > drainBudget) return self->close();
            self->drain();
        });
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
    bool headSeen_ = false;
    bool countsAsPost_ = false;
    bool writing_ = false;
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
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors, say: try again shortly rather than spin.
            acceptRetry.expires_after(std::chrono::milliseconds(50));
            acceptRetry.async_wait([this](beast::error_code waitError) {
                if (!waitError && acceptor.is_open()) accept();
            });
            return;
        }
        auto connection = std::make_shared<Connection>(*this, std::move(socket));
        connections.emplace(connection.get(), connection);
        connection->start();
        accept();
    });
}

void HTTPListener::Impl::closeAll() {
    beast::error_code ignored;
    acceptor.close(ignored);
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

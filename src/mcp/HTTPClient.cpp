// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/HTTPClient.h"

#include <utility>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cctype>
#include <charconv>

namespace quorvel::mcp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::optional<HTTPEndpoint> HTTPEndpoint::parse(std::string_view url) {
    constexpr std::string_view scheme = "http://";
    if (url.size() < scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return std::nullopt;
    url.remove_prefix(scheme.size());
    // The authority ends at the first "/", "?" or "#"; everything from there is the target, minus
    // any fragment, since a fragment is never sent.
    const std::size_t pathStart = url.find_first_of("/?#");
    std::string_view authority = url.substr(0, pathStart);
    std::string_view rest = pathStart == std::string_view::npos ? std::string_view() : url.substr(pathStart);
    if (const auto fragment = rest.find('#'); fragment != std::string_view::npos) rest = rest.substr(0, fragment);
    // Authorities with user information, as in "user@host", are refused outright.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;

    HTTPEndpoint endpoint;
    std::string_view host = authority;
    // A colon counts as the port separator only when no "]" follows it, so "[::1]" keeps its
    // colons in the host while "[::1]:8080" gives port 8080.
    if (const auto colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        host = authority.substr(0, colon);
        const std::string_view digits = authority.substr(colon + 1);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // An empty, partly numeric, zero or above-65535 port makes the whole URL invalid, as in
        // "h:", "h:80x", "h:0" or "h:70000".
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535)
            return std::nullopt;
        endpoint.port = static_cast<std::uint16_t>(value);
    }
    // Brackets around an IPv6 literal are stripped here and added back by authority().
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return std::nullopt;
    endpoint.host = std::string(host);
    endpoint.target = rest.empty() ? "/" : (rest.front() == '?' ? "/" + std::string(rest) : std::string(rest));
    return endpoint;
}

std::string HTTPEndpoint::authority() const {
    // A host holding a colon can only be an IPv6 literal, which must be bracketed again: host
    // "::1" with port 8080 gives "[::1]:8080".
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string HTTPEndpoint::url() const { return "http://" + authority() + target; }

HTTPClient::HTTPClient(HTTPEndpoint endpoint, HTTPClientOptions options)
    : endpoint_(std::move(endpoint)), options_(options) {}

namespace {

// One exchange driven on a private event loop, so that every step can time out.
class Exchange {
public:
    // The parser refuses bodies longer than maxResponseBodyBytes, which surfaces as a read error
    // and so as a failure.
    Exchange(const HTTPEndpoint& endpoint, const HTTPClientOptions& options, http::request<http::string_body> request)
        : endpoint_(endpoint), options_(options), request_(std::move(request)) {
        parser_.body_limit(options_.maxResponseBodyBytes);
    }

    // Two clocks run: overall_ bounds the whole exchange by resourceTimeout, while the stream's
    // expiry, reset before each step, bounds each step by requestTimeout. Resolve, connect, write
    // and read chain through callbacks, and io_.run() blocks until the loop has no work left.
    HTTPResponse run() {
        overall_.expires_after(options_.resourceTimeout);
        overall_.async_wait([this](beast::error_code ec) {
            // A nonzero code here means finish() cancelled the timer; only a real expiry fails the
            // exchange.
            if (ec) return;
            fail("The request timed out.");
        });
        resolver_.async_resolve(endpoint_.host, std::to_string(endpoint_.port),
                                [this](beast::error_code ec, tcp::resolver::results_type results) {
                                    if (ec) return fail("Could not find " + endpoint_.host + ": " + ec.message() + ".");
                                    stream_.expires_after(options_.requestTimeout);
                                    stream_.async_connect(results, [this](beast::error_code ec, const tcp::endpoint&) {
                                        if (ec) return fail(describe("Could not connect to", ec));
                                        // The peer check runs once connected and before any
                                        // request byte is written.
                                        if (!peerAccepted())
                                            return fail("The listener at " + endpoint_.authority() +
                                                        " is not one this request may go to.");
                                        write();
                                    });
                                });
        io_.run();
        // A failure recorded by fail() becomes an exception; otherwise the parser holds a complete
        // response.
        if (error_) throw HTTPClientError(*error_);
        HTTPResponse response;
        auto& message = parser_.get();
        response.status = static_cast<int>(message.result_int());
        for (const auto& field : message)
            response.headers.add(std::string(field.name_string()), std::string(field.value()));
        response.body = std::move(message.body());
        return response;
    }

private:
    bool peerAccepted() {
        // Without an acceptsPeer callback every peer is accepted; with one, failing to learn
        // either socket address refuses the peer.
        if (!options_.acceptsPeer) return true;
        beast::error_code ec;
        const tcp::endpoint local = stream_.socket().local_endpoint(ec);
        if (ec) return false;
        const tcp::endpoint remote = stream_.socket().remote_endpoint(ec);
        if (ec) return false;
        return options_.acceptsPeer(HTTPConnectionEnds{local.address().to_string(), local.port(),
                                                       remote.address().to_string(), remote.port()});
    }

    void write() {
        stream_.expires_after(options_.requestTimeout);
        http::async_write(stream_, request_, [this](beast::error_code ec, std::size_t) {
            if (ec) return fail(describe("Could not send the request to", ec));
            read();
        });
    }

    void read() {
        stream_.expires_after(options_.requestTimeout);
        // Reads whatever has arrived and loops until the parser has a full message, each round
        // under a fresh per-step timeout.
        http::async_read_some(stream_, buffer_, parser_, [this](beast::error_code ec, std::size_t) {
            if (ec) return fail(describe("No complete answer from", ec));
            if (!parser_.is_done()) return read();
            finish();
        });
    }

    std::string describe(const std::string& what, const beast::error_code& ec) const {
        // Expiry of the stream's per-step timer reads the same to the caller as the overall
        // timeout.
        if (ec == beast::error::timeout) return "The request timed out.";
        return what + " " + endpoint_.authority() + ": " + ec.message() + ".";
    }

    // Only the first message is kept, and none after finish(): closing the socket makes pending
    // operations complete with errors that would otherwise replace the real cause, such as a
    // timeout.
    void fail(std::string message) {
        if (!error_ && !done_) error_ = std::move(message);
        finish();
    }

    // Cancelling everything leaves the loop with no work, which lets io_.run() return; shutdown
    // errors are ignored because the socket may never have connected.
    void finish() {
        done_ = true;
        beast::error_code ignored;
        overall_.cancel();
        resolver_.cancel();
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    // Held by reference, so the exchange must not outlive the endpoint and options it was given;
    // send() keeps it a local for that reason.
    const HTTPEndpoint& endpoint_;
    const HTTPClientOptions& options_;
    http::request<http::string_body> request_;
    asio::io_context io_;
    tcp::resolver resolver_{io_};
    beast::tcp_stream stream_{io_};
    asio::steady_timer overall_{io_};
    beast::flat_buffer buffer_;
    http::response_parser<http::string_body> parser_;
    std::optional<std::string> error_;
    bool done_ = false;
};

} // namespace

HTTPResponse HTTPClient::send(std::string_view method, const HTTPHeaders& headers, std::string body) const {
    http::request<http::string_body> request;
    request.version(11);
    request.method_string(beast::string_view(method.data(), method.size()));
    request.target(endpoint_.target);
    for (const auto& [name, value] : headers) {
        // Host and Content-Length from the caller are dropped because both are set below from the
        // endpoint and the body.
        if (HTTPHeaders::namesEqual(name, "Host") || HTTPHeaders::namesEqual(name, "Content-Length")) continue;
        // A CR, LF or NUL in a value would split one header into several on the wire, so it is
        // refused before anything is sent.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw HTTPClientError("The header " + name + " holds a line break.");
        request.insert(name, value);
    }
    request.set(http::field::host, endpoint_.authority());
    request.body() = std::move(body);
    // prepare_payload derives the body's framing header from the body just set.
    request.prepare_payload();
    // The exchange runs on its own loop, so send() blocks the calling thread until a response
    // arrives or a step fails or times out.
    Exchange exchange(endpoint_, options_, std::move(request));
    return exchange.run();
}

} // namespace quorvel::mcp

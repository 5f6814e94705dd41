// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A blocking HTTP/1.1 client for plain request/response exchanges (one request per connection)
// with a silence timeout and an overall timeout.

#include "mcp/HTTPMessage.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvel::mcp {

// Where to send requests: an "http://host:port/path" address split into its parts.
struct HTTPEndpoint {
    std::string host;
    std::uint16_t port = 80;
    std::string target = "/";

    // None unless `url` is an http URL with a host (and, if given, a port from 1 to 65535).
    static std::optional<HTTPEndpoint> parse(std::string_view url);
    // The Host header value: host, colon and port.
    std::string authority() const;
    // The address again, as "http://" authority and target.
    std::string url() const;
};

// The two ends of a connected TCP socket, as numeric addresses ("127.0.0.1") and ports.
struct HTTPConnectionEnds {
    std::string localAddress;
    std::uint16_t localPort = 0;
    std::string remoteAddress;
    std::uint16_t remotePort = 0;
};

struct HTTPClientOptions {
    // Longest silence while connecting, sending or receiving.
    std::chrono::milliseconds requestTimeout{10'000};
    // Longest whole exchange.
    std::chrono::milliseconds resourceTimeout{15'000};
    std::uint64_t maxResponseBodyBytes = 64 * 1024 * 1024;
    // Asked once connected and before a single byte is sent: whether whoever listens at the
    // other end may see this request (it may carry a credential). A refusal fails the exchange.
    std::function<bool(const HTTPConnectionEnds&)> acceptsPeer;
};

// No complete answer arrived: connection refused, timeout, closed early, malformed answer.
class HTTPClientError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HTTPClient {
public:
    explicit HTTPClient(HTTPEndpoint endpoint, HTTPClientOptions options = {});

    // Sends one request on a fresh connection and waits for the answer. "Host" and
    // "Content-Length" are set here. Throws HTTPClientError.
    HTTPResponse send(std::string_view method, const HTTPHeaders& headers, std::string body) const;
    HTTPResponse post(const HTTPHeaders& headers, std::string body) const { return send("POST", headers, std::move(body)); }

    const HTTPEndpoint& endpoint() const { return endpoint_; }

private:
    HTTPEndpoint endpoint_;
    HTTPClientOptions options_;
};

} // namespace quorvel::mcp

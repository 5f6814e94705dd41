// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/HTTPRequestReader.h"

#include "mcp/StreamableHTTP.h"

#include <utility>
#include <boost/beast/http.hpp>

#include <array>

namespace quorvel::mcp {

namespace http = boost::beast::http;

// Keeps the Beast parser type out of the header.
struct HTTPRequestReader::Parser {
    http::request_parser<http::string_body> parser;
};

HTTPRequestReader::HTTPRequestReader(HTTPRequestLimits limits)
    : parser_(std::make_unique<Parser>()), limits_(limits) {
    // Going past these limits makes put() report header_limit or body_limit, which advance() turns
    // into 431 or 413.
    parser_->parser.header_limit(limits_.maxHeaderBytes);
    parser_->parser.body_limit(limits_.maxBodyBytes);
}

HTTPRequestReader::~HTTPRequestReader() = default;

// Case-insensitive, so a repeated "HOST" and "host" count as the same singleton.
bool HTTPRequestReader::isSingletonHeader(std::string_view name) {
    static constexpr std::array<std::string_view, 5> names{"host", "authorization", "origin", "content-type",
                                                           "mcp-protocol-version"};
    for (std::string_view singleton : names)
        if (HTTPHeaders::namesEqual(name, singleton)) return true;
    return false;
}

HTTPResponse HTTPRequestReader::rejectionResponse(int status) {
    return StreamableHTTP::errorResponse(status, JSONRPCError::invalidRequest("Request rejected"));
}

HTTPRequestReader::State HTTPRequestReader::reject(int status) {
    state_ = State::rejected;
    rejection_ = rejectionResponse(status);
    return state_;
}

// The line count is checked before repetitions, so a head that breaks both rules gets 431. For
// example, 65 lines under the default limits give 431, and two Host fields within the limit give
// 400.
int HTTPRequestReader::headRejectionStatus() const {
    const auto& fields = parser_->parser.get().base();
    std::size_t lines = 0;
    for (auto it = fields.begin(); it != fields.end(); ++it) ++lines;
    if (lines > limits_.maxHeaderLines) return 431;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const std::string_view name(it->name_string().data(), it->name_string().size());
        if (!isSingletonHeader(name)) continue;
        std::size_t seen = 0;
        for (auto other = fields.begin(); other != fields.end(); ++other)
            if (HTTPHeaders::namesEqual(std::string_view(other->name_string().data(), other->name_string().size()), name))
                ++seen;
        if (seen > 1) return 400;
    }
    return 0;
}

bool HTTPRequestReader::headComplete() const { return parser_->parser.is_header_done(); }

std::string HTTPRequestReader::method() const {
    const auto token = parser_->parser.get().method_string();
    return std::string(token.data(), token.size());
}

// None until the head is parsed, and none when the head gives no Content-Length.
std::optional<std::uint64_t> HTTPRequestReader::announcedBodyLength() const {
    if (!parser_->parser.is_header_done()) return std::nullopt;
    const auto length = parser_->parser.content_length();
    if (!length) return std::nullopt;
    return static_cast<std::uint64_t>(*length);
}

// One call to put() may consume only the head, so the loop feeds the remaining bytes again.
// Consumed bytes are erased from pending_, and the rest is kept for the next feed().
HTTPRequestReader::State HTTPRequestReader::advance() {
    while (state_ == State::reading) {
        boost::beast::error_code ec;
        const std::size_t used = parser_->parser.put(boost::asio::buffer(pending_.data(), pending_.size()), ec);
        pending_.erase(0, used);
        // body_limit can come from an announced Content-Length before any body byte arrives.
        // Checking the head on that error too means a duplicated Host with an oversized body still
        // gets 400 rather than 413.
        if (!headChecked_ && (parser_->parser.is_header_done() || ec == http::error::body_limit)) {
            // The head's own rules come before any verdict on the body it announces.
            headChecked_ = true;
            if (const int status = headRejectionStatus()) return reject(status);
        }
        if (ec == http::error::need_more) return state_;
        if (ec == http::error::body_limit) return reject(413);
        if (ec == http::error::header_limit) return reject(431);
        if (ec) return reject(400);
        if (parser_->parser.is_done()) {
            state_ = State::complete;
            // Any bytes after the complete request are dropped here, so a second pipelined request
            // is never parsed.
            pending_.clear();
            return state_;
        }
        // The parser can stop before all bytes are used without an error. The loop then stops
        // instead of spinning.
        if (used == 0) return state_; // no progress without more bytes
    }
    return state_;
}

HTTPRequestReader::State HTTPRequestReader::feed(std::string_view bytes) {
    // After a verdict, further bytes are neither buffered nor parsed.
    if (state_ != State::reading) return state_;
    if (!bytes.empty()) receivedAnything_ = true;
    pending_.append(bytes);
    return advance();
}

HTTPRequestReader::State HTTPRequestReader::finish() {
    if (state_ != State::reading) return state_;
    // A connection closed before its first byte gets no answer; one closed partway is refused.
    if (!receivedAnything_) {
        state_ = State::abandoned;
        return state_;
    }
    boost::beast::error_code ec;
    parser_->parser.put_eof(ec);
    // The end of input has to let the parser finish the message; a head or body cut short is
    // refused with 400.
    if (ec || !parser_->parser.is_done()) return reject(400);
    state_ = State::complete;
    return state_;
}

// The fields are copied in the order received, with duplicates kept. The body is moved out of the
// parser, so this is meant to be called once, after complete.
HTTPRequest HTTPRequestReader::takeRequest() {
    auto& message = parser_->parser.get();
    HTTPRequest request;
    request.method.assign(message.method_string().data(), message.method_string().size());
    request.target.assign(message.target().data(), message.target().size());
    for (const auto& field : message)
        request.headers.add(std::string(field.name_string().data(), field.name_string().size()),
                            std::string(field.value().data(), field.value().size()));
    request.body = std::move(message.body());
    return request;
}

} // namespace quorvel::mcp

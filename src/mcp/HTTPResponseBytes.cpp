// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/HTTPResponseBytes.h"

#include "mcp/StreamableHTTP.h"

#include <utility>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <sstream>

namespace quorvel::mcp::HTTPResponseBytes {

namespace http = boost::beast::http;

namespace {

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // Besides letters and digits, only these punctuation marks may appear in a field name.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isSafeField(const std::string& name, const std::string& value) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar)) return false;
    // The explicit length keeps the NUL in the set. A value containing CR, LF or NUL is dropped,
    // because it could end its own header line.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

} // namespace

// Unsafe fields are dropped without notice. Caller values for the four framing headers are
// discarded and replaced by the ones appended at the end. For example, a 200 with body "abc" ends
// with Content-Length: 3, Connection: close and Cache-Control: no-store.
HTTPResponse finalized(HTTPResponse response) {
    // 1xx, 204 and 304 cannot carry the Content-Length every answer here has.
    const bool allowed = response.status >= 200 && response.status <= 599 && response.status != 204 &&
                         response.status != 304;
    // A status such as 204, 101 or 700 is replaced entirely, body and headers included, by a 500
    // error.
    if (!allowed) response = StreamableHTTP::errorResponse(500, JSONRPCError::internalError());

    HTTPHeaders headers;
    for (const auto& [name, value] : response.headers) {
        if (!isSafeField(name, value)) continue;
        if (HTTPHeaders::namesEqual(name, "Content-Length") || HTTPHeaders::namesEqual(name, "Connection") ||
            HTTPHeaders::namesEqual(name, "Cache-Control") || HTTPHeaders::namesEqual(name, "Transfer-Encoding"))
            continue;
        headers.add(name, value);
    }
    headers.add("Content-Length", std::to_string(response.body.size()));
    headers.add("Connection", "close");
    headers.add("Cache-Control", "no-store");
    response.headers = std::move(headers);
    return response;
}

// Writes the status line, the fields in their order and then the body. The framing therefore comes
// from the Content-Length that finalized() put in, so the response should go through finalized()
// first.
std::string serialize(const HTTPResponse& response) {
    http::response<http::string_body> message;
    message.version(11);
    message.result(static_cast<unsigned>(response.status));
    for (const auto& [name, value] : response.headers) message.insert(name, value);
    message.body() = response.body;
    std::ostringstream out;
    out << message;
    return out.str();
}

} // namespace quorvel::mcp::HTTPResponseBytes

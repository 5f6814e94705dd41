// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the listener puts on the wire for an answer: one message with an exact Content-Length,
// "Connection: close" and "Cache-Control: no-store", whatever the handler supplied.

#include "mcp/HTTPMessage.h"

#include <string>

namespace quorvel::mcp::HTTPResponseBytes {

// The response as it will be sent: a status the protocol allows for a body (else 500), header
// fields that cannot break the head (names that are tokens, values without CR, LF or NUL), and
// the three fields above replacing any the handler set, together with Transfer-Encoding.
HTTPResponse finalized(HTTPResponse response);

// The HTTP/1.1 bytes of an already finalized response, written by Beast.
std::string serialize(const HTTPResponse& response);

} // namespace quorvel::mcp::HTTPResponseBytes

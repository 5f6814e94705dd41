// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MCP stdio framing, as a server speaks it: one JSON-RPC message per line in each direction.
// Incoming initialize requests are normalised the way the HTTP endpoint does it.

#include "mcp/JSONRPCId.h"
#include "mcp/JSONRPCMessage.h"

#include <cstddef>
#include <istream>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace quorvel::mcp {

class QuorvelStdioTransport {
public:
    // The official SDK's stdio transports give up on a line longer than this, so no peer can
    // expect a longer one to work; reading past it would only cost memory.
    static constexpr std::size_t maxLineBytes = 10 * 1024 * 1024;
    // The SDK's reader counts the unread rest of earlier lines plus the newest pipe chunk (up to
    // 64 KiB) against that limit and closes the connection beyond it: answers keep that margin.
    static constexpr std::size_t maxAnswerLineBytes = maxLineBytes - 64 * 1024;

    // A line over `maxLineBytes`, skipped unread; the id is known when the line's first or last
    // bytes show it, as every SDK writes it.
    struct Oversized {
        std::optional<JSONRPCId> id;
    };
    // One message's text, or an oversized line; none when the input has ended.
    using Received = std::variant<std::string, Oversized>;

    QuorvelStdioTransport(std::istream& input, std::ostream& output) : input_(input), output_(output) {}

    // Blocks until a whole line has arrived. Empty lines are skipped, a carriage return before
    // the newline is dropped, and a last line without a newline still counts.
    std::optional<Received> receive();

    // Writes the message as one line; safe from any thread. An answer too long for the peer's
    // reader becomes an error answer under the same id. False once the output is gone.
    bool send(const JSONRPCMessage& message);

private:
    std::istream& input_;
    std::ostream& output_;
    std::mutex outputMutex_;
};

namespace QuorvelStdioFraming {
// The id of a JSON-RPC request whose text was cut: looked for at the very start of `head` (after
// an optional "jsonrpc" member) and at the very end of `tail` (where the TypeScript SDK puts it).
std::optional<JSONRPCId> idOfCutMessage(std::string_view head, std::string_view tail);
} // namespace QuorvelStdioFraming

} // namespace quorvel::mcp

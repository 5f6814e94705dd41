// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Who is at the other end of a TCP connection on this machine. Anyone may listen on a free
// loopback port, so a client about to hand a credential to "the editor" first checks that the
// listener belongs to the same user.

#include "mcp/HTTPClient.h"

#include <optional>
#include <sys/types.h>

namespace quorvel::SocketOwner {

// The user owning the socket that `ends` (our side of a connection) is connected to, as the
// kernel's socket tables list it; none when the connection is not listed there.
std::optional<uid_t> ofPeer(const mcp::HTTPConnectionEnds& ends);

// Whether that socket belongs to `user`.
bool peerBelongsTo(const mcp::HTTPConnectionEnds& ends, uid_t user);

// Whether it belongs to the user this process runs as.
bool peerIsThisUser(const mcp::HTTPConnectionEnds& ends);

} // namespace quorvel::SocketOwner

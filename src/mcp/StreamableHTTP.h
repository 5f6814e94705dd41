// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stateless streamable-HTTP transport of MCP: one POST carries one JSON-RPC message, and its
// answer is one JSON body (or 202 without a body). No sessions, no event streams; no I/O here.

#include "mcp/HTTPMessage.h"
#include "mcp/JSONRPCError.h"
#include "mcp/MCPServer.h"

#include <functional>

namespace quorvel::mcp::StreamableHTTP {

// An HTTP error whose body is {"jsonrpc":"2.0","error":{"code":…,"message":…},"id":null},
// with "Content-Type: application/json" and the given extra headers.
HTTPResponse errorResponse(int status, const JSONRPCError& error, const HTTPHeaders& extraHeaders = {});

// Checks the request as the transport must (body, Accept, Content-Type, MCP-Protocol-Version),
// lets `server` answer it and hands the HTTP answer to `done`, exactly once (at once unless a
// tool handler replies later). The caller admits the request first (path, host, token, method).
void respond(const HTTPRequest& request, const MCPServer& server, std::function<void(HTTPResponse)> done);

// The same for servers whose handlers reply at once; a handler that has not replied by the time
// `respond` returns is answered with an internal error.
HTTPResponse respondNow(const HTTPRequest& request, const MCPServer& server);

} // namespace quorvel::mcp::StreamableHTTP

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/agent/QuorvelMCPHTTPServer.h"

#include "mcp/StreamableHTTP.h"

#include <QMetaObject>

namespace quorvel {

namespace {

// One request on its way to the main thread and through the handler. If it is never answered
// there (the server object went away first, or the handler dropped it), the agent still learns
// why instead of seeing the connection drop.
struct Pending {
    mcp::HTTPRequest request;
    mcp::HTTPResponder respond;
    std::shared_ptr<QuorvelMCPHTTPServer::Counts> counts;
    bool answered = false;

    Pending(mcp::HTTPRequest request, mcp::HTTPResponder respond, std::shared_ptr<QuorvelMCPHTTPServer::Counts> counts)
        : request(std::move(request)), respond(std::move(respond)), counts(std::move(counts)) {}
    ~Pending() { answer(mcp::StreamableHTTP::errorResponse(503, mcp::JSONRPCError::internalError("Quorvel is unavailable"))); }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    void answer(mcp::HTTPResponse response) {
        if (answered) return;
        answered = true;
        respond(std::move(response));
        ++counts->finished;
    }
};

} // namespace

QuorvelMCPHTTPServer::QuorvelMCPHTTPServer(QObject* parent) : QObject(parent) {}

QuorvelMCPHTTPServer::~QuorvelMCPHTTPServer() { stop(); }

mcp::HTTPListener::StartResult QuorvelMCPHTTPServer::start(std::uint16_t port, Handler handler) {
    auto shared = std::make_shared<const Handler>(std::move(handler));
    return listener_.start(port, [this, shared, counts = counts_](mcp::HTTPRequest request,
                                                                  mcp::HTTPResponder respond) {
        // `this` outlives the listener thread: stop() joins it before the object goes.
        auto pending = std::make_shared<Pending>(std::move(request), std::move(respond), counts);
        QMetaObject::invokeMethod(
            this,
            [shared, pending] {
                try {
                    (*shared)(pending->request,
                              [pending](mcp::HTTPResponse response) { pending->answer(std::move(response)); });
                } catch (const std::exception&) {
                    pending->answer(mcp::StreamableHTTP::errorResponse(
                        500, mcp::JSONRPCError::internalError("MCP request failed")));
                }
            },
            Qt::QueuedConnection);
        ++counts->posted;
    });
}

void QuorvelMCPHTTPServer::stop() { listener_.stop(); }

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/agent/QuorvelMCPService.h"

#include "app/BackgroundTask.h"
#include "app/agent/MCPAccessError.h"
#include "app/agent/MCPToolProvider.h"
#include "app/agent/QuorvelMCPToken.h"
#include "app/platform/SocketOwner.h"
#include "app/settings/UserDefaults.h"
#include "core/JSONWriter.h"
#include "mcp/HTTPClient.h"
#include "mcp/MCPClient.h"
#include "mcp/MCPServer.h"
#include "mcp/MCPToolResult.h"
#include "mcp/QuorvelMCPInitialization.h"
#include "mcp/StreamableHTTP.h"
#include "QuorvelVersion.h"

#include <QPointer>
#include <QTextBoundaryFinder>

#include <openssl/crypto.h>

#include <variant>

namespace quorvel {

namespace {

// Reported both as this server's version in handle() and as the client version of the connection
// check in testConnection().
const QString serverVersion = QString::fromUtf8(QuorvelVersion::text);
// The client name the connection check announces; receivedClient() ignores it, so running a check
// never replaces the last connected client shown to the user.
const QString connectionCheckName = QStringLiteral("Quorvel connection check");

// QString's == treats a null string and an empty one as equal; comparing isNull as well lets
// assign() notice a change between them and emit.
bool same(const QString& a, const QString& b) { return a.isNull() == b.isNull() && a == b; }
// Two invalid date-times count as the same and an invalid one never equals a valid one; only valid
// pairs are compared by value, so clearing a date to QDateTime() emits once.
bool same(const QDateTime& a, const QDateTime& b) { return a.isValid() == b.isValid() && (!a.isValid() || a == b); }
template <typename T>
bool same(const T& a, const T& b) { return a == b; }

using TokenOutcome = std::variant<QString, MCPAccessError>;

// Requests for any other target are not for the MCP endpoint.
constexpr const char* endpointPath = "/mcp";

// Built from endpointOn() so the URL shown to the user and the host and path that handle() checks
// come from one place.
QString endpointFor(std::uint16_t port) { return QString::fromStdString(QuorvelMCPService::endpointOn(port).url()); }

// The whole header must match; the comparison takes the same time wherever a difference lies.
bool matchesBearer(const std::optional<std::string>& authorization, const std::optional<QString>& token) {
    // With no token yet, or no Authorization header, every request fails authentication.
    if (!token || !authorization) return false;
    const std::string expected = QuorvelMCPToken::bearer(token->toStdString());
    // CRYPTO_memcmp reads expected.size() bytes from both buffers, so unequal lengths must be
    // rejected before it runs; this early return reveals only the length, not where the contents
    // differ.
    if (authorization->size() != expected.size()) return false;
    return CRYPTO_memcmp(authorization->data(), expected.data(), expected.size()) == 0;
}

// Every refusal is shaped by StreamableHTTP as an HTTP status carrying a JSON-RPC error, with any
// extra headers such as WWW-Authenticate or Allow.
mcp::HTTPResponse refusal(int status, const mcp::JSONRPCError& error, const mcp::HTTPHeaders& extra = {}) {
    return mcp::StreamableHTTP::errorResponse(status, error, extra);
}

} // namespace

// Always the IPv4 loopback literal and the fixed path; only the port varies, and with port 0
// finishStart() replaces the shown endpoint with the port actually bound.
mcp::HTTPEndpoint QuorvelMCPService::endpointOn(std::uint16_t port) { return {"127.0.0.1", port, endpointPath}; }

// Every observable field is changed through this helper: the field is written first and its signal
// emitted afterwards, so connected slots read the new value. An assignment that same() finds equal
// writes and emits nothing.
template <typename T>
void QuorvelMCPService::assign(T& field, const T& value, void (QuorvelMCPService::*changed)()) {
    if (same(field, value)) return;
    field = value;
    emit(this->*changed)();
}

// A token passed in makes the service ephemeral: startAccess() then skips loading or generating
// one in the background, and rotateToken() never saves the replacement. allowsWriting_ is read
// from the stored defaults, and generation_ starts as a fresh random id.
QuorvelMCPService::QuorvelMCPService(UserDefaults& defaults, std::uint16_t port, std::optional<QString> token,
                                     QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      port_(port),
      ephemeral_(token.has_value()),
      allowsWriting_(defaults.boolValue(allowsWritingKey)),
      status_(QStringLiteral("Off")),
      endpoint_(endpointFor(port)),
      token_(std::move(token)),
      generation_(QUuid::createUuid()) {}

QuorvelMCPService::~QuorvelMCPService() {
    // The listener's thread hands requests to the server object; it must end first.
    if (http_) http_->stop();
}

// A new random id invalidates every request, tool call, client note and connection check begun
// under the old one: each captures the id it started with and compares it with generation_ before
// acting.
void QuorvelMCPService::renewGeneration() { assign(generation_, QUuid::createUuid(), &QuorvelMCPService::generationChanged); }

// done may be empty and is replaced by a no-op so every path can call it. While a change is in
// progress a second call only runs done, so overlapping toggles are dropped, not queued.
void QuorvelMCPService::setEnabled(bool enabled, Persist persist, std::function<void()> done) {
    if (!done) done = [] {};
    if (isChanging_) return done();
    assign(isChanging_, true, &QuorvelMCPService::isChangingChanged);
    assign(errorMessage_, QString(), &QuorvelMCPService::errorMessageChanged);
    if (enabled)
        startAccess(std::move(done));
    else
        stopAccess(persist, std::move(done));
}

// Leaves isChanging_ set until the start either succeeds or fails; every path below ends by
// clearing it and calling done exactly once.
void QuorvelMCPService::startAccess(std::function<void()> done) {
    if (enabled_) {
        assign(isChanging_, false, &QuorvelMCPService::isChangingChanged);
        return done();
    }
    // Without a store there is nothing to serve, so the start is refused with a message instead of
    // opening a listener.
    if (!store_) {
        assign(errorMessage_, QStringLiteral("Open Quorvel before enabling MCP."), &QuorvelMCPService::errorMessageChanged);
        assign(isChanging_, false, &QuorvelMCPService::isChangingChanged);
        return done();
    }
    assign(status_, QStringLiteral("Starting…"), &QuorvelMCPService::statusChanged);
    // A token already held, whether passed in or loaded by an earlier start, skips the background
    // step.
    if (token_) return finishStart(std::move(done));

    // The Secret Service answers over D-Bus and may take a while; the editor stays responsive.
    runInBackground(
        this,
        []() -> TokenOutcome {
            // A stored token is reused; only when none exists is a new one generated and saved. A
            // failure in either step arrives as MCPAccessError and is returned as the error
            // alternative rather than thrown across threads.
            try {
                if (auto existing = QuorvelMCPToken::loadExisting()) return *existing;
                QString fresh = QuorvelMCPToken::generate();
                QuorvelMCPToken::save(fresh);
                return fresh;
            } catch (const MCPAccessError& error) {
                return error;
            }
        },
        [this, done = std::move(done)](TokenOutcome outcome) mutable {
            // Runs back on this object's thread. An error ends the start through failStart() with
            // its text; otherwise the token is kept for later starts and the listener opens.
            if (auto* error = std::get_if<MCPAccessError>(&outcome))
                return failStart(QString::fromUtf8(error->what()), std::move(done));
            token_ = std::get<QString>(std::move(outcome));
            emit tokenChanged();
            finishStart(std::move(done));
        });
}

// The generation is renewed before the listener starts, so the handler captures the new id, and
// anything still holding the previous one is refused. The handler holds a QPointer, so a request
// arriving after the service is destroyed gets 503 instead of touching freed memory.
void QuorvelMCPService::finishStart(std::function<void()> done) {
    renewGeneration();
    QPointer<QuorvelMCPService> self(this);
    const QUuid generation = generation_;
    // The server is built locally and moved into http_ only once start() succeeded; on failure it
    // is stopped and destroyed with the unique_ptr, leaving http_ untouched.
    auto http = std::make_unique<QuorvelMCPHTTPServer>();
    const auto started = http->start(port_, [self, generation](const mcp::HTTPRequest& request,
                                                                QuorvelMCPHTTPServer::Respond respond) {
        if (!self) return respond(refusal(503, mcp::JSONRPCError::internalError("Quorvel is unavailable")));
        self->handle(request, generation, std::move(respond));
    });
    if (!started) {
        http->stop();
        return failStart(QString::fromStdString(started.message), std::move(done));
    }
    http_ = std::move(http);
    emit httpChanged();
    // started.port is the port actually bound, which differs from port_ when port_ is 0, so the
    // shown endpoint and the Host check in handle() follow the real port.
    assign(endpoint_, endpointFor(started.port), &QuorvelMCPService::endpointChanged);
    assign(enabled_, true, &QuorvelMCPService::enabledChanged);
    defaults_.setBool(enabledKey, true);
    assign(status_, QStringLiteral("Listening on this Mac"), &QuorvelMCPService::statusChanged);
    assign(isChanging_, false, &QuorvelMCPService::isChangingChanged);
    done();
}

// The message always names port_, the requested port, even when the failure had another cause;
// with port_ 0 it reads "port 0".
void QuorvelMCPService::failStart(const QString& error, std::function<void()> done) {
    assign(enabled_, false, &QuorvelMCPService::enabledChanged);
    // Also when the caller asked not to persist: the next launch must not retry a broken start.
    defaults_.setBool(enabledKey, false);
    assign(status_, QStringLiteral("Unavailable"), &QuorvelMCPService::statusChanged);
    assign(errorMessage_,
           QStringLiteral("MCP could not start: %1 Another app may be using port %2.").arg(error).arg(port_),
           &QuorvelMCPService::errorMessageChanged);
    assign(isChanging_, false, &QuorvelMCPService::isChangingChanged);
    done();
}

// Access is marked off and the generation renewed first, so every request or tool reply arriving
// from here on is refused as disabled or revoked even while the listener is still open. Client,
// tool and test details are cleared so they do not carry over to the next session.
void QuorvelMCPService::stopAccess(Persist persist, std::function<void()> done) {
    assign(enabled_, false, &QuorvelMCPService::enabledChanged);
    renewGeneration();
    assign(lastClientName_, QString(), &QuorvelMCPService::lastClientNameChanged);
    assign(lastClientDate_, QDateTime(), &QuorvelMCPService::lastClientDateChanged);
    assign(lastToolName_, QString(), &QuorvelMCPService::lastToolNameChanged);
    assign(lastToolDate_, QDateTime(), &QuorvelMCPService::lastToolDateChanged);
    assign(testMessage_, QString(), &QuorvelMCPService::testMessageChanged);
    // Persist::no leaves the stored flag as it was, so access that was on comes back at the next
    // launch.
    if (persist == Persist::yes) defaults_.setBool(enabledKey, false);

    auto finish = [this, done = std::move(done)] {
        assign(status_, QStringLiteral("Off"), &QuorvelMCPService::statusChanged);
        assign(isChanging_, false, &QuorvelMCPService::isChangingChanged);
        done();
    };
    // Ownership moves from the unique_ptr into a shared_ptr so the queued lambda keeps the server
    // alive until it stops it; http_ is empty from here on, and a service that was never started
    // finishes at once.
    std::shared_ptr<QuorvelMCPHTTPServer> http(http_.release());
    if (!http) return finish();
    emit httpChanged();
    // Requests already handed to the main thread are answered first, as stale ("MCP is
    // disabled"), and only then is the listener closed, so they are not cut off unanswered.
    QMetaObject::invokeMethod(
        this,
        [http, finish = std::move(finish)] {
            // Stopping joins the listener thread; the server is destroyed when the lambda holding
            // the last shared_ptr goes.
            http->stop();
            finish();
        },
        Qt::QueuedConnection);
}

// Takes effect even for tool calls already running, because the authorized check in call() reads
// allowsWriting_ when the write happens. The test message is cleared because it names the mode
// that was in force when it was made.
void QuorvelMCPService::setAllowsWriting(bool allows) {
    assign(allowsWriting_, allows, &QuorvelMCPService::allowsWritingChanged);
    defaults_.setBool(allowsWritingKey, allows);
    assign(testMessage_, QString(), &QuorvelMCPService::testMessageChanged);
}

// Turns access off (and persists that) first, then generates a token in the background and turns
// access back on only if it was on before. If generation fails, access stays off and the error is
// shown; done still runs once on every path.
void QuorvelMCPService::rotateToken(std::function<void()> done) {
    if (!done) done = [] {};
    if (isChanging_) return done();
    const bool wasEnabled = enabled_;
    setEnabled(false, Persist::yes, [this, wasEnabled, done = std::move(done)]() mutable {
        runInBackground(
            this,
            [ephemeral = ephemeral_]() -> TokenOutcome {
                try {
                    QString fresh = QuorvelMCPToken::generate();
                    // An ephemeral service keeps its token only in memory.
                    if (!ephemeral) QuorvelMCPToken::save(fresh);
                    return fresh;
                } catch (const MCPAccessError& error) {
                    return error;
                }
            },
            [this, wasEnabled, done = std::move(done)](TokenOutcome outcome) mutable {
                if (auto* error = std::get_if<MCPAccessError>(&outcome)) {
                    assign(errorMessage_,
                           QStringLiteral("Could not replace the MCP token: %1").arg(QString::fromUtf8(error->what())),
                           &QuorvelMCPService::errorMessageChanged);
                    return done();
                }
                token_ = std::get<QString>(std::move(outcome));
                emit tokenChanged();
                // Re-enabling goes through setEnabled(), which stores enabledKey as true only once
                // the listener has started.
                if (wasEnabled) return setEnabled(true, Persist::yes, std::move(done));
                done();
            });
    });
}

// Runs only while access is on, not changing, not already testing and a token exists; otherwise
// only done runs. The generation is captured so that a result arriving after access was toggled or
// the token rotated is dropped, while isTesting_ is still cleared.
void QuorvelMCPService::testConnection(std::function<void()> done) {
    if (!done) done = [] {};
    if (!enabled_ || isChanging_ || isTesting_ || !token_) return done();
    assign(isTesting_, true, &QuorvelMCPService::isTestingChanged);
    assign(testMessage_, QString(), &QuorvelMCPService::testMessageChanged);
    const QUuid generation = generation_;
    // parse may fail; the background step then reports failure without connecting.
    const auto endpoint = mcp::HTTPEndpoint::parse(endpoint_.toStdString());
    const std::string authorization = QuorvelMCPToken::bearer(token_->toStdString());

    runInBackground(
        this,
        [endpoint, authorization]() -> std::optional<std::size_t> {
            if (!endpoint) return std::nullopt;
            try {
                mcp::HTTPClientOptions options;
                options.acceptsPeer = SocketOwner::peerIsThisUser;
                mcp::MCPClient client(*endpoint, {connectionCheckName.toStdString(), serverVersion.toStdString()},
                                      {{"Authorization", authorization}}, options);
                // Passes only if initialize and tools/list both succeed and the reply has a
                // "tools" array; its size is the number shown. Any exception or malformed reply
                // becomes nullopt and is shown as a failed check.
                client.initialize();
                const nlohmann::json listed = client.listTools();
                const auto tools = listed.find("tools");
                if (tools == listed.end() || !tools->is_array()) return std::nullopt;
                return tools->size();
            } catch (const std::exception&) {
                return std::nullopt;
            }
        },
        [this, generation, done = std::move(done)](std::optional<std::size_t> toolCount) {
            if (generation == generation_) {
                const QString message =
                    toolCount ? QStringLiteral("Connection check passed · %1 tools available · %2")
                                    .arg(*toolCount)
                                    .arg(allowsWriting_ ? QStringLiteral("Read & write") : QStringLiteral("Read only"))
                              : QStringLiteral("Connection check failed. Turn access off and on, then try again.");
                assign(testMessage_, message, &QuorvelMCPService::testMessageChanged);
            }
            assign(isTesting_, false, &QuorvelMCPService::isTestingChanged);
            done();
        });
}

// Nothing is returned unless access is on and a token exists. The returned text embeds the bearer
// header, so it carries the connection credential.
std::optional<QString> QuorvelMCPService::clientConfiguration() const {
    if (!enabled_ || !token_) return std::nullopt;
    const nlohmann::json configuration = {
        {"mcpServers",
         {{"quorvel",
           {{"type", "http"},
            {"url", endpoint_.toStdString()},
            {"headers", {{"Authorization", QuorvelMCPToken::bearer(token_->toStdString())}}}}}}},
    };
    return QString::fromStdString(writeJSON(configuration, JSONStyle::pretty));
}

// Checks run in a fixed order and the first one that fails decides the status: disabled or stale
// generation 503, wrong path 404, Host 403, any Origin 403, bearer 401, method 405, no store 503.
// Authentication comes before the method check, so an unauthenticated GET receives 401, not 405.
void QuorvelMCPService::handle(mcp::HTTPRequest request, const QUuid& generation,
                               std::function<void(mcp::HTTPResponse)> done) {
    using mcp::JSONRPCError;
    if (!enabled_ || generation != generation_) return done(refusal(503, JSONRPCError::internalError("MCP is disabled")));
    if (request.target != endpointPath) return done(refusal(404, JSONRPCError::invalidRequest("Not found")));
    const auto endpoint = mcp::HTTPEndpoint::parse(endpoint_.toStdString());
    if (!endpoint) return done(refusal(403, JSONRPCError::invalidRequest("Invalid host")));
    // Only the literal loopback address passes: a name such as "localhost" is what a page
    // rebinding a DNS name to 127.0.0.1 would send.
    if (request.headers.value("host") != endpoint->authority())
        return done(refusal(403, JSONRPCError::invalidRequest("Invalid host")));
    // Any Origin header is refused, whatever its value.
    if (request.headers.contains("origin"))
        return done(refusal(403, JSONRPCError::invalidRequest("Browser access is disabled")));
    if (!matchesBearer(request.headers.value("authorization"), token_))
        return done(refusal(401, JSONRPCError::invalidRequest("Authentication required"),
                            {{"WWW-Authenticate", "Bearer realm=\"Quorvel\""}}));
    if (request.method != "POST")
        return done(refusal(405, JSONRPCError::invalidRequest("Only POST is supported"), {{"Allow", "POST"}}));
    if (!store_) return done(refusal(503, JSONRPCError::internalError("Quorvel is unavailable")));

    MCPToolProvider* store = store_;
    // A new MCPServer is configured for each HTTP request, with handlers bound to this request's
    // store and generation.
    mcp::MCPServer server({"Quorvel", serverVersion.toStdString(), store->instructions()});
    server.setToolsListHandler([store](const nlohmann::json&, const mcp::MCPServer::Reply& reply) {
        reply(nlohmann::json{{"tools", store->tools()}});
    });
    QPointer<QuorvelMCPService> self(this);
    // A tool call may reply later; the QPointer turns a reply after the service is destroyed into
    // a revoked error.
    server.setToolsCallHandler([self, generation](const mcp::MCPToolCall& toolCall, const mcp::MCPServer::Reply& reply) {
        if (!self) return reply(mcp::MCPToolResult::error(MCPToolProvider::revoked));
        self->call(toolCall.params, generation, [reply](nlohmann::json result) { reply(std::move(result)); });
    });
    server.setInitializeHook([this, generation](const std::string& clientName) {
        receivedClient(QString::fromStdString(clientName), generation);
    });
    // An empty body is passed on unchanged.
    if (!request.body.empty()) request.body = mcp::QuorvelMCPInitialization::normalized(request.body);
    mcp::StreamableHTTP::respond(request, server, std::move(done));
}

// authorized is handed to the provider for a check at the moment of writing: it holds only while
// the service exists, access is on under the same generation, writing is allowed and the store is
// unchanged. The result callback turns any result into a revoked error if access was turned off or
// renewed while the tool ran, and only results that pass are counted.
void QuorvelMCPService::call(const nlohmann::json& params, const QUuid& generation, MCPToolProvider::Reply reply) {
    if (!enabled_ || generation != generation_ || !store_)
        return reply(mcp::MCPToolResult::error(MCPToolProvider::revoked));

    MCPToolProvider* store = store_;
    QPointer<QuorvelMCPService> self(this);
    const auto authorized = [self, generation, store] {
        return self && self->enabled_ && self->generation_ == generation && self->allowsWriting_ &&
               self->store_ == store;
    };
    std::string name;
    // A missing or non-string name leaves name empty, and the call is still counted, with an empty
    // lastToolName.
    if (const auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
    store->call(params, allowsWriting_, authorized,
                [self, generation, name, reply = std::move(reply)](nlohmann::json result) {
                    if (!self || !self->enabled_ || generation != self->generation_)
                        return reply(mcp::MCPToolResult::error(MCPToolProvider::revoked));
                    self->assign(self->requestCount_, self->requestCount_ + 1, &QuorvelMCPService::requestCountChanged);
                    self->assign(self->lastToolName_, QString::fromStdString(name),
                                 &QuorvelMCPService::lastToolNameChanged);
                    self->assign(self->lastToolDate_, QDateTime::currentDateTime(),
                                 &QuorvelMCPService::lastToolDateChanged);
                    reply(std::move(result));
                });
}

// Ignored when access is off or the generation is stale.
void QuorvelMCPService::receivedClient(const QString& name, const QUuid& generation) {
    if (!enabled_ || generation != generation_ || name == connectionCheckName) return;
    assign(lastClientName_, displayableClientName(name), &QuorvelMCPService::lastClientNameChanged);
    assign(lastClientDate_, QDateTime::currentDateTime(), &QuorvelMCPService::lastClientDateChanged);
}

// Drops control and format characters, then keeps at most 80 grapheme clusters.
QString QuorvelMCPService::displayableClientName(const QString& name) {
    // Format characters go with the control characters: bidirectional overrides and invisible
    // marks could make one agent's name pass for another's.
    QString kept;
    kept.reserve(name.size());
    for (auto it = name.cbegin(); it != name.cend();) {
        char32_t codePoint = it->unicode();
        auto next = it + 1;
        // A lone surrogate, or a high surrogate at the very end, is taken as its own code point;
        // its category is neither control nor format, so it is kept.
        if (it->isHighSurrogate() && next != name.cend() && next->isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(*it, *next);
            ++next;
        }
        const auto category = QChar::category(codePoint);
        // QStringView(it, next) spans one or two UTF-16 units, so a surrogate pair is kept or
        // dropped as a whole.
        if (category != QChar::Other_Control && category != QChar::Other_Format) kept.append(QStringView(it, next));
        it = next;
    }
    // Whole user-perceived characters, so an emoji or accented letter is never cut in half.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, kept);
    // Boundaries are counted from the start; the 80th boundary closes the 80th grapheme, so a name
    // of 100 emoji returns its first 80, and a name of 80 or fewer comes back whole.
    int characters = 0;
    while (boundaries.toNextBoundary() != -1) {
        if (++characters == 80) return kept.left(boundaries.position());
    }
    return kept;
}

} // namespace quorvel

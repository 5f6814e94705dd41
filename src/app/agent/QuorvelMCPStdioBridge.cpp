// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/agent/QuorvelMCPStdioBridge.h"

#include "app/agent/MCPAccessError.h"
#include "app/agent/QuorvelMCPService.h"
#include "app/agent/QuorvelMCPToken.h"
#include "app/platform/SocketOwner.h"
#include "app/platform/TerminationSignals.h"
#include "mcp/MCPServer.h"

#include <QUuid>
#include <QtGlobal>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::QuorvelMCPStdioBridge {

using mcp::JSONRPCError;
using mcp::JSONRPCId;
using mcp::JSONRPCMessage;
using nlohmann::json;

namespace {

// The editor runs tool work one call at a time anyway; a few workers keep a slow call from
// holding up a listing while bounding what a flood of requests can start.
constexpr int forwardingWorkers = 4;

class Workers {
public:
    explicit Workers(int count) {
        for (int i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
    }
    ~Workers() { finish(); }

    void post(std::function<void()> job) {
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }

    // Runs what was posted, then ends the threads.
    void finish() {
        {
            const std::lock_guard lock(mutex_);
            finishing_ = true;
        }
        ready_.notify_all();
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return finishing_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool finishing_ = false;
    std::vector<std::thread> threads_;
};

struct Configuration {
    mcp::HTTPEndpoint endpoint;
    std::string token;
};

// The port is the editor's fixed one: the bridge never learns where a particular editor listens.
Configuration configuration() {
    const std::optional<QString> token = QuorvelMCPToken::loadExisting();
    if (!token) throw MCPAccessError("Enable MCP in Quorvel first.");
    return {QuorvelMCPService::endpointOn(QuorvelMCPService::defaultPort), token->toStdString()};
}

// The editor's answer to the agent's request. The agent's id belongs to the agent's side only: the
// editor gets a fresh one, as from any client of its own.
mcp::MCPServer::Outcome forwarded(mcp::MCPClient& editor, const std::string& method, const json& params,
                                  const char* listMember) {
    try {
        const JSONRPCId id(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
        json result = editor.request(method, params, id);
        if (const auto list = result.find(listMember); list == result.end() || !list->is_array())
            return JSONRPCError::internalError("The editor's answer is not a " + method + " result");
        return result;
    } catch (const mcp::MCPClientError& error) {
        if (error.rpcError) return *error.rpcError;
        return JSONRPCError::internalError(error.what());
    } catch (const std::exception& error) {
        return JSONRPCError::internalError(error.what());
    }
}

void writeFailure() {
    std::fwrite(failureText.data(), 1, failureText.size(), stderr);
    std::fflush(stderr);
}

} // namespace

mcp::MCPClient editorClient(const mcp::HTTPEndpoint& endpoint, const std::string& token) {
    mcp::HTTPHeaders headers;
    headers.set("Authorization", QuorvelMCPToken::bearer(token));
    mcp::HTTPClientOptions options;
    options.requestTimeout = requestTimeout;
    options.resourceTimeout = resourceTimeout;
    // Any local process may have taken the editor's port while the editor is not running.
    options.acceptsPeer = SocketOwner::peerIsThisUser;
    return mcp::MCPClient(endpoint, {clientName, version}, std::move(headers), options);
}

void serve(mcp::MCPClient& editor, const std::optional<std::string>& instructions,
           mcp::QuorvelStdioTransport& transport) {
    Workers workers(forwardingWorkers);
    mcp::MCPServer server({serverName, version, instructions});
    server.setToolsListHandler([&](const json& params, mcp::MCPServer::Reply reply) {
        workers.post([&editor, params, reply] { reply(forwarded(editor, "tools/list", params, "tools")); });
    });
    server.setToolsCallHandler([&](const mcp::MCPToolCall& call, mcp::MCPServer::Reply reply) {
        workers.post([&editor, params = call.params, reply] { reply(forwarded(editor, "tools/call", params, "content")); });
    });
    const auto answer = [&transport](std::optional<JSONRPCMessage> response) {
        if (response) transport.send(*response);
    };

    while (auto received = transport.receive()) {
        if (const auto* cut = std::get_if<mcp::QuorvelStdioTransport::Oversized>(&*received)) {
            answer(JSONRPCMessage::errorResponse(cut->id, JSONRPCError::invalidRequest("The message is larger than 10 MiB")));
            continue;
        }
        auto read = JSONRPCMessage::read(std::get<std::string>(*received));
        if (const auto* failure = std::get_if<JSONRPCMessage::ReadFailure>(&read)) {
            answer(JSONRPCMessage::errorResponse(std::nullopt, *failure == JSONRPCMessage::ReadFailure::notJSON
                                                                   ? JSONRPCError::parseError()
                                                                   : JSONRPCError::invalidRequest()));
            continue;
        }
        server.handle(std::get<JSONRPCMessage>(read), answer);
    }
    workers.finish();
}

int run() {
    // Standard error carries the failure text and nothing else, whatever a library reports.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // An agent that stops reading ends the bridge through its input, not through a signal.
    TerminationSignals::ignoreBrokenPipes();

    std::optional<mcp::MCPClient> editor;
    std::optional<std::string> instructions;
    try {
        const Configuration configured = configuration();
        editor.emplace(editorClient(configured.endpoint, configured.token));
        instructions = editor->initialize().instructions;
    } catch (...) {
        writeFailure();
        return 1;
    }

    std::ios::sync_with_stdio(false);
    mcp::QuorvelStdioTransport transport(std::cin, std::cout);
    serve(*editor, instructions, transport);
    return 0;
}

} // namespace quorvel::QuorvelMCPStdioBridge

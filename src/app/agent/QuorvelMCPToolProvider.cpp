// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/agent/QuorvelMCPToolProvider.h"

#include "app/agent/QuorvelMCPTools.h"
#include "app/editor/QuorvelApplication.h"
#include "mcp/MCPToolResult.h"

#include <exception>

namespace quorvel {

QuorvelMCPToolProvider::QuorvelMCPToolProvider(QuorvelApplication* store) : store_(store) {}

QuorvelMCPToolProvider::~QuorvelMCPToolProvider() {
    // Calls still waiting are answered rather than dropped; a call in flight answers itself (or
    // its reply is dropped with the work that would have sent it).
    auto waiting = std::move(queue_->waiting);
    queue_->waiting.clear();
    for (Waiting& call : waiting) call.reply(mcp::MCPToolResult::error(revoked));
}

const nlohmann::json& QuorvelMCPToolProvider::tools() const { return QuorvelMCPTools::tools(); }

const std::string& QuorvelMCPToolProvider::instructions() const { return QuorvelMCPTools::instructions(); }

void QuorvelMCPToolProvider::call(const nlohmann::json& params, bool allowsWriting, std::function<bool()> authorized,
                                  Reply reply) {
    queue_->waiting.push_back({params, allowsWriting, std::move(authorized), std::move(reply)});
    runWaiting();
}

void QuorvelMCPToolProvider::runWaiting() {
    // Calls that answer at once come back here through `start` only once: the loop runs them.
    if (queue_->draining) return;
    queue_->draining = true;
    while (!queue_->running && !queue_->waiting.empty()) {
        Waiting next = std::move(queue_->waiting.front());
        queue_->waiting.pop_front();
        start(std::move(next));
    }
    queue_->draining = false;
}

void QuorvelMCPToolProvider::start(Waiting next) {
    queue_->running = true;
    // Answers once; the calls behind it run when it has, unless the provider is gone by then.
    auto answered = std::make_shared<bool>(false);
    const std::weak_ptr<Queue> weakQueue = queue_;
    auto finish = [this, weakQueue, answered, reply = std::move(next.reply)](nlohmann::json toolResult) {
        if (*answered) return;
        *answered = true;
        reply(std::move(toolResult));
        const auto queue = weakQueue.lock();
        if (!queue) return;
        queue->running = false;
        runWaiting();
    };

    QuorvelApplication* store = store_;
    if (!store) return finish(mcp::MCPToolResult::error(revoked));
    // Writing is authorised only for the very store the call began with.
    QPointer<QuorvelApplication> guard(store);
    const auto authorization = [this, weakQueue, guard, authorized = std::move(next.authorized)] {
        return !weakQueue.expired() && guard && authorized && authorized() && store_.data() == guard.data();
    };
    try {
        QuorvelMCPTools::call(next.params, *store, next.allowsWriting, authorization, finish);
    } catch (const std::exception& error) {
        finish(mcp::MCPToolResult::error(error.what()));
    } catch (...) {
        finish(mcp::MCPToolResult::error("The tool call failed."));
    }
}

} // namespace quorvel

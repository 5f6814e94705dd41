// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editor's tools as the MCP service sees them: the catalogue, the instructions and the call,
// bound to the application controller that the tools act on. Calls run one at a time: a call
// that finishes later (a file search) holds the ones behind it until it has answered.

#include "app/agent/MCPToolProvider.h"

#include <QPointer>

#include <deque>
#include <memory>

namespace quorvel {

class QuorvelApplication;

class QuorvelMCPToolProvider final : public MCPToolProvider {
public:
    explicit QuorvelMCPToolProvider(QuorvelApplication* store = nullptr);
    ~QuorvelMCPToolProvider() override;

    QuorvelApplication* store() const { return store_; }
    void setStore(QuorvelApplication* store) { store_ = store; }

    const nlohmann::json& tools() const override;
    const std::string& instructions() const override;
    void call(const nlohmann::json& params, bool allowsWriting, std::function<bool()> authorized,
              Reply reply) override;

private:
    struct Waiting {
        nlohmann::json params;
        bool allowsWriting;
        std::function<bool()> authorized;
        Reply reply;
    };
    struct Queue {
        std::deque<Waiting> waiting;
        bool running = false;
        bool draining = false;
    };

    void runWaiting();
    void start(Waiting next);

    QPointer<QuorvelApplication> store_;
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

} // namespace quorvel

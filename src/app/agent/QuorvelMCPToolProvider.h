// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editor's tools as the MCP service sees them: the catalogue, the instructions and the call,
// bound to the application controller that the tools act on.

#include "app/agent/MCPToolProvider.h"

#include <QPointer>

namespace quorvel {

class QuorvelApplication;

class QuorvelMCPToolProvider final : public MCPToolProvider {
public:
    explicit QuorvelMCPToolProvider(QuorvelApplication* store = nullptr);

    QuorvelApplication* store() const { return store_; }
    void setStore(QuorvelApplication* store) { store_ = store; }

    const nlohmann::json& tools() const override;
    const std::string& instructions() const override;
    nlohmann::json call(const nlohmann::json& params, bool allowsWriting,
                        const std::function<bool()>& authorized) override;

private:
    QPointer<QuorvelApplication> store_;
};

} // namespace quorvel

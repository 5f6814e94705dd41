// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/agent/QuorvelMCPToolProvider.h"

#include "app/agent/QuorvelMCPTools.h"
#include "app/editor/QuorvelApplication.h"

#include <exception>

namespace quorvel {

QuorvelMCPToolProvider::QuorvelMCPToolProvider(QuorvelApplication* store) : store_(store) {}

const nlohmann::json& QuorvelMCPToolProvider::tools() const { return QuorvelMCPTools::tools(); }

const std::string& QuorvelMCPToolProvider::instructions() const { return QuorvelMCPTools::instructions(); }

nlohmann::json QuorvelMCPToolProvider::call(const nlohmann::json& params, bool allowsWriting,
                                            const std::function<bool()>& authorized) {
    QuorvelApplication* store = store_;
    if (!store) return QuorvelMCPTools::errorResult("Quorvel MCP access has been revoked.");
    // Writing is authorised only for the very store the call began with.
    const auto authorization = [this, store, &authorized] {
        return authorized && authorized() && store_.data() == store;
    };
    try {
        return QuorvelMCPTools::call(params, *store, allowsWriting, authorization);
    } catch (const std::exception& error) {
        return QuorvelMCPTools::errorResult(error.what());
    } catch (...) {
        return QuorvelMCPTools::errorResult("The tool call failed.");
    }
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editor put together: the application controller, the agent tools bound to it and the
// agents' service, made and torn down in the order they need. The one place that knows both the
// editor and the agent side, so neither folder needs the other.

#include <cstdint>
#include <memory>

namespace quorvel {

class Dialogs;
class QuorvelApplication;
class QuorvelMCPService;
class QuorvelMCPToolProvider;
class UserDefaults;

class QuorvelEditor {
public:
    // `mcpPort` is the agents' endpoint port; tests pass 0 for any free one.
    QuorvelEditor(UserDefaults& defaults, Dialogs& dialogs);
    QuorvelEditor(UserDefaults& defaults, Dialogs& dialogs, std::uint16_t mcpPort);
    ~QuorvelEditor();
    QuorvelEditor(const QuorvelEditor&) = delete;
    QuorvelEditor& operator=(const QuorvelEditor&) = delete;

    QuorvelApplication& application() const { return *application_; }
    QuorvelMCPService& mcp() const { return *mcp_; }
    QuorvelMCPToolProvider& tools() const { return *tools_; }

private:
    std::unique_ptr<QuorvelApplication> application_;
    std::unique_ptr<QuorvelMCPToolProvider> tools_;
    std::unique_ptr<QuorvelMCPService> mcp_;
};

} // namespace quorvel

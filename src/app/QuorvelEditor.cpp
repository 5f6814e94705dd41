// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QuorvelEditor.h"

#include "app/agent/QuorvelMCPService.h"
#include "app/agent/QuorvelMCPToolProvider.h"
#include "app/editor/QuorvelApplication.h"
#include "app/integrations/MCPSettingsView.h"
#include "app/settings/UserDefaults.h"

namespace quorvel {

QuorvelEditor::QuorvelEditor(UserDefaults& defaults, Dialogs& dialogs)
    : QuorvelEditor(defaults, dialogs, QuorvelMCPService::defaultPort) {}

QuorvelEditor::QuorvelEditor(UserDefaults& defaults, Dialogs& dialogs, std::uint16_t mcpPort)
    : application_(std::make_unique<QuorvelApplication>(defaults, dialogs)),
      tools_(std::make_unique<QuorvelMCPToolProvider>(application_.get())),
      mcp_(std::make_unique<QuorvelMCPService>(defaults, mcpPort)) {
    QuorvelApplication& application = *application_;
    application.setIntegrationsPage([this](QWidget* parent) {
        return new MCPSettingsView(*mcp_, application_->dialogs(), application_->clipboard(), parent);
    });
    // Agents reach the editor only once it has launched, and access comes back on if it was on
    // when the editor last ran.
    QObject::connect(&application, &QuorvelApplication::launched, &application, [this, &defaults] {
        mcp_->setStore(tools_.get());
        if (defaults.boolValue(QuorvelMCPService::enabledKey)) mcp_->setEnabled(true, QuorvelMCPService::Persist::yes);
    });
}

QuorvelEditor::~QuorvelEditor() {
    // Agents lose the editor before its windows go: no tool call may reach a half-torn store.
    mcp_->setStore(nullptr);
    application_->discardUtilityWindows(); // the Integrations page watches the service
    mcp_.reset();
    application_.reset();
    tools_.reset();
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
// The tools that reach the user's files through vaults: every path an agent names is checked to
// lie inside an open vault folder before anything is read, written, renamed or trashed.
#include "app/agent/QuorvelMCPTools.h"

#include "app/agent/MCPAccessError.h"
#include "app/editor/QuorvelApplication.h"
#include "app/vaults/FolderVault.h"

namespace quorvel::QuorvelMCPTools {

using nlohmann::json;

namespace {

const std::string notAvailable = "This tool is not available yet.";

} // namespace

FolderVault& resolveVault(const Arguments&, const QuorvelApplication&) { throw MCPAccessError(notAvailable); }

json listVaults(const QuorvelApplication&) { throw MCPAccessError(notAvailable); }

void findFiles(const Arguments&, QuorvelApplication&, bool, Reply) { throw MCPAccessError(notAvailable); }

json read(const Arguments&, QuorvelApplication&) { throw MCPAccessError(notAvailable); }

json openFile(const Arguments&, QuorvelApplication&) { throw MCPAccessError(notAvailable); }

void saveToVaultPath(const Arguments&, QuorvelApplication&, EditorDocument&) { throw MCPAccessError(notAvailable); }

json manageFile(std::string_view, const Arguments&, QuorvelApplication&, const std::function<bool()>&) {
    throw MCPAccessError(notAvailable);
}

} // namespace quorvel::QuorvelMCPTools

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Connects outside agents to the editor without the user editing a file by hand: the command
// that starts the stdio bridge, a project's ".mcp.json" entry "quorvel", and the chat client's
// extension archive. Holds no state; runs on the main thread, with modal panels.

#include "app/platform/ResourceLocator.h"
#include "core/Bytes.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace quorvel {

class Dialogs;

namespace QuorvelMCPDesktopSetup {

inline constexpr const char* stdioArgument = "--mcp-stdio";
inline constexpr const char* projectFileName = ".mcp.json";
inline constexpr const char* archiveName = "Quorvel.mcpb";
// An existing ".mcp.json" larger than this is not an MCP configuration anyone wrote by hand.
inline constexpr std::size_t projectFileLimit = 1024 * 1024;

// What the flows need from around them; tests replace each part.
struct Environment {
    Dialogs& dialogs;
    QWidget* parent = nullptr;
    ResourceLocator resources = ResourceLocator::forThisProgram();
    std::function<void(const std::filesystem::path&)> reveal;  // none: the desktop's file manager
};

// The running executable's path; empty when it has none that an agent could be given.
std::string command();
// The project connection document for `command`; none when `command` is empty.
std::optional<std::string> projectConfiguration(const std::string& command);
std::optional<std::string> projectConfiguration();

struct Merged {
    Bytes data;
    // An existing, different "quorvel" entry is overwritten.
    bool replacesConnection = false;
};
// Merges the "quorvel" entry of `connection` into the existing file content. Throws
// JSONParseError for text that is not a JSON object or array, SetupError(invalidConfiguration)
// for JSON that is not a configuration this can update without losing part of it.
Merged mergedProjectConfiguration(const std::optional<BytesView>& existing, BytesView connection);

// The whole project-save flow: folder panel, merge, confirmation, commit. The success message, or
// none when the user cancelled. Throws SetupError, JSONParseError or FileSystemError.
std::optional<QString> saveProject(const std::string& configuration, const Environment& environment);
// The whole extension export: save panel, archive, write, reveal. The success message, or none
// when the user cancelled. Throws SetupError, JSONParseError or FileSystemError.
std::optional<QString> saveClaudeExtension(const QString& endpoint, const Environment& environment);

} // namespace QuorvelMCPDesktopSetup

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's one entry: from the command line alone it becomes either the stdio bridge for
// agents or the windowed editor.

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::QuorvelMain {

inline constexpr std::string_view stdioBridgeArgument = "--mcp-stdio";

// Exactly "--mcp-stdio" anywhere in the argument list (the program path included): no other
// spelling, prefix or attached value counts.
bool isStdioBridgeMode(const std::vector<std::string_view>& arguments);

// What an editor-mode command line asks for. Options come before "--"; everything else, and
// everything after "--", is a file.
struct CommandLine {
    enum class Action { edit, help, version, refuse };
    Action action = Action::edit;
    std::vector<std::string> files;
    std::string refusedOption;
};

// `arguments` without the program path.
CommandLine parseCommandLine(const std::vector<std::string_view>& arguments);

std::string usage();
std::string versionText();

int run(int argc, char** argv);

} // namespace quorvel::QuorvelMain

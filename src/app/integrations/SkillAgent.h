// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The coding agents whose skill folders the installer knows, with where each keeps its skills,
// relative to the user's home folder.

#include <filesystem>
#include <string_view>
#include <vector>

namespace quorvel {

// In the order of the settings rows.
enum class SkillAgent { claudeCode, codex, gemini };

struct SkillAgentFolders {
    std::string_view rawValue;
    std::string_view displayName;
    // The agent is present when the first of these that exists does (any one of them).
    std::vector<std::filesystem::path> presence;
    // Where a copy of the skill is looked for, in order.
    std::vector<std::filesystem::path> search;
    std::filesystem::path install;
    // The folder a grant of access must cover (only where the platform has grants).
    std::filesystem::path access;
};

const std::vector<SkillAgent>& allSkillAgents();
const SkillAgentFolders& foldersOf(SkillAgent agent);

// The folder shared by every agent but Claude Code: a copy there serves all of them.
const std::filesystem::path& sharedSkillFolder();

} // namespace quorvel

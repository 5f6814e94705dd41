// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the skill stands for one agent.

#include "app/integrations/SkillAgent.h"

#include <filesystem>
#include <string>

namespace quorvel {

struct SkillState {
    enum class Kind {
        plugin,           // Claude Code only: a Claude Code plugin named `pluginName` provides it
        notInstalled,     // in no search folder
        installed,        // its SKILL.md is byte for byte this program's
        updateAvailable,  // differs, and its marker says this program put it there
        differentVersion, // differs, and no readable marker of this program says so
    };

    Kind kind = Kind::notInstalled;
    std::string pluginName;

    static SkillState plugin(std::string name) { return {Kind::plugin, std::move(name)}; }
    static SkillState of(Kind kind) { return {kind, {}}; }

    friend bool operator==(const SkillState&, const SkillState&) = default;
};

struct SkillStatus {
    SkillAgent agent = SkillAgent::claudeCode;
    SkillState state;
    // Where the skill was found, or where it would be installed.
    std::filesystem::path location;
    // The location is the folder shared by the agents other than Claude Code.
    bool shared = false;
    // The agent itself is present on this computer.
    bool agentFound = false;

    friend bool operator==(const SkillStatus&, const SkillStatus&) = default;
};

} // namespace quorvel

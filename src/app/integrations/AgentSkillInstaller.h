// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finds out, for each coding agent, whether the editor's skill is in that agent's skill folders
// (this program's current copy, an older one of ours, a foreign one, or one a Claude Code plugin
// brings) and installs or replaces the skill folder. It holds no state: every query reads the
// file system afresh. Runs on the main thread.

#include "app/integrations/InstallError.h"
#include "app/integrations/SkillAgent.h"
#include "app/integrations/SkillMarker.h"
#include "app/integrations/SkillStatus.h"
#include "core/Bytes.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

class ResourceLocator;

class AgentSkillInstaller {
public:
    using Agent = SkillAgent;
    using State = SkillState;
    using Status = SkillStatus;
    using Marker = SkillMarker;

    static constexpr const char* app = "Quorvel";
    static constexpr const char* skillID = "quorvel-mcp";
    static constexpr const char* instructionsResource = "AgentSkill.md";
    static constexpr const char* licenseResource = "AgentSkill-LICENSE.txt";

    AgentSkillInstaller(Bytes instructions, std::optional<Bytes> license, std::filesystem::path home,
                        std::string version);

    // The installer of the shipped skill text for the user's home; none when the text is missing
    // or unreadable (the page then shows that there is no skill).
    static std::optional<AgentSkillInstaller> fromResources(const ResourceLocator& resources);
    static std::optional<AgentSkillInstaller> fromResources(const ResourceLocator& resources,
                                                            std::filesystem::path home, std::string version);

    static std::filesystem::path userHome();
    // There is no application sandbox here: the agents' folders are always reachable, so no
    // folder grants are asked for or stored.
    static constexpr bool isSandboxed() { return false; }
    bool hasAccess(Agent) const { return true; }
    template <class Body>
    decltype(auto) withAccess(Body&& body) const {
        return std::forward<Body>(body)();
    }

    const Bytes& instructions() const { return instructions_; }
    const std::optional<Bytes>& license() const { return license_; }
    const std::filesystem::path& home() const { return home_; }
    const std::string& version() const { return version_; }
    // Lower-case hexadecimal SHA-256 of the instructions.
    const std::string& sha256() const { return sha256_; }
    Marker marker() const { return {app, sha256_, skillID, version_}; }

    std::vector<Status> statuses() const;
    Status status(Agent agent) const;
    // The installed skill folder. An older copy of ours is replaced without asking; a foreign
    // one only when `replacing` (else InstallError before anything is written). The replaced
    // folder goes to the Trash, or to a hidden "-replaced-" sibling when the Trash refuses.
    // Passes on the file system's errors; after a failure no staging folder is left and the
    // former skill is where it was unless it had already been moved away.
    std::filesystem::path install(Agent agent, bool replacing) const;

    // How the folder at `folder` stands against this program's skill.
    State classify(const std::filesystem::path& folder) const;
    // The name of a Claude Code plugin that provides the skill, if any.
    std::optional<std::string> pluginProvidingSkill() const;

private:
    Bytes instructions_;
    std::optional<Bytes> license_;
    std::filesystem::path home_;
    std::string version_;
    std::string sha256_;
};

} // namespace quorvel

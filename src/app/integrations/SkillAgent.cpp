// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/integrations/SkillAgent.h"

namespace quorvel {

namespace fs = std::filesystem;

// Built once on the first call and returned by reference; its order is the enum's order, which is
// the order of the settings rows.
const std::vector<SkillAgent>& allSkillAgents() {
    static const std::vector<SkillAgent> agents{SkillAgent::claudeCode, SkillAgent::codex, SkillAgent::gemini};
    return agents;
}

const fs::path& sharedSkillFolder() {
    static const fs::path folder = fs::path(".agents") / "skills";
    return folder;
}

// Each agent's folders are function-local statics built on first use, so the returned reference
// stays valid for the rest of the program. Codex and Gemini CLI search the shared folder first and
// install into it; Claude Code searches and installs only under its own folder.
const SkillAgentFolders& foldersOf(SkillAgent agent) {
    static const SkillAgentFolders claudeCode{
        "claudeCode", "Claude Code", {".claude"}, {fs::path(".claude") / "skills"}, fs::path(".claude") / "skills",
        ".claude"};
    static const SkillAgentFolders codex{
        "codex",          "Codex", {".codex", ".agents"}, {sharedSkillFolder(), fs::path(".codex") / "skills"},
        sharedSkillFolder(), ".agents"};
    static const SkillAgentFolders gemini{
        "gemini",
        "Gemini CLI",
        {".gemini"},
        {sharedSkillFolder(), fs::path(".gemini") / "skills", fs::path(".gemini") / "config" / "skills"},
        sharedSkillFolder(),
        ".agents"};
    switch (agent) {
    case SkillAgent::claudeCode: return claudeCode;
    case SkillAgent::codex: return codex;
    case SkillAgent::gemini: return gemini;
    }
    // Reached only for a value outside the three enumerators; it falls back to Claude Code's
    // folders so that a reference is always returned.
    return claudeCode;
}

} // namespace quorvel

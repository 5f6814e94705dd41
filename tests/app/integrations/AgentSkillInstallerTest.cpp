// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/agent/QuorvelMCPTools.h"
#include "app/integrations/AgentSkillInstaller.h"
#include "core/Sha256.h"

#include "../TestSupport.h"
#include "IntegrationTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <regex>
#include <vector>

#include <sys/stat.h>

namespace quorvel::test {
namespace {

using nlohmann::json;
using Agent = AgentSkillInstaller::Agent;
using Kind = SkillState::Kind;

// Only a SKILL.md with exactly these bytes counts as the installed skill; one extra character
// makes it a different version.
const std::string ours = "---\nname: quorvel-mcp\ndescription: test skill\n---\nVersion two.\n";

// The classification cases vary only the app, the skill ID and the version; the digest field is
// the same for all of them.
std::string marker(const std::string& app, const std::string& skillID, const std::string& version = "1.0") {
    return json{{"app", app}, {"sha256", "00"}, {"skillID", skillID}, {"version", version}}.dump();
}

// Each test gets a temporary home and data folder. The freedesktop Trash lives under
// XDG_DATA_HOME, so pointing it at the data folder keeps trashed items in the test's own folder.
class AgentSkillInstallerTest : public testing::Test {
protected:
    QTemporaryDir dir;
    fs::path home = fs::path(dir.path().toStdString()) / "home";
    fs::path data = fs::path(dir.path().toStdString()) / "data";
    fs::path trash = data / "Trash";
    QByteArray previousData = qgetenv("XDG_DATA_HOME");
    // The installer under test writes ours as SKILL.md, with "licence text" as the licence, into
    // the test home, and stamps version "2.0".
    AgentSkillInstaller installer{ours, std::string("licence text"), home, "2.0"};

    // The Trash of this test's own data folder.
    void SetUp() override {
        fs::create_directories(home);
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.string()));
    }
    void TearDown() override {
        // A null value means the variable was unset before, which is different from an empty
        // value, so the variable is unset again instead of being set to nothing.
        if (previousData.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", previousData);
    }
    // The path where an agent's skill folder is expected, given the agent's skills folder relative
    // to home.
    fs::path skillIn(const fs::path& relative) { return home / relative / "quorvel-mcp"; }
    // A skill folder with these files; an absent value leaves the file out.
    void makeSkill(const fs::path& folder, std::optional<std::string> skill, std::optional<std::string> markerText) {
        fs::create_directories(folder);
        if (skill) put(folder / "SKILL.md", *skill);
        // The marker file records which app and skill wrote the folder, and in which version.
        if (markerText) put(folder / ".zelvani-skill.json", *markerText);
    }
    // Items moved to the Trash whose name starts with `name`.
    std::vector<fs::path> trashed(const std::string& name) {
        std::vector<fs::path> items;
        // Trashed items go into the files folder of the Trash. Before anything is trashed that
        // folder does not exist, and the result is empty.
        if (!fs::exists(trash / "files")) return items;
        for (const auto& entry : fs::directory_iterator(trash / "files"))
            if (entry.path().filename().string().starts_with(name)) items.push_back(entry.path());
        return items;
    }
};

TEST_F(AgentSkillInstallerTest, ClassifiesAFoundFolder) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        Kind expected;
    };
    // An exact SKILL.md is installed whatever its marker says. Our own marker with other or
    // missing content means an update is available. Every other case, including a marker that is
    // not JSON or whose version is not a string, is a different version.
    const std::vector<Case> cases = {
        {"ours without marker", [&](auto& f) { makeSkill(f, ours, std::nullopt); }, Kind::installed},
        {"ours with a foreign marker", [&](auto& f) { makeSkill(f, ours, marker("Other", "x")); }, Kind::installed},
        {"older copy of ours", [&](auto& f) { makeSkill(f, "old", marker("Quorvel", "quorvel-mcp", "0.9")); },
         Kind::updateAvailable},
        {"our marker, SKILL.md missing", [&](auto& f) { makeSkill(f, std::nullopt, marker("Quorvel", "quorvel-mcp")); },
         Kind::updateAvailable},
        {"our marker, SKILL.md a FIFO",
         [&](auto& f) {
             makeSkill(f, std::nullopt, marker("Quorvel", "quorvel-mcp"));
             // A named pipe where SKILL.md should be is treated like a missing SKILL.md under our
             // marker.
             ASSERT_EQ(::mkfifo((f / "SKILL.md").c_str(), 0600), 0);
         },
         Kind::updateAvailable},
        {"ours with more after it", [&](auto& f) { makeSkill(f, ours + "x", std::nullopt); }, Kind::differentVersion},
        {"another app's marker", [&](auto& f) { makeSkill(f, "old", marker("Other", "quorvel-mcp")); },
         Kind::differentVersion},
        {"another skill's marker", [&](auto& f) { makeSkill(f, "old", marker("Quorvel", "other")); },
         Kind::differentVersion},
        {"no marker", [&](auto& f) { makeSkill(f, "old", std::nullopt); }, Kind::differentVersion},
        {"marker not JSON", [&](auto& f) { makeSkill(f, "old", "{app"); }, Kind::differentVersion},
        {"marker without version",
         [&](auto& f) { makeSkill(f, "old", R"({"app":"Quorvel","sha256":"","skillID":"quorvel-mcp"})"); },
         Kind::differentVersion},
        {"marker with a number",
         [&](auto& f) { makeSkill(f, "old", R"({"app":"Quorvel","sha256":"","skillID":"quorvel-mcp","version":2})"); },
         Kind::differentVersion},
        {"dangling link", [&](auto& f) { fs::create_directories(f.parent_path()), fs::create_symlink(home / "gone", f); },
         Kind::differentVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The .claude folder is removed before each case, so no case sees a folder left by the one
        // before it.
        fs::remove_all(home / ".claude");
        const fs::path folder = skillIn(".claude/skills");
        c.make(folder);
        const SkillStatus status = installer.status(Agent::claudeCode);
        EXPECT_EQ(status.state, SkillState::of(c.expected));
        EXPECT_EQ(status.location, folder);
        EXPECT_FALSE(status.shared);
        EXPECT_TRUE(status.agentFound);
    }
}

TEST_F(AgentSkillInstallerTest, StatusesOfAnEmptyHomeAndOfPresentAgents) {
    const std::vector<SkillStatus> empty = installer.statuses();
    // In an empty home no agent is found. Codex and Gemini CLI both point at the shared
    // .agents/skills folder, while Claude Code has its own.
    const std::vector<SkillStatus> expected = {
        {Agent::claudeCode, SkillState::of(Kind::notInstalled), skillIn(".claude/skills"), false, false},
        {Agent::codex, SkillState::of(Kind::notInstalled), skillIn(".agents/skills"), true, false},
        {Agent::gemini, SkillState::of(Kind::notInstalled), skillIn(".agents/skills"), true, false},
    };
    EXPECT_EQ(empty, expected);

    struct Presence {
        const char* folder;
        std::vector<bool> found; // Claude Code, Codex, Gemini CLI
    };
    // The expected flags are in the order Claude Code, Codex, Gemini CLI, matching the order in
    // which statuses() returns them. A .agents folder counts as Codex being present, but not
    // Gemini CLI.
    for (const Presence& p : std::vector<Presence>{{".claude", {true, false, false}},
                                                   {".codex", {false, true, false}},
                                                   {".agents", {false, true, false}},
                                                   {".gemini", {false, false, true}}}) {
        SCOPED_TRACE(p.folder);
        // A dangling link is enough: an agent counts as present from the folder's name alone.
        fs::create_symlink(home / "nowhere", home / p.folder);
        const std::vector<SkillStatus> statuses = installer.statuses();
        for (std::size_t i = 0; i < statuses.size(); ++i) EXPECT_EQ(statuses[i].agentFound, p.found[i]) << i;
        fs::remove(home / p.folder);
    }
}

TEST_F(AgentSkillInstallerTest, SharedFolderServesCodexAndGemini) {
    // A skill in Codex's own .codex/skills folder is reported there, as not shared.
    makeSkill(skillIn(".codex/skills"), "codex's own", std::nullopt);
    SkillStatus codex = installer.status(Agent::codex);
    EXPECT_EQ(codex.location, skillIn(".codex/skills"));
    EXPECT_FALSE(codex.shared);

    // Installing for Codex writes to the shared .agents/skills folder, and from then on both Codex
    // and Gemini CLI report that folder as installed. Claude Code is unaffected.
    EXPECT_EQ(installer.install(Agent::codex, false), skillIn(".agents/skills"));
    codex = installer.status(Agent::codex);
    EXPECT_EQ(codex.location, skillIn(".agents/skills"));
    EXPECT_TRUE(codex.shared);
    EXPECT_EQ(codex.state, SkillState::of(Kind::installed));
    const SkillStatus gemini = installer.status(Agent::gemini);
    EXPECT_EQ(gemini.location, skillIn(".agents/skills"));
    EXPECT_TRUE(gemini.shared);
    EXPECT_EQ(gemini.state, SkillState::of(Kind::installed));
    EXPECT_EQ(installer.status(Agent::claudeCode).state, SkillState::of(Kind::notInstalled));
}

TEST_F(AgentSkillInstallerTest, FindsAClaudeCodePlugin) {
    const fs::path pluginHome = home / "plugin";
    makeSkill(pluginHome / "skills" / "quorvel-mcp", "the plugin's", std::nullopt);
    const std::string withSkill = json::array({{{"installPath", pluginHome.string()}}}).dump();
    const std::string withoutSkill = json::array({{{"installPath", (home / "elsewhere").string()}}}).dump();
    struct Case {
        const char* name;
        std::string list;
        std::optional<std::string> plugin;
    };
    // A plugin matches by name when the part before '@' is the skill ID, or ends in
    // "-quorvel-mcp", after any leading '@' is dropped. Otherwise it matches when its install path
    // holds skills/quorvel-mcp. Malformed plugin lists match nothing.
    const std::vector<Case> cases = {
        {"the skill ID", R"({"plugins":{"quorvel-mcp@market":[]}})", "quorvel-mcp"},
        {"a prefix ending in a hyphen", R"({"plugins":{"zelvani-quorvel-mcp@market":[]}})", "zelvani-quorvel-mcp"},
        {"no marketplace", R"({"plugins":{"quorvel-mcp":[]}})", "quorvel-mcp"},
        {"leading at-sign", R"({"plugins":{"@quorvel-mcp@market":[]}})", "quorvel-mcp"},
        {"more after the ID", R"({"plugins":{"quorvel-mcp-tools@market":[]}})", std::nullopt},
        {"no hyphen before the ID", R"({"plugins":{"myquorvel-mcp@market":[]}})", std::nullopt},
        {"more after the ID, install path with the skill",
         R"({"plugins":{"quorvel-mcp-tools@market":)" + withSkill + "}}", "quorvel-mcp-tools"},
        {"install path without the skill", R"({"plugins":{"tools@market":)" + withoutSkill + "}}", std::nullopt},
        {"install path not text", R"({"plugins":{"tools@market":[{"installPath":1}, 2]}})", std::nullopt},
        {"plugins an array", R"({"plugins":["quorvel-mcp@market"]})", std::nullopt},
        {"top level an array", R"([{"plugins":{"quorvel-mcp@market":[]}}])", std::nullopt},
        {"not JSON", "{plugins", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(home / ".claude" / "plugins" / "installed_plugins.json", c.list);
        EXPECT_EQ(installer.pluginProvidingSkill(), c.plugin);
        const SkillStatus status = installer.status(Agent::claudeCode);
        // A matching plugin changes only the state; the location stays the skills folder where a
        // copy would be installed.
        EXPECT_EQ(status.state, c.plugin ? SkillState::plugin(*c.plugin) : SkillState::of(Kind::notInstalled));
        EXPECT_EQ(status.location, skillIn(".claude/skills"));
    }
    // A skill in the folder hides the plugin.
    makeSkill(skillIn(".claude/skills"), ours, std::nullopt);
    EXPECT_EQ(installer.status(Agent::claudeCode).state, SkillState::of(Kind::installed));
}

TEST_F(AgentSkillInstallerTest, InstallsTheSkillFolder) {
    const fs::path target = installer.install(Agent::claudeCode, false);
    EXPECT_EQ(target, skillIn(".claude/skills"));
    // Besides the skill folder, nothing else is created in the skills folder.
    EXPECT_EQ(namesIn(target), (std::set<std::string>{"SKILL.md", "LICENSE", ".zelvani-skill.json"}));
    EXPECT_EQ(namesIn(target.parent_path()), std::set<std::string>{"quorvel-mcp"});
    EXPECT_EQ(bytesOf(target / "SKILL.md"), ours);
    EXPECT_EQ(bytesOf(target / "LICENSE"), "licence text");
    const std::string digest = Sha256::hex(ours);
    EXPECT_TRUE(std::regex_match(digest, std::regex("[0-9a-f]{64}")));
    // The marker is JSON with two-space indentation and keys in alphabetical order. It records the
    // SHA-256 of the instructions and the installer's version.
    EXPECT_EQ(bytesOf(target / ".zelvani-skill.json"), "{\n"
                                                        "  \"app\" : \"Quorvel\",\n"
                                                        "  \"sha256\" : \"" + digest + "\",\n"
                                                        "  \"skillID\" : \"quorvel-mcp\",\n"
                                                        "  \"version\" : \"2.0\"\n"
                                                        "}");
    EXPECT_EQ(installer.status(Agent::claudeCode).state, SkillState::of(Kind::installed));

    // Installed already: nothing is written.
    const ino_t before = inodeOf(target);
    EXPECT_EQ(installer.install(Agent::claudeCode, false), target);
    EXPECT_EQ(inodeOf(target), before);
    EXPECT_TRUE(trashed("quorvel-mcp").empty());

    // Without a licence there is no LICENSE.
    AgentSkillInstaller unlicensed{ours, std::nullopt, home, "2.0"};
    EXPECT_EQ(namesIn(unlicensed.install(Agent::gemini, false)),
              (std::set<std::string>{"SKILL.md", ".zelvani-skill.json"}));
}

TEST_F(AgentSkillInstallerTest, ReplacesAnOlderCopyOfOursAndAForeignOneOnlyWhenAsked) {
    const fs::path target = skillIn(".claude/skills");
    // Our own older copy is replaced without asking. The old folder goes to the Trash together
    // with its .trashinfo record.
    makeSkill(target, "old", marker("Quorvel", "quorvel-mcp", "1.0"));
    EXPECT_EQ(installer.install(Agent::claudeCode, false), target);
    EXPECT_EQ(bytesOf(target / "SKILL.md"), ours);
    ASSERT_EQ(trashed("quorvel-mcp").size(), 1u);
    EXPECT_EQ(bytesOf(trashed("quorvel-mcp")[0] / "SKILL.md"), "old");
    EXPECT_TRUE(fs::exists(trash / "info" / (trashed("quorvel-mcp")[0].filename().string() + ".trashinfo")));

    fs::remove_all(target);
    makeSkill(target, "foreign", std::nullopt);
    try {
        // A copy without our marker is refused unless replacing is asked for. The error names the
        // folder, which is left as it was.
        installer.install(Agent::claudeCode, false);
        FAIL() << "installed over a foreign copy";
    } catch (const InstallError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "A different version is already in " + target.string() + ". Choose Replace to use this one.");
        EXPECT_EQ(error.location(), target);
    }
    EXPECT_EQ(bytesOf(target / "SKILL.md"), "foreign");
    // With replace set, the foreign copy is trashed too, making two trashed items.
    EXPECT_EQ(installer.install(Agent::claudeCode, true), target);
    EXPECT_EQ(bytesOf(target / "SKILL.md"), ours);
    EXPECT_EQ(trashed("quorvel-mcp").size(), 2u);
}

TEST_F(AgentSkillInstallerTest, ReplacingALinkedSkillTrashesTheLinkOnly) {
    const fs::path elsewhere = home / "dotfiles" / "quorvel-mcp";
    makeSkill(elsewhere, "mine", std::nullopt);
    const fs::path target = skillIn(".agents/skills");
    fs::create_directories(target.parent_path());
    // The skill folder is a link into another folder, so its state is a different version.
    fs::create_symlink(elsewhere, target);
    EXPECT_EQ(installer.status(Agent::codex).state, SkillState::of(Kind::differentVersion));
    EXPECT_EQ(installer.install(Agent::codex, true), target);
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(bytesOf(target / "SKILL.md"), ours);
    EXPECT_EQ(bytesOf(elsewhere / "SKILL.md"), "mine");
    ASSERT_EQ(trashed("quorvel-mcp").size(), 1u);
    // Only the link itself is moved to the Trash; the folder it pointed to keeps its SKILL.md.
    EXPECT_TRUE(fs::is_symlink(trashed("quorvel-mcp")[0]));
}

TEST_F(AgentSkillInstallerTest, ClearsItsOwnStaleStagingFoldersOnly) {
    const fs::path skills = home / ".claude" / "skills";
    const std::string stale = ".quorvel-mcp-0F8E3C2A-1B4D-4E5F-9A6B-7C8D9E0F1A2B";
    const std::string replaced = ".quorvel-mcp-replaced-0F8E3C2A-1B4D-4E5F-9A6B-7C8D9E0F1A2B";
    // Only a hidden folder named for the skill, followed by an uppercase UUID, counts as a stale
    // staging folder and is removed, even with something nested in it. Folders marked "replaced",
    // other suffixes, and plain files with such a name are all kept.
    makeSkill(skills / stale / "deeper", "half-written", std::nullopt);
    makeSkill(skills / replaced, "kept for the user", std::nullopt);
    makeSkill(skills / ".quorvel-mcp-notes", "someone else's", std::nullopt);
    put(skills / ".quorvel-mcp-0F8E3C2A-1B4D-4E5F-9A6B-7C8D9E0F1A2C", "a file, not a staging folder");
    installer.install(Agent::claudeCode, false);
    EXPECT_EQ(namesIn(skills), (std::set<std::string>{"quorvel-mcp", replaced, ".quorvel-mcp-notes",
                                                      ".quorvel-mcp-0F8E3C2A-1B4D-4E5F-9A6B-7C8D9E0F1A2C"}));
}

TEST_F(AgentSkillInstallerTest, AFailureAfterStagingLeavesTheOldSkillAndNoStagingFolder) {
    const fs::path target = skillIn(".claude/skills");
    makeSkill(target, "old", marker("Quorvel", "quorvel-mcp", "1.0"));
    {
        FullDisk full(8);
        EXPECT_NE(messageOf([&] { installer.install(Agent::claudeCode, false); }).find("File too large"),
                  std::string::npos);
    }
    // After the failed install, the old folder is untouched, no staging folder is left beside it,
    // and nothing was trashed.
    EXPECT_EQ(namesIn(target.parent_path()), std::set<std::string>{"quorvel-mcp"});
    EXPECT_EQ(bytesOf(target / "SKILL.md"), "old");
    EXPECT_TRUE(trashed("quorvel-mcp").empty());
}

TEST_F(AgentSkillInstallerTest, WhenTheTrashRefusesTheOldCopyBecomesAHiddenSibling) {
    const fs::path target = skillIn(".claude/skills");
    makeSkill(target, "old", marker("Quorvel", "quorvel-mcp", "1.0"));
    const fs::path blocked = fs::path(dir.path().toStdString()) / "data-is-a-file";
    // With XDG_DATA_HOME pointing at a plain file, no Trash can be made there.
    put(blocked, "");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(blocked.string()));
    fs::path installed;
    const std::string failure = messageOf([&] { installed = installer.install(Agent::claudeCode, false); });
    // The normal data folder is restored right after the install, before the checks and the
    // teardown run.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.string()));
    // The install still succeeds: messageOf reports "no error" when nothing was thrown.
    EXPECT_EQ(failure, "no error");
    EXPECT_EQ(bytesOf(target / "SKILL.md"), ours);
    std::vector<std::string> siblings;
    for (const std::string& name : namesIn(target.parent_path()))
        if (name != "quorvel-mcp") siblings.push_back(name);
    ASSERT_EQ(siblings.size(), 1u);
    // The old copy is kept beside the new one, as a hidden folder named for the skill with
    // "replaced" and a 36-character UUID.
    EXPECT_TRUE(std::regex_match(siblings[0], std::regex(R"(\.quorvel-mcp-replaced-[0-9A-F-]{36})"))) << siblings[0];
    EXPECT_EQ(bytesOf(target.parent_path() / siblings[0] / "SKILL.md"), "old");
}

TEST_F(AgentSkillInstallerTest, NoAccessQuestionsWithoutASandbox) {
    EXPECT_FALSE(AgentSkillInstaller::isSandboxed());
    // Outside a sandbox every agent's folder counts as accessible, and withAccess simply runs the
    // function and returns its value, 7 here.
    for (Agent agent : allSkillAgents()) EXPECT_TRUE(installer.hasAccess(agent));
    EXPECT_EQ(installer.withAccess([] { return 7; }), 7);
}

TEST(AgentSkillResourcesTest, ShippedSkillFollowsTheSkillFormat) {
    const std::optional<AgentSkillInstaller> installer =
        AgentSkillInstaller::fromResources(builtResources(), "/nonexistent-home", "1.0.3");
    ASSERT_TRUE(installer);
    ASSERT_TRUE(installer->license());
    EXPECT_NE(installer->license()->find("GNU General Public License"), std::string::npos);
    const std::string& text = installer->instructions();
    std::smatch front;
    // The front matter is the text between the first "---" line and the next one; the lazy repeat
    // stops at the first closing line.
    ASSERT_TRUE(std::regex_search(text, front, std::regex("^---\\n((?:.*\\n)*?)---\\n")));
    std::map<std::string, std::string> fields;
    const std::string block = front[1];
    // The multiline flag makes ^ and $ match at each line of the block, so each "key: value" line
    // becomes one field.
    const std::regex field("^([a-z_-]+): (.*)$", std::regex::multiline);
    for (std::sregex_iterator it(block.begin(), block.end(), field), end; it != end; ++it)
        fields[(*it)[1]] = (*it)[2];
    // Exactly two fields are expected: name and description.
    EXPECT_EQ(fields.size(), 2u);
    EXPECT_TRUE(std::regex_match(fields["name"], std::regex("[a-z0-9-]{1,64}")));
    EXPECT_EQ(fields["name"], AgentSkillInstaller::skillID);
    EXPECT_FALSE(fields["description"].empty());
    EXPECT_LT(fields["description"].size(), 500u);
    // The instructions must mention each of these MCP tool names and parameters.
    for (const char* tool : {"list_vaults", "read_file", "edit_text", "save_file", "undo_redo", "expected_revision",
                             "next_offset"})
        EXPECT_NE(text.find(tool), std::string::npos) << tool;
}

TEST(AgentSkillResourcesTest, MissingSkillTextMeansNoInstaller) {
    QTemporaryDir empty;
    // A folder without AgentSkill.md yields no installer at all.
    EXPECT_FALSE(AgentSkillInstaller::fromResources(ResourceLocator({empty.path().toStdString()}), "/h", "1"));
    put(fs::path(empty.path().toStdString()) / "AgentSkill.md", "text");
    // With AgentSkill.md but no licence file, there is an installer without a licence, and an
    // empty version is reported as "0".
    const auto installer = AgentSkillInstaller::fromResources(ResourceLocator({empty.path().toStdString()}), "/h", "");
    ASSERT_TRUE(installer);
    EXPECT_FALSE(installer->license());
    EXPECT_EQ(installer->version(), "0");
}

} // namespace
} // namespace quorvel::test

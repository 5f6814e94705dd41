// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/integrations/AgentSkillInstaller.h"

#include "app/platform/FileStatus.h"
#include "app/platform/HeldFolder.h"
#include "app/platform/ResourceLocator.h"
#include "app/platform/UserHome.h"
#include "core/FileSystemError.h"
#include "core/Sha256.h"
#include "QuorvelVersion.h"

#include <QString>
#include <QUuid>

#include <cerrno>
#include <exception>

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Far above any marker or plugin list a tool writes; a larger file is not one of them.
constexpr std::size_t markerLimit = 64 * 1024;
// Size cap handed to probe when pluginProvidingSkill reads the Claude Code plugin list.
constexpr std::size_t pluginListLimit = 16 * 1024 * 1024;
// Size cap for the shipped skill text and license that fromResources reads.
constexpr std::size_t resourceLimit = 4 * 1024 * 1024;

// Reachable, or a link (even one whose target is missing). Errors count as absent.
bool isPresent(const fs::path& path) { return FileStatus::of(path).has_value(); }

// A probe never fails: what cannot be read is treated as absent.
std::optional<Bytes> probe(const fs::path& path, std::size_t limit) {
    // Every exception from the read becomes nullopt, so a missing, unreadable or refused file
    // looks the same to callers, who only test the optional.
    try {
        return HeldFolder::readRegularFile(path, limit);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Upper-case, brace-less form in 8-4-4-4-12 hex groups, 36 characters, which is exactly the shape
// isStagingName accepts; that is how a later install recognises and clears leftovers.
std::string freshUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

// Leading dot, skillID, hyphen: ".quorvel-mcp-", 13 characters. Staging folders and the
// "replaced-" fallback names in install both start with it.
std::string stagingPrefix() { return std::string(".") + AgentSkillInstaller::skillID + "-"; }

// ".quorvel-mcp-{UUID}": a staging folder of an earlier install that did not finish.
bool isStagingName(const std::string& name) {
    const std::string prefix = stagingPrefix();
    // Length first: the prefix plus exactly 36 characters, e.g. 13 + 36 = 49. A "replaced-" name
    // is 13 + 9 + 36 = 58 long, so it never counts as staging and is never swept.
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 36) return false;
    const std::string uuid = name.substr(prefix.size());
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const char c = uuid[i];
        // Hyphens at offsets 8, 13, 18 and 23. Every other character must be 0-9 or upper-case
        // A-F, so a lower-case UUID does not match.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// "name@marketplace" → "name"; empty pieces are dropped, a key without "@" is used whole.
std::string pluginName(const std::string& key) {
    std::size_t start = 0;
    while (start < key.size() && key[start] == '@') ++start;
    // A key made only of '@', or an empty one, comes back unchanged.
    if (start == key.size()) return key;
    const std::size_t end = key.find('@', start);
    // For "@@foo@bar", two '@' are skipped, the next '@' is found at 5 and "foo" is returned. For
    // "foo" the find gives npos and the whole rest is kept.
    return key.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

// sha256_ is computed from instructions_ after the move into the member, so it depends on sha256_
// being declared after instructions_ in the class.
AgentSkillInstaller::AgentSkillInstaller(Bytes instructions, std::optional<Bytes> license, fs::path home,
                                         std::string version)
    : instructions_(std::move(instructions)),
      license_(std::move(license)),
      home_(std::move(home)),
      version_(std::move(version)),
      sha256_(Sha256::hex(instructions_)) {}

std::optional<AgentSkillInstaller> AgentSkillInstaller::fromResources(const ResourceLocator& resources) {
    // The real home folder and the build's version text.
    return fromResources(resources, userHome(), QuorvelVersion::text);
}

std::optional<AgentSkillInstaller> AgentSkillInstaller::fromResources(const ResourceLocator& resources, fs::path home,
                                                                      std::string version) {
    const std::optional<fs::path> text = resources.find(instructionsResource);
    if (!text) return std::nullopt;
    // If there is no skill text, or it cannot be read, there is no installer at all. A missing or
    // unreadable license only leaves license_ empty.
    std::optional<Bytes> instructions = probe(*text, resourceLimit);
    if (!instructions) return std::nullopt;
    std::optional<Bytes> license;
    if (const std::optional<fs::path> path = resources.find(licenseResource)) license = probe(*path, resourceLimit);
    // An empty version becomes "0", so the marker written by install always carries one.
    return AgentSkillInstaller(std::move(*instructions), std::move(license), std::move(home),
                               version.empty() ? std::string("0") : std::move(version));
}

fs::path AgentSkillInstaller::userHome() { return UserHome::location(); }

std::vector<SkillStatus> AgentSkillInstaller::statuses() const {
    std::vector<Status> result;
    // One status per agent, in the order allSkillAgents lists them.
    for (Agent agent : allSkillAgents()) result.push_back(status(agent));
    return result;
}

SkillStatus AgentSkillInstaller::status(Agent agent) const {
    const SkillAgentFolders& folders = foldersOf(agent);
    Status result;
    result.agent = agent;
    // agentFound is set when any presence path exists, independent of whether or where the skill
    // is found.
    for (const fs::path& presence : folders.presence)
        if (isPresent(home_ / presence)) result.agentFound = true;
    // Search folders are tried in order. The first one with a skillID entry (a dangling link
    // counts) fixes state, location and shared, and later folders are not looked at.
    for (const fs::path& folder : folders.search) {
        const fs::path candidate = home_ / folder / skillID;
        if (!isPresent(candidate)) continue;
        result.state = classify(candidate);
        result.location = candidate;
        result.shared = agent != Agent::claudeCode && folder == sharedSkillFolder();
        return result;
    }
    // Nothing found: location is where install would write, and state stays as Status starts it.
    result.location = home_ / folders.install / skillID;
    result.shared = agent != Agent::claudeCode;
    // Only for Claude Code, and only when no folder holds the skill, can a plugin stand in as the
    // state.
    if (agent == Agent::claudeCode)
        if (std::optional<std::string> plugin = pluginProvidingSkill()) result.state = State::plugin(*plugin);
    return result;
}

SkillState AgentSkillInstaller::classify(const fs::path& folder) const {
    // Only one byte more than ours is needed to know that a SKILL.md differs.
    const std::optional<Bytes> skill = probe(folder / "SKILL.md", instructions_.size());
    // A SKILL.md byte-equal to ours means installed, whatever the marker says or whether one
    // exists.
    if (skill && *skill == instructions_) return State::of(State::Kind::installed);
    const std::optional<Bytes> bytes = probe(folder / Marker::fileName, markerLimit);
    const std::optional<Marker> found = bytes ? Marker::decode(*bytes) : std::nullopt;
    // A marker naming this app and skill id means an older copy of ours. No marker, an undecodable
    // one or a foreign one means a different version.
    if (found && found->app == app && found->skillID == skillID) return State::of(State::Kind::updateAvailable);
    return State::of(State::Kind::differentVersion);
}

std::optional<std::string> AgentSkillInstaller::pluginProvidingSkill() const {
    const std::optional<Bytes> bytes = probe(home_ / ".claude" / "plugins" / "installed_plugins.json", pluginListLimit);
    if (!bytes) return std::nullopt;
    // Parsing without exceptions: malformed JSON gives a discarded value, which fails is_object
    // and yields no plugin.
    const nlohmann::json list = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!list.is_object()) return std::nullopt;
    const auto plugins = list.find("plugins");
    if (plugins == list.end() || !plugins->is_object()) return std::nullopt;
    const std::string id = skillID;
    const fs::path skillFile = fs::path("skills") / id / "SKILL.md";
    // The first entry in the object's iteration order wins. It wins either by its name or by any
    // install entry whose installPath holds skills/quorvel-mcp/SKILL.md.
    for (const auto& [key, value] : plugins->items()) {
        const std::string name = pluginName(key);
        // For example, the key "acme-quorvel-mcp@market" gives "acme-quorvel-mcp", which ends in
        // "-quorvel-mcp" and matches without any path check.
        if (name == id || name.ends_with("-" + id)) return name;
        if (!value.is_array()) continue;
        for (const nlohmann::json& install : value) {
            if (!install.is_object()) continue;
            const auto path = install.find("installPath");
            if (path != install.end() && path->is_string() && isPresent(fs::path(path->get<std::string>()) / skillFile))
                return name;
        }
    }
    return std::nullopt;
}

fs::path AgentSkillInstaller::install(Agent agent, bool replacing) const {
    const fs::path installFolder = home_ / foldersOf(agent).install;
    const fs::path target = installFolder / skillID;
    // Decided before anything is written, so a refused foreign folder leaves the disk untouched.
    if (isPresent(target)) {
        // Current copy: nothing to do. Older copy of ours: replaced silently. Any other kind needs
        // replacing set.
        switch (classify(target).kind) {
        case State::Kind::installed: return target;
        case State::Kind::updateAvailable: break;
        default:
            if (!replacing) throw InstallError::differentVersionIn(target);
        }
    }

    // Opened and created if needed. Every later step works by name through this handle inside
    // installFolder.
    const HeldFolder folder = HeldFolder::openCreating(installFolder);
    // An install that was cut short (the program killed, the computer off) left its staging
    // folder behind; it is ours by its name and nobody else's to keep.
    for (const std::string& name : folder.names())
        if (isStagingName(name) && folder.kindOf(name) == HeldFolder::Kind::directory) folder.removeTree(name);

    // A fresh random name per install, in the shape the sweep above clears if this install is cut
    // short.
    const std::string staging = stagingPrefix() + freshUUID();
    folder.createFolder(staging);
    try {
        const HeldFolder stage = folder.folder(staging);
        // All files go into the hidden staging folder first. The skillID name is only filled by
        // the final move.
        stage.createFile("SKILL.md", instructions_, 0666);
        if (license_) stage.createFile("LICENSE", *license_, 0666);
        // The marker records app, hash, skill id and version, which classify later reads to tell
        // an older copy of ours.
        stage.createFile(Marker::fileName, marker().encoded(), 0666);

        if (folder.kindOf(skillID) != HeldFolder::Kind::absent) {
            // A link goes to the Trash as the link: what it points to is not ours to move.
            try {
                folder.trash(skillID);
            } catch (const std::exception&) {
                // When the Trash refuses, the old folder is renamed to
                // ".quorvel-mcp-replaced-{UUID}". If even that name is taken, the install stops
                // with EEXIST. Such names are not staging names and stay behind.
                if (!folder.moveIfAbsent(skillID, stagingPrefix() + "replaced-" + freshUUID()))
                    throw FileSystemError(EEXIST, target.string());
            }
        }
        // Never over something that appeared meanwhile: that one is somebody else's.
        if (!folder.moveIfAbsent(staging, skillID)) throw FileSystemError(EEXIST, target.string());
    } catch (...) {
        // Any failure, the EEXIST cases included, removes the staging folder before rethrowing. A
        // former skill already trashed or renamed stays where it went.
        folder.removeTree(staging);
        throw;
    }
    return target;
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/integrations/QuorvelMCPDesktopSetup.h"

#include "app/integrations/ClaudeExtensionArchive.h"
#include "app/integrations/SetupError.h"
#include "app/integrations/StrictJSON.h"
#include "app/platform/Dialogs.h"
#include "app/platform/FileManager.h"
#include "app/platform/HeldFolder.h"
#include "core/FileSystemError.h"
#include "core/JSONWriter.h"
#include "core/TextFileAccess.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QUuid>

#include <cerrno>
#include <exception>
#include <stdexcept>

namespace quorvel::QuorvelMCPDesktopSetup {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The shipped extension files are small; anything far larger is not one of them.
constexpr std::size_t resourceLimit = 16 * 1024 * 1024;

// A JSON document of this program's: an object, with nothing lost on writing it back.
json configurationObject(BytesView text) {
    // Anything other than a strictly parsed object is refused with invalidConfiguration. That
    // includes a top-level array.
    StrictJSON parsed = StrictJSON::parse(text);
    if (parsed.problem != StrictJSON::Problem::none || !parsed.value.is_object())
        throw SetupError(SetupError::invalidConfiguration);
    return std::move(parsed.value);
}

// decodeName turns the path's local 8-bit encoding into a QString for display.
QString displayName(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.string())); }

// The folder's own name, also when the panel answered with a trailing slash.
QString folderName(const fs::path& folder) {
    // Example: "/home/u/proj/" keeps its trailing slash and has an empty filename. Its parent
    // "/home/u/proj" then gives "proj".
    fs::path normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path()) normal = normal.parent_path();
    return displayName(normal.filename());
}

// A fresh, uppercase UUID without braces makes each temporary file name unique, so concurrent
// saves do not collide.
std::string freshUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

Bytes readResource(const fs::path& path) {
    // A missing result becomes a FileSystemError carrying EFBIG and the path.
    std::optional<Bytes> bytes = HeldFolder::readRegularFile(path, resourceLimit);
    if (!bytes) throw FileSystemError(EFBIG, path.string());
    return std::move(*bytes);
}

// The icon decoded and encoded anew, so the archive always holds a PNG whatever the file was.
std::optional<Bytes> pngIcon(const fs::path& path) {
    QImage image;
    // Any failure to read or decode the file gives none, which saveClaudeExtension reports as
    // missing resources.
    try {
        const Bytes bytes = readResource(path);
        if (!image.loadFromData(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()))))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    QByteArray png;
    QBuffer buffer(&png);
    // An open, save or empty-output failure also gives none rather than an archive without an
    // icon.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || png.isEmpty()) return std::nullopt;
    return png.toStdString();
}

} // namespace

std::string command() { return ResourceLocator::launchCommand(); }

// With no command, there is no document: the caller clears its message and starts no flow.
std::optional<std::string> projectConfiguration(const std::string& command) {
    if (command.empty()) return std::nullopt;
    // One stdio server entry: the command, and args holding only stdioArgument.
    const json entry = {{"type", "stdio"}, {"command", command}, {"args", json::array({stdioArgument})}};
    try {
        // A writing failure is treated like an empty command: no document.
        return writeJSON({{"mcpServers", {{"quorvel", entry}}}}, JSONStyle::pretty);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> projectConfiguration() { return projectConfiguration(command()); }

Merged mergedProjectConfiguration(const std::optional<BytesView>& existing, BytesView connection) {
    // The connection document must itself hold an object "mcpServers" containing "quorvel", or the
    // merge is refused.
    const json document = configurationObject(connection);
    const auto newServers = document.find("mcpServers");
    if (newServers == document.end() || !newServers->is_object() || !newServers->contains("quorvel"))
        throw SetupError(SetupError::invalidConfiguration);
    const json& entry = newServers->at("quorvel");

    // No existing file: the merge starts from an empty object. An existing file must itself be a
    // strict object.
    json merged = existing ? configurationObject(*existing) : json::object();
    json servers = json::object();
    if (const auto found = merged.find("mcpServers"); found != merged.end()) {
        // A non-object "mcpServers" is refused rather than overwritten, so none of the user's own
        // content is lost.
        if (!found->is_object()) throw SetupError(SetupError::invalidConfiguration);
        servers = std::move(*found);
    }
    const auto current = servers.find("quorvel");
    // Asking is needed only for a differing entry. An identical "quorvel" entry is rewritten
    // without asking, and a missing one is added.
    const bool replaces = current != servers.end() && *current != entry;
    // Only the "quorvel" key changes; other servers and top-level keys are carried over.
    servers["quorvel"] = entry;
    merged["mcpServers"] = std::move(servers);
    return {writeJSON(merged, JSONStyle::pretty), replaces};
}

std::optional<QString> saveProject(const std::string& configuration, const Environment& environment) {
    FolderPanel panel;
    panel.title = QStringLiteral("Choose your Claude Code project");
    panel.message = QStringLiteral("Quorvel will add its bundled connection to .mcp.json in this folder. Other "
                                   "servers are preserved. No Quorvel access token is saved in this file.");
    panel.prompt = QStringLiteral("Save connection");
    panel.canCreateFolders = true;
    const std::optional<fs::path> chosen = environment.dialogs.chooseFolder(environment.parent, panel);
    // An empty path from the panel counts as a cancel.
    if (!chosen || chosen->empty()) return std::nullopt;

    // Opened once: every step below works in this very folder, whatever happens to its path.
    const HeldFolder folder = HeldFolder::open(*chosen);
    const std::string target = projectFileName;
    // Symbolic links, directories and other non-regular kinds are refused; an absent or regular
    // file passes. It runs before the read and again before the commit.
    const auto refuseUnsafe = [&] {
        switch (folder.kindOf(target)) {
        case HeldFolder::Kind::symbolicLink:
        case HeldFolder::Kind::directory:
        // A FIFO or a device would hold the window forever, or be replaced by a plain file.
        case HeldFolder::Kind::other: throw SetupError(SetupError::unsafeFile);
        default: return;
        }
    };
    refuseUnsafe();

    std::optional<Bytes> snapshot;
    if (folder.kindOf(target) != HeldFolder::Kind::absent) {
        try {
            snapshot = folder.readRegular(target, projectFileLimit);
            // An existing file that gives no content is refused as an invalid configuration rather
            // than replaced.
            if (!snapshot) throw SetupError(SetupError::invalidConfiguration);
        } catch (const FileSystemError& error) {
            // Link, directory and unsupported errors become unsafeFile. ENOENT falls through with
            // no snapshot; any other error propagates.
            if (error.errnoValue() == ELOOP || error.errnoValue() == EISDIR || error.errnoValue() == EOPNOTSUPP)
                throw SetupError(SetupError::unsafeFile);
            // Gone since it was looked at: there is no snapshot.
            if (error.errnoValue() != ENOENT) throw;
        }
    }

    // The snapshot is both the merge source and, at commit, the proof that the file has not
    // changed since it was read.
    const Merged merged = mergedProjectConfiguration(
        snapshot ? std::optional<BytesView>(*snapshot) : std::nullopt, configuration);
    if (merged.replacesConnection) {
        Question question;
        question.message = QStringLiteral("Replace this project\u2019s Quorvel connection?");
        question.informativeText = QStringLiteral("This updates only the quorvel entry to use this copy of Quorvel. "
                                                  "Other MCP servers and project settings are preserved.");
        question.buttons = {QStringLiteral("Replace Quorvel connection"), QStringLiteral("Cancel")};
        // Any answer except 0, the first button "Replace Quorvel connection", cancels before
        // anything is written.
        if (environment.dialogs.ask(environment.parent, question) != 0) return std::nullopt;
    }

    const std::string temporary = ".quorvel-mcp-" + freshUUID() + ".tmp";
    try {
        // Mode 0600 keeps the temporary file to its owner. A failure to create it is reported as
        // exportFailed.
        folder.createFile(temporary, merged.data, 0600);
    } catch (const FileSystemError&) {
        throw SetupError(SetupError::exportFailed);
    }
    // The destructor runs on every exit from here, normal or thrown, so a refused commit does not
    // leave the temporary file in the folder.
    struct RemoveTemporary {
        const HeldFolder& folder;
        const std::string& name;
        ~RemoveTemporary() { folder.remove(name); }
    } removeTemporary{folder, temporary};

    // The check is repeated because the confirmation dialog leaves time for the file to be swapped
    // for a link or a directory.
    refuseUnsafe();
    if (snapshot) {
        // The file is replaced only if its content still equals the snapshot. Edits made meanwhile
        // produce changedFile instead of being overwritten.
        switch (folder.replaceIfUnchanged(temporary, target, *snapshot)) {
        case HeldFolder::Commit::done: break;
        case HeldFolder::Commit::changed: throw SetupError(SetupError::changedFile);
        case HeldFolder::Commit::unsafe: throw SetupError(SetupError::unsafeFile);
        }
    } else if (!folder.moveIfAbsent(temporary, target)) {
        throw SetupError(SetupError::changedFile);
    }
    return QStringLiteral("Connection saved for %1. Open that folder in Claude\u2019s Code tab and start a new local "
                          "session. Keep this copy of Quorvel in its current location.")
        .arg(folderName(*chosen));
}

std::optional<QString> saveClaudeExtension(const QString& endpoint, const Environment& environment) {
    const std::optional<fs::path> resources = environment.resources.find(ClaudeExtensionArchive::resourceFolder);
    // Resources are checked before the save panel opens, so the user never chooses a destination
    // for an export that cannot be built.
    if (!resources) throw SetupError(SetupError::missingResources);

    SavePanel panel;
    panel.title = QStringLiteral("Save Claude chat extension");
    panel.proposedName = QString::fromLatin1(archiveName);
    panel.message = QStringLiteral("Install this file in Claude\u2019s local extensions, then paste the access token "
                                   "from Quorvel. The extension file contains no access token.");
    panel.nameFilter = QStringLiteral("Claude extensions (*.mcpb)");
    panel.defaultSuffix = QStringLiteral("mcpb");
    const std::optional<fs::path> destination = environment.dialogs.chooseSaveDestination(environment.parent, panel);
    if (!destination || destination->empty()) return std::nullopt;

    const Bytes server = readResource(*resources / "server.js");
    const Bytes manifestText = readResource(*resources / "manifest.json");
    // The manifest is parsed strictly; repeated keys or too-deep nesting are refused before the
    // archive is built.
    StrictJSON manifest = StrictJSON::parse(manifestText);
    if (manifest.problem != StrictJSON::Problem::none)
        throw JSONParseError("The extension manifest repeats a key or nests too deeply.");
    const Bytes manifestOut =
        writeJSON(ClaudeExtensionArchive::withEndpoint(std::move(manifest.value), endpoint.toStdString()),
                  JSONStyle::pretty);
    const std::optional<Bytes> icon = pngIcon(*resources / "icon.png");
    // An undecodable or unreadable icon stops the export; the archive is never written without
    // one.
    if (!icon) throw SetupError(SetupError::missingResources);

    Bytes archive;
    try {
        // The archive holds exactly three entries. A zip failure is reported as exportFailed.
        archive = ClaudeExtensionArchive::zip(
            {{"manifest.json", manifestOut}, {"server.js", server}, {"icon.png", *icon}});
    } catch (const std::runtime_error&) {
        throw SetupError(SetupError::exportFailed);
    }
    // A new file next to the destination, renamed over it: a failed write leaves the former one.
    TextFileAccess::write(archive, *destination);
    // A test's reveal callback is used when present; otherwise the file is shown in the desktop's
    // file manager.
    if (environment.reveal)
        environment.reveal(*destination);
    else
        FileManager::reveal(*destination);
    return QStringLiteral("Quorvel.mcpb saved. Install it in Claude\u2019s Extensions settings, then paste your "
                          "Quorvel access token.");
}

} // namespace quorvel::QuorvelMCPDesktopSetup

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/integrations/ClaudeExtensionArchive.h"
#include "app/integrations/QuorvelMCPDesktopSetup.h"
#include "app/integrations/SetupError.h"
#include "app/integrations/StrictJSON.h"
#include "core/FileSystemError.h"

#include "../TestSupport.h"
#include "IntegrationTestSupport.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::test {
namespace {

using nlohmann::json;
namespace Setup = QuorvelMCPDesktopSetup;

// Built once for a fixed path, so every project save test writes a document whose entry command is
// "/usr/bin/quorvel".
const std::string connectionDocument = *Setup::projectConfiguration("/usr/bin/quorvel");
// Text of the button the replace question offers; a scripted answer must match it exactly to
// choose replacement.
const QString replaceButton = QStringLiteral("Replace Quorvel connection");

// What a failed operation threw, as the user would read it; "no error" for a success.
std::string failureOf(const std::function<void()>& action) { return messageOf(action); }

// Gives the user-facing text for a SetupError case, the same description that a failed save
// reports.
std::string description(SetupError::Case c) { return std::string(SetupError(c).description()); }

// Each test gets a fresh temporary folder holding "My Project" (a name with a space) and the path
// of its .mcp.json; SetUp creates the folder and queues it as the folder the scripted panel
// returns.
class ProjectSaveTest : public testing::Test {
protected:
    QTemporaryDir dir;
    fs::path project = fs::path(dir.path().toStdString()) / "My Project";
    fs::path file = project / ".mcp.json";
    ScriptedDialogs dialogs;
    // The path callback ignores its argument, so project saves are checked only through the file
    // on disk.
    Setup::Environment environment{dialogs, nullptr, builtResources(), [](const fs::path&) {}};

    void SetUp() override {
        fs::create_directories(project);
        dialogs.chosenFolders.push_back(project);
    }
    std::optional<QString> save() { return Setup::saveProject(connectionDocument, environment); }
    // Only the project file (if any) is left: no temporary file on any path.
    void expectOnlyTheProjectFile(bool present = true) {
        // Comparing the full set of names catches a leftover temporary file as well as a missing
        // or extra target.
        std::set<std::string> expected;
        if (present) expected.insert(".mcp.json");
        EXPECT_EQ(namesIn(project), expected);
    }
};

// A new file holds exactly the document's bytes with mode 0600, and no question is asked because
// there is no entry to replace.
TEST_F(ProjectSaveTest, NewFileIsTheConnectionDocumentPrivateToTheOwner) {
    EXPECT_EQ(save(), QStringLiteral("Connection saved for My Project. Open that folder in Claude\u2019s Code tab and "
                                     "start a new local session. Keep this copy of Quorvel in its current location."));
    EXPECT_EQ(bytesOf(file), connectionDocument);
    EXPECT_EQ(permissionsOf(file), 0600u);
    EXPECT_TRUE(dialogs.questions.empty());
    expectOnlyTheProjectFile();

    // Exactly one folder panel opens, and it allows creating folders.
    ASSERT_EQ(dialogs.folderPanels.size(), 1u);
    const FolderPanel& panel = dialogs.folderPanels.front();
    EXPECT_EQ(panel.title, QStringLiteral("Choose your Claude Code project"));
    EXPECT_EQ(panel.message, QStringLiteral("Quorvel will add its bundled connection to .mcp.json in this folder. "
                                            "Other servers are preserved. No Quorvel access token is saved in this "
                                            "file."));
    EXPECT_EQ(panel.prompt, QStringLiteral("Save connection"));
    EXPECT_TRUE(panel.canCreateFolders);
}

TEST_F(ProjectSaveTest, CancellingThePanelWritesNothing) {
    // A nullopt choice stands for the user cancelling: save returns nullopt and no .mcp.json
    // appears.
    dialogs.chosenFolders = {std::nullopt};
    EXPECT_EQ(save(), std::nullopt);
    expectOnlyTheProjectFile(false);
}

TEST_F(ProjectSaveTest, EqualEntryIsRewrittenWithoutAsking) {
    // The entry matches after parsing despite its different key order, so it is rewritten without
    // a question; member "x" is kept and the looser 0644 mode is tightened to 0600.
    put(file, R"({"mcpServers":{"quorvel":{"command":"/usr/bin/quorvel","type":"stdio","args":["--mcp-stdio"]}},"x":1})");
    ::chmod(file.c_str(), 0644);
    ASSERT_TRUE(save());
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(json::parse(bytesOf(file))["x"], 1);
    EXPECT_EQ(permissionsOf(file), 0600u);
    expectOnlyTheProjectFile();
}

TEST_F(ProjectSaveTest, DifferentEntryAsksAndCancelLeavesTheBytes) {
    const std::string before = R"({"mcpServers": {"quorvel": {"command": "/old/quorvel"}, "gh": {"command": "gh"}}})";
    put(file, before);
    // With no scripted answer queued, the question does not lead to replacement: save returns
    // nullopt and the file keeps its exact bytes, spacing included.
    EXPECT_EQ(save(), std::nullopt);
    EXPECT_EQ(bytesOf(file), before);
    expectOnlyTheProjectFile();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].message, QStringLiteral("Replace this project\u2019s Quorvel connection?"));
    EXPECT_EQ(dialogs.questions[0].informativeText,
              QStringLiteral("This updates only the quorvel entry to use this copy of Quorvel. Other MCP servers and "
                             "project settings are preserved."));
    EXPECT_EQ(dialogs.questions[0].buttons, QStringList({replaceButton, QStringLiteral("Cancel")}));

    // The second round queues the folder again and answers with the replace button; only the
    // quorvel entry changes, and gh stays as written.
    dialogs.chosenFolders = {project};
    dialogs.answers = {replaceButton};
    ASSERT_TRUE(save());
    const json saved = json::parse(bytesOf(file));
    EXPECT_EQ(saved["mcpServers"]["quorvel"]["command"], "/usr/bin/quorvel");
    EXPECT_EQ(saved["mcpServers"]["gh"], json({{"command", "gh"}}));
    expectOnlyTheProjectFile();
}

// Each kind of object is built at the .mcp.json path. Save must refuse it with unsafeFile and
// leave the path's type as it was, and the file a link points to must keep its bytes.
TEST_F(ProjectSaveTest, LinksFoldersAndSpecialFilesAreRefusedUntouched) {
    const fs::path elsewhere = fs::path(dir.path().toStdString()) / "elsewhere.json";
    const std::string linked = R"({"mcpServers":{}})";
    const std::vector<std::pair<const char*, std::function<void()>>> kinds = {
        {"link to a valid file", [&] { put(elsewhere, linked), fs::create_symlink(elsewhere, file); }},
        {"dangling link", [&] { fs::create_symlink(project / "nowhere", file); }},
        {"folder", [&] { fs::create_directory(file); }},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
    };
    for (const auto& [name, make] : kinds) {
        SCOPED_TRACE(name);
        // remove_all clears whatever the previous kind left there, including a folder.
        fs::remove_all(file);
        make();
        // symlink_status looks at the link itself rather than its target, so a dangling link is
        // recorded as a symlink.
        const auto kind = fs::symlink_status(file).type();
        dialogs.chosenFolders = {project};
        EXPECT_EQ(failureOf([&] { save(); }), description(SetupError::unsafeFile));
        EXPECT_EQ(fs::symlink_status(file).type(), kind);
        expectOnlyTheProjectFile();
    }
    EXPECT_EQ(bytesOf(elsewhere), linked);
}

// whileAsking runs while the replace question is open. It changes the file and records what the
// path then holds (link, bytes or absent). Save must fail with the listed error and leave exactly
// that state, so a change made after the file was first read always wins over the save.
TEST_F(ProjectSaveTest, ChangesMadeWhileTheQuestionIsOpenWin) {
    const std::string before = R"({"mcpServers":{"quorvel":{"command":"/old"}}})";
    const std::string theirs = R"({"mcpServers":{"theirs":{}}})";
    const fs::path elsewhere = fs::path(dir.path().toStdString()) / "elsewhere.json";
    struct Change {
        const char* name;
        std::function<void()> apply;
        SetupError::Case expected;
    };
    const std::vector<Change> changes = {
        {"rewritten", [&] { put(file, theirs); }, SetupError::changedFile},
        {"replaced by rename", [&] { put(project / "new", theirs), fs::rename(project / "new", file); },
         SetupError::changedFile},
        {"removed", [&] { fs::remove(file); }, SetupError::changedFile},
        {"turned into a link", [&] { put(elsewhere, before), fs::remove(file), fs::create_symlink(elsewhere, file); },
         SetupError::unsafeFile},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        fs::remove_all(file);
        put(file, before);
        std::string after;
        dialogs.chosenFolders = {project};
        dialogs.answers = {replaceButton};
        dialogs.whileAsking = [&](const Question&) {
            change.apply();
            after = fs::is_symlink(file) ? "link" : fs::exists(file) ? bytesOf(file) : "absent";
        };
        EXPECT_EQ(failureOf([&] { save(); }), description(change.expected));
        // Uses the same three-way classification as inside the hook, so any write by save after
        // the question would show up as a difference.
        EXPECT_EQ(fs::is_symlink(file) ? "link" : fs::exists(file) ? bytesOf(file) : "absent", after);
        // A removed file must stay removed: the failed save does not create it again.
        expectOnlyTheProjectFile(after != "absent");
    }
}

TEST_F(ProjectSaveTest, BadFilesGiveTheirErrorsAndStayAsTheyWere) {
    struct Bad {
        const char* name;
        std::string bytes;
        std::string failure;
    };
    // About 1 MiB of padding inside an otherwise valid document; it is reported as
    // invalidConfiguration, not as a parse error.
    std::string huge = R"({"mcpServers":{},"pad":")" + std::string(1024 * 1024, 'x') + "\"}";
    const std::vector<Bad> bad = {
        {"huge", huge, description(SetupError::invalidConfiguration)},
        {"array", "[1]", description(SetupError::invalidConfiguration)},
        {"servers null", R"({"mcpServers":null})", description(SetupError::invalidConfiguration)},
        {"duplicate servers", R"({"mcpServers":{"a":{}},"mcpServers":{}})", description(SetupError::invalidConfiguration)},
        {"empty", "", "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
                      "expected '[', '{', or a literal"},
        {"fragment", "true", "The JSON text is not an object or an array."},
        {"binary", std::string("\0\x01\x02\xFF", 4), ""},
        {"malformed", "{\"mcpServers\": {,}}", ""},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        put(file, b.bytes);
        dialogs.chosenFolders = {project};
        const std::string failure = failureOf([&] { save(); });
        if (b.failure.empty())
            EXPECT_TRUE(failure.starts_with("parse error at line 1")) << failure;
        else
            EXPECT_EQ(failure, b.failure);
        // Every refused file must keep its bytes, whichever error it gave.
        EXPECT_EQ(bytesOf(file), b.bytes);
        expectOnlyTheProjectFile();
    }
}

TEST_F(ProjectSaveTest, AFolderThatCannotBeWrittenOrReadChangesNothing) {
    // A full disk: the temporary file cannot take the bytes.
    {
        const std::string before = R"({"mcpServers":{}})";
        put(file, before);
        // The limit lasts only for this block, so the checks that follow run with normal writes.
        FullDisk full(16);
        EXPECT_EQ(failureOf([&] { save(); }), description(SetupError::exportFailed));
        EXPECT_EQ(bytesOf(file), before);
    }
    expectOnlyTheProjectFile();

    // The chosen "folder" is a file, or is gone.
    dialogs.chosenFolders = {file};
    EXPECT_EQ(failureOf([&] { save(); }), file.string() + ": Not a directory");
    dialogs.chosenFolders = {project / "gone"};
    EXPECT_EQ(failureOf([&] { save(); }), (project / "gone").string() + ": No such file or directory");
    expectOnlyTheProjectFile();
}

// --- The chat extension -------------------------------------------------------------------

struct ArchiveEntry {
    std::string name;
    std::string bytes;
    unsigned mode = 0;
};

// Reads every entry of a zip archive through libzip: its name, its bytes, and its mode when the
// entry was made on Unix (0 otherwise). Returns an empty list if the archive does not open;
// zip_discard closes it without writing anything.
std::vector<ArchiveEntry> entriesOf(const fs::path& archivePath) {
    int error = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &error),
                                                           &zip_discard);
    if (!archive) return {};
    std::vector<ArchiveEntry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive.get(), 0); ++i) {
        ArchiveEntry entry;
        zip_stat_t info;
        zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &info);
        entry.name = info.name;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive.get(), static_cast<zip_uint64_t>(i), 0, &system, &attributes);
        // Unix archivers keep st_mode in the upper 16 bits of the external attributes, so a
        // regular 0644 file comes out here as S_IFREG | 0644.
        entry.mode = system == ZIP_OPSYS_UNIX ? (attributes >> 16) : 0;
        entry.bytes.resize(static_cast<std::size_t>(info.size));
        zip_file_t* file = zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0);
        zip_fread(file, entry.bytes.data(), info.size);
        zip_fclose(file);
        entries.push_back(entry);
    }
    return entries;
}

class ExtensionExportTest : public testing::Test {
protected:
    QTemporaryDir dir;
    fs::path base = fs::path(dir.path().toStdString());
    fs::path destination = base / "Quorvel.mcpb";
    ScriptedDialogs dialogs;
    // Collects every path passed to the reveal callback, so tests can check that a saved archive
    // is shown and that a failed one is not.
    std::vector<fs::path> revealed;
    Setup::Environment environment{dialogs, nullptr, builtResources(),
                                   [this](const fs::path& path) { revealed.push_back(path); }};
    const QString endpoint = QStringLiteral("http://127.0.0.1:40123/mcp");

    std::optional<QString> save() { return Setup::saveClaudeExtension(endpoint, environment); }
    // A copy of the shipped extension folder to spoil.
    fs::path copiedResources() {
        const fs::path copy = base / "resources";
        fs::create_directories(copy);
        fs::copy(*builtResources().find(ClaudeExtensionArchive::resourceFolder), copy / "QuorvelClaudeMCP");
        environment.resources = ResourceLocator({copy});
        return copy / "QuorvelClaudeMCP";
    }
};

TEST_F(ExtensionExportTest, ArchiveHoldsTheThreeFilesWithTheEndpointAndNoToken) {
    dialogs.destinations = {destination};
    EXPECT_EQ(save(), QStringLiteral("Quorvel.mcpb saved. Install it in Claude\u2019s Extensions settings, then paste "
                                     "your Quorvel access token."));
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    const SavePanel& panel = dialogs.savePanels.front();
    EXPECT_EQ(panel.title, QStringLiteral("Save Claude chat extension"));
    EXPECT_EQ(panel.proposedName, QStringLiteral("Quorvel.mcpb"));
    EXPECT_EQ(panel.message, QStringLiteral("Install this file in Claude\u2019s local extensions, then paste the access "
                                            "token from Quorvel. The extension file contains no access token."));
    EXPECT_TRUE(panel.nameFilter.contains(QStringLiteral("(*.mcpb)"))) << panel.nameFilter.toStdString();
    EXPECT_EQ(panel.defaultSuffix, QStringLiteral("mcpb"));
    EXPECT_EQ(revealed, std::vector<fs::path>{destination});

    const fs::path folder = *builtResources().find(ClaudeExtensionArchive::resourceFolder);
    const std::vector<ArchiveEntry> entries = entriesOf(destination);
    // Exactly three entries, each a regular file with mode 0644; the map then catches any
    // duplicate name.
    ASSERT_EQ(entries.size(), 3u);
    std::map<std::string, ArchiveEntry> byName;
    for (const ArchiveEntry& entry : entries) {
        EXPECT_EQ(entry.mode, static_cast<unsigned>(S_IFREG | 0644)) << entry.name;
        byName[entry.name] = entry;
    }
    ASSERT_EQ(byName.size(), 3u);
    EXPECT_EQ(byName["server.js"].bytes, bytesOf(folder / "server.js"));
    // The icon only has to decode as a PNG; its bytes are not compared with the source file.
    EXPECT_FALSE(QImage::fromData(QByteArray::fromStdString(byName["icon.png"].bytes), "PNG").isNull());

    const std::string& manifestText = byName["manifest.json"].bytes;
    json manifest = json::parse(manifestText);
    json shipped = json::parse(bytesOf(folder / "manifest.json"));
    // env holds the endpoint and a placeholder that refers to the user's token setting, never a
    // token value.
    EXPECT_EQ(manifest["server"]["mcp_config"]["env"],
              json({{"QUORVEL_MCP_URL", endpoint.toStdString()}, {"QUORVEL_MCP_TOKEN", "${user_config.access_token}"}}));
    // Apart from the endpoint, the written manifest must equal the shipped one.
    shipped["server"]["mcp_config"]["env"]["QUORVEL_MCP_URL"] = endpoint.toStdString();
    EXPECT_EQ(manifest, shipped);
    // The manifest text is pretty-printed with " : " separators, and the slashes in the URL are
    // escaped.
    EXPECT_NE(manifestText.find("\"manifest_version\" : "), std::string::npos);
    EXPECT_NE(manifestText.find("http:\\/\\/127.0.0.1:40123\\/mcp"), std::string::npos);
}

// Checks the shipped manifest against an allow-list of keys at the top level and in nested
// objects, and checks that the required keys are present. The access token setting must be a
// required, sensitive string with no default.
TEST_F(ExtensionExportTest, ShippedManifestUsesOnlyKeysTheFormatAllows) {
    const json manifest =
        json::parse(bytesOf(*builtResources().find(fs::path(ClaudeExtensionArchive::resourceFolder) / "manifest.json")));
    const std::set<std::string> topLevel = {
        "$schema", "manifest_version", "name", "display_name", "version", "description", "long_description", "author",
        "repository", "homepage", "documentation", "support", "icon", "icons", "screenshots", "localization", "server",
        "tools", "tools_generated", "prompts", "prompts_generated", "keywords", "license", "privacy_policies",
        "compatibility", "user_config", "_meta"};
    // Reports every key outside the allowed set without stopping, so one run lists all of them.
    const auto keysWithin = [](const json& object, const std::set<std::string>& allowed) {
        for (const auto& [key, value] : object.items()) EXPECT_TRUE(allowed.contains(key)) << key;
    };
    keysWithin(manifest, topLevel);
    for (const char* required : {"manifest_version", "name", "version", "description", "author", "server"})
        EXPECT_TRUE(manifest.contains(required)) << required;
    keysWithin(manifest["author"], {"name", "email", "url"});
    keysWithin(manifest["server"], {"type", "entry_point", "mcp_config"});
    keysWithin(manifest["server"]["mcp_config"], {"command", "args", "env", "platform_overrides"});
    keysWithin(manifest["compatibility"], {"claude_desktop", "platforms", "runtimes"});
    EXPECT_EQ(manifest["server"]["type"], "node");
    EXPECT_EQ(manifest["server"]["entry_point"], "server.js");
    EXPECT_EQ(manifest["server"]["mcp_config"]["args"], json({"${__dirname}/server.js"}));
    EXPECT_EQ(manifest["icon"], "icon.png");
    ASSERT_EQ(manifest["user_config"].size(), 1u);
    const json& token = manifest["user_config"]["access_token"];
    keysWithin(token, {"type", "title", "description", "required", "default", "multiple", "sensitive", "min", "max"});
    EXPECT_EQ(token["type"], "string");
    EXPECT_EQ(token["sensitive"], true);
    EXPECT_EQ(token["required"], true);
    EXPECT_FALSE(token.contains("default"));
}

// withEndpoint sets server.mcp_config.env.QUORVEL_MCP_URL and builds any missing or non-object
// level on the way. A numeric server or an array at the top level is replaced, an existing URL is
// overwritten, string env members stay, and the env holding a number value loses that member.
TEST_F(ExtensionExportTest, EndpointGoesIntoWhateverShapeTheManifestHas) {
    const std::string url = "http://127.0.0.1:1/mcp";
    struct Shape {
        const char* name;
        json manifest;
        json expected;
    };
    const std::vector<Shape> shapes = {
        {"no server", {{"name", "x"}}, {{"name", "x"}, {"server", {{"mcp_config", {{"env", {{"QUORVEL_MCP_URL", url}}}}}}}}},
        {"server not an object", {{"server", 3}}, {{"server", {{"mcp_config", {{"env", {{"QUORVEL_MCP_URL", url}}}}}}}}},
        {"env with a number", {{"server", {{"type", "node"}, {"mcp_config", {{"command", "node"}, {"env", {{"A", 1}}}}}}}},
         {{"server", {{"type", "node"}, {"mcp_config", {{"command", "node"}, {"env", {{"QUORVEL_MCP_URL", url}}}}}}}}},
        {"env kept", {{"server", {{"mcp_config", {{"env", {{"A", "b"}, {"QUORVEL_MCP_URL", "old"}}}}}}}},
         {{"server", {{"mcp_config", {{"env", {{"A", "b"}, {"QUORVEL_MCP_URL", url}}}}}}}}},
        {"top level an array", json::array({1}), {{"server", {{"mcp_config", {{"env", {{"QUORVEL_MCP_URL", url}}}}}}}}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        EXPECT_EQ(ClaudeExtensionArchive::withEndpoint(shape.manifest, url), shape.expected);
    }
}

TEST_F(ExtensionExportTest, MissingResourcesFailBeforeAnyPanel) {
    // Resources point at a folder that does not exist, so the failure comes before any save panel
    // opens.
    environment.resources = ResourceLocator({base / "nothing-here"});
    dialogs.destinations = {destination};
    EXPECT_EQ(failureOf([&] { save(); }), description(SetupError::missingResources));
    EXPECT_TRUE(dialogs.savePanels.empty());
}

TEST_F(ExtensionExportTest, CancellingThePanelLeavesNothing) {
    // With no destination queued the save is cancelled: base stays empty and nothing is revealed.
    EXPECT_EQ(save(), std::nullopt);
    EXPECT_EQ(namesIn(base), std::set<std::string>{});
    EXPECT_TRUE(revealed.empty());
}

// Each round restores a clean copy and then damages one file. Icon problems map to
// missingResources, while a bad manifest and a missing server.js give their own messages; no
// archive appears at the destination in any case.
TEST_F(ExtensionExportTest, SpoiledResourcesGiveTheirErrorsAndWriteNothing) {
    const fs::path folder = copiedResources();
    struct Spoil {
        const char* name;
        std::function<void()> apply;
        std::string failure;
    };
    const std::vector<Spoil> spoils = {
        {"icon not an image", [&] { put(folder / "icon.png", "not a picture"); }, description(SetupError::missingResources)},
        {"icon missing", [&] { fs::remove(folder / "icon.png"); }, description(SetupError::missingResources)},
        {"manifest not JSON", [&] { put(folder / "manifest.json", "{"); }, "parse error at line 1, column 2: syntax error "
                                                                           "while parsing object key - unexpected end of "
                                                                           "input; expected string literal"},
        {"server missing", [&] { fs::remove(folder / "server.js"); },
         (folder / "server.js").string() + ": No such file or directory"},
    };
    for (const Spoil& spoil : spoils) {
        SCOPED_TRACE(spoil.name);
        fs::remove_all(folder);
        fs::copy(*builtResources().find(ClaudeExtensionArchive::resourceFolder), folder);
        spoil.apply();
        dialogs.destinations = {destination};
        EXPECT_EQ(failureOf([&] { save(); }), spoil.failure);
        EXPECT_FALSE(fs::exists(destination));
    }
    EXPECT_TRUE(revealed.empty());
}

// A failed write keeps the former bytes and leaves no stray files, and a folder as destination
// fails with "Is a directory". Nothing is revealed for either failure, and a later save with
// normal limits replaces the file with a three-entry archive.
TEST_F(ExtensionExportTest, AFailedWriteKeepsTheFormerFile) {
    put(destination, "former");
    {
        FullDisk full(16);
        dialogs.destinations = {destination};
        EXPECT_EQ(failureOf([&] { save(); }), destination.string() + ": File too large");
    }
    EXPECT_EQ(bytesOf(destination), "former");
    EXPECT_EQ(namesIn(base), std::set<std::string>{"Quorvel.mcpb"});

    dialogs.destinations = {base};
    EXPECT_EQ(failureOf([&] { save(); }), base.string() + ": Is a directory");
    EXPECT_TRUE(revealed.empty());

    dialogs.destinations = {destination};
    ASSERT_TRUE(save());
    EXPECT_EQ(entriesOf(destination).size(), 3u);
}

} // namespace
} // namespace quorvel::test

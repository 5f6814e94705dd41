// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/EditorWindow.h"
#include "app/vaults/FolderVault.h"
#include "core/Sha256.h"
#include "core/TextFileError.h"
#include "core/TextFileFormat.h"

#include "MCPToolsTestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QThreadPool>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each tool failure is compared with its whole answer text, so these strings must match the tools'
// wording exactly.
const std::string openTheFolder = "Open the folder in Quorvel before accessing it.";
const std::string linked = "Quorvel MCP does not follow symlinks or enter app packages.";
const std::string exists = "That path already exists. Choose an unused filename.";
const std::string stale = "The revision is stale. Read the current file and review the differences before retrying.";

// Parent folders are made first, so nested names such as "docs/README.md" work; the binary stream
// writes every byte unchanged, including "\r\n" and embedded NUL bytes.
void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string contents(const fs::path& path) { return TextFileAccess::read(path); }

// Every file below `folder` with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // Keys are paths relative to `folder`, so snapshots from different moments compare equal only
    // if no file was added, removed, renamed or changed.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[entry.path().lexically_relative(folder).string()] = entry.is_regular_file() ? contents(entry.path()) : "";
    return files;
}

// An editor window showing one vault, next to a folder outside it.
class QuorvelMCPFileToolsTest : public QuorvelMCPToolsTest {
protected:
    // The temporary folder is resolved with canonical, so `vault` and `outside` hold no link in
    // their paths, and `vaultId` is hashed from this exact string.
    fs::path base = fs::canonical(dir.path().toStdString());
    fs::path vault = base / "vault";
    fs::path outside = base / "outside";
    // The vault's id is the hex SHA-256 of its path string; list_vaults is expected to report this
    // same value.
    std::string vaultId = Sha256::hex(vault.string());

    // makeNewTab gives the application a window, which windows().front() needs before the vault
    // can be added to it.
    void SetUp() override {
        fs::create_directories(vault);
        put(outside / "secret.txt", "SECRET\n");
        app->makeNewTab();
        app->windows().front()->addVault(vault);
    }

    // Builds the arguments for a path in the one vault; `vault_id` and `path` are set last, so
    // they override those keys if `more` already has them.
    json at(const std::string& path, json more = json::object()) {
        more["vault_id"] = vaultId;
        more["path"] = path;
        return more;
    }
    // A revision is the hex SHA-256 of the file's bytes, so a made-up value such as "stale" or ""
    // never matches one.
    std::string revisionOf(const fs::path& path) { return Sha256::hex(contents(path)); }
    // Keeps the listing's order, so tests that compare these vectors also check the order the tool
    // returns.
    std::vector<std::string> paths(const json& listing) {
        std::vector<std::string> result;
        for (const json& entry : listing["entries"]) result.push_back(entry["path"]);
        return result;
    }
};

TEST_F(QuorvelMCPFileToolsTest, ListsVaultsAndReachesOnlyOpenOnes) {
    put(base / "vault2/notes.txt", "two\n");
    put(base / "vault-old/notes.txt", "old\n");
    app->windows().front()->addVault(base / "vault2");
    // The vaults come in the order they were added, SetUp's vault first, each named by its last
    // folder component.
    EXPECT_EQ(answer("list_vaults"),
              json({{"vaults",
                     {{{"id", vaultId}, {"name", "vault"}, {"available", true}},
                      {{"id", Sha256::hex((base / "vault2").string())}, {"name", "vault2"}, {"available", true}}}}}));
    // An id taken from list_vaults reaches a second open vault as well as the first.
    EXPECT_EQ(answer("read_file", {{"vault_id", Sha256::hex((base / "vault2").string())}, {"path", "notes.txt"}})["text"],
              "two\n");
    // A folder whose name merely starts like an open vault's is not reachable, nor is a made-up id.
    for (const std::string& id : {Sha256::hex((base / "vault-old").string()), std::string("x"), std::string()})
        EXPECT_EQ(failure("read_file", {{"vault_id", id}, {"path", "notes.txt"}}), openTheFolder);
    // Argument validity, then the vault, then the path.
    EXPECT_EQ(failure("read_file", {{"vault_id", "x"}, {"path", 5}}), "Invalid path.");
    // The vault is checked before the path: an unknown id with an escaping path still answers
    // openTheFolder, not a path error.
    EXPECT_EQ(failure("read_file", {{"vault_id", "x"}, {"path", "../x"}}), openTheFolder);
    // With a valid vault, a path that climbs out is refused even though it would land in another
    // open vault.
    EXPECT_EQ(failure("create_file", at("../vault2/x.txt", {{"text", "x"}})),
              "Use a visible path relative to an open Quorvel folder.");
}

TEST_F(QuorvelMCPFileToolsTest, SearchesPathsAndBoundedContentsIgnoringCase) {
    put(vault / "docs/README.md", "# Title\n");
    put(vault / "notes.txt", "see the ReadMe first\n");
    put(vault / "strasse.txt", "STRASSE\n");
    put(vault / "other.txt", "nothing here\n");
    put(vault / "picture.png", "readme in an image\n");
    // Eight bytes holding a NUL and a control byte after the word, so the file cannot be decoded
    // as text.
    put(vault / "bad.txt", std::string("readme\0\x01", 8));
    // The match sits after just over a million bytes, past the size bound on content searches.
    put(vault / "big.txt", std::string(1'000'001, 'a') + "readme");

    // The expected order puts the folder first, then its contents, then the top-level files
    // alphabetically.
    EXPECT_EQ(paths(answer("list_files", {{"vault_id", vaultId}})),
              (std::vector<std::string>{"docs", "docs/README.md", "bad.txt", "big.txt", "notes.txt", "other.txt",
                                        "picture.png", "strasse.txt"}));
    const json byName = answer("search_files", {{"vault_id", vaultId}, {"query", "readme"}});
    // The name search matches "README.md" regardless of case; no file contents are read, so the
    // count of examined files is 0.
    EXPECT_EQ(byName, json({{"entries", {{{"path", "docs/README.md"}, {"kind", "text"}}}},
                            {"next_offset", nullptr},
                            {"content_files_examined", 0}}));
    const json byContents = answer("search_files", {{"vault_id", vaultId}, {"query", "readme"}, {"search_contents", true}});
    // notes.txt matches only through its contents ("ReadMe"); bad.txt, big.txt and picture.png
    // contain the word yet are not returned.
    EXPECT_EQ(paths(byContents), (std::vector<std::string>{"docs/README.md", "notes.txt"}));
    // Folders, images and files over the size bound are never opened.
    EXPECT_EQ(byContents["content_files_examined"], 4);
    // "straße" finds "STRASSE", so matching uses full case folding in which ß equals "ss", not a
    // per-character lowercasing.
    EXPECT_EQ(paths(answer("search_files", {{"vault_id", vaultId}, {"query", "straße"}, {"search_contents", true}})),
              (std::vector<std::string>{"strasse.txt"}));
    // search_contents must be a JSON boolean; the string "yes" is refused rather than read as
    // true.
    EXPECT_EQ(failure("search_files", {{"vault_id", vaultId}, {"query", "x"}, {"search_contents", "yes"}}),
              "Invalid search_contents.");
}

TEST_F(QuorvelMCPFileToolsTest, PagesListingsByOffsetAndLimit) {
    // 120 files named f1000.txt to f1119.txt, whose names sort in numeric order.
    for (int i = 0; i < 120; ++i) put(vault / ("f" + std::to_string(1000 + i) + ".txt"), "x");
    const json first = answer("list_files", {{"vault_id", vaultId}});
    // With no limit given, a page holds 50 entries and next_offset points at the 51st.
    EXPECT_EQ(first["entries"].size(), 50u);
    EXPECT_EQ(first["next_offset"], 50);
    const json last = answer("list_files", {{"vault_id", vaultId}, {"offset", 100}});
    // From offset 100 only 20 of the 120 remain, so this is the last page and next_offset is null.
    EXPECT_EQ(last["entries"].size(), 20u);
    EXPECT_EQ(last["entries"][0]["path"], "f1100.txt");
    EXPECT_EQ(last["next_offset"], nullptr);
    const json beyond = answer("list_files", {{"vault_id", vaultId}, {"offset", 500}, {"limit", 100}});
    // An offset past the end answers an empty page rather than an error.
    EXPECT_EQ(beyond["entries"], json::array());
    EXPECT_EQ(beyond["next_offset"], nullptr);
    // 100 is the largest accepted limit; 101 is refused.
    EXPECT_EQ(failure("list_files", {{"vault_id", vaultId}, {"limit", 101}}), "Invalid limit.");
}

// Tools run one at a time: a call that arrives while a search scans waits for the search's answer.
TEST_F(QuorvelMCPFileToolsTest, CallsBehindASearchWaitForItsAnswer) {
    put(vault / "a.txt", "x");
    std::vector<std::string> answered;
    // Builds a reply that records the tool's name, so the order of answers can be checked.
    const auto record = [&](std::string name) { return [&answered, name](json) { answered.push_back(name); }; };
    provider.call(json{{"name", "list_files"}, {"arguments", {{"vault_id", vaultId}}}}, true, [] { return true; },
                  record("list_files"));
    // Both calls are made before the event loop runs, so list_tabs arrives while the listing is
    // still pending.
    provider.call(json{{"name", "list_tabs"}}, true, [] { return true; }, record("list_tabs"));
    // Neither call answers inside provider.call, not even list_tabs, which needs no scan; it
    // queues behind the listing.
    EXPECT_TRUE(answered.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.size() == 2; }));
    // list_tabs answers only after list_files, in the order the calls arrived.
    EXPECT_EQ(answered, (std::vector<std::string>{"list_files", "list_tabs"}));
}

TEST_F(QuorvelMCPFileToolsTest, ASearchWhoseVaultClosesMeanwhileFails) {
    auto reply = std::make_shared<std::optional<json>>();
    // Reading needs no write access, so allowsWriting is false here.
    provider.call(json{{"name", "list_files"}, {"arguments", {{"vault_id", vaultId}}}}, false, [] { return true; },
                  [reply](json result) { *reply = std::move(result); });
    EditorWindow* window = app->windows().front();
    // The vault is removed before the event loop runs, while the listing is still pending; its
    // answer must then report the closed vault instead of the files it found.
    window->removeVault(window->documents().vaults().front());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->has_value(); }, 30'000));
    EXPECT_EQ(**reply, mcp::MCPToolResult::error("This vault was closed."));
}

TEST_F(QuorvelMCPFileToolsTest, ReadsPagesOfCharactersWithTheRevisionOfWhatItRead) {
    // Three characters: "e" with a combining acute accent (three bytes), "x", and a CRLF line
    // break.
    put(vault / "accent.txt", "e\xCC\x81x\r\n");
    const std::string fileRevision = revisionOf(vault / "accent.txt");
    // A limit of 1 counts the accented letter as one character, so the page is its three bytes;
    // the revision still covers the whole file, and the line ending is reported as CRLF.
    EXPECT_EQ(answer("read_file", at("accent.txt", {{"limit", 1}})),
              json({{"name", "accent.txt"}, {"kind", "text"}, {"text", "e\xCC\x81"}, {"revision", fileRevision},
                    {"encoding", "UTF-8"}, {"line_ending", "CRLF"}, {"next_offset", 1}}));
    // The page text uses "\n" even though the file holds "\r\n".
    EXPECT_EQ(answer("read_file", at("accent.txt", {{"offset", 1}}))["text"], "x\n");
    // Offset 9 lies past the three characters: empty text and a null next_offset, not an error.
    const json beyond = answer("read_file", at("accent.txt", {{"offset", 9}}));
    EXPECT_EQ(beyond["text"], "");
    EXPECT_EQ(beyond["next_offset"], nullptr);

    // An open tab with unsaved edits answers its live text and the revision a save would write.
    EditorDocument* document = app->openFileForMCP(vault / "accent.txt");
    // makeDirty prepends "edited " to the tab's text, so the tab no longer matches the file.
    makeDirty(document);
    const json edited = answer("read_file", at("accent.txt"));
    EXPECT_EQ(edited["text"], "edited e\xCC\x81x\n");
    EXPECT_EQ(edited["tab_id"], idOf(document));
    EXPECT_EQ(edited["dirty"], true);
    // The revision is the hash of the tab's text encoded in the tab's own format (here with CRLF),
    // which is what a save would write, so it differs from the file's.
    EXPECT_EQ(edited["revision"], Sha256::hex(document->format().encode(document->text())));
    EXPECT_NE(edited["revision"], fileRevision);
    EXPECT_EQ(answer("read_file", {{"tab_id", idOf(document)}}), edited);
    // A tab id and a path together are refused instead of one being preferred.
    EXPECT_EQ(failure("read_file", {{"tab_id", idOf(document)}, {"path", "accent.txt"}}), "Supply a tab ID or a vault path.");

    put(vault / "picture.png", std::string("\x89PNG\0\1", 6));
    // An image answers its kind, size in bytes and revision, with no text.
    EXPECT_EQ(answer("read_file", at("picture.png")),
              json({{"kind", "image"}, {"name", "picture.png"}, {"bytes", 6}, {"revision", revisionOf(vault / "picture.png")}}));
    put(vault / "binary.dat", std::string("\0\1\2", 3));
    // A file holding NUL bytes fails with the same message the text decoder gives for an
    // unsupported encoding.
    EXPECT_EQ(failure("read_file", at("binary.dat")), TextFileError(TextFileError::unsupportedEncoding).what());
}

TEST_F(QuorvelMCPFileToolsTest, PagesOfLongFilesMatchTheWholeText) {
    // Characters of many code units (a letter with ten accents) and of one; a break after the page
    // that only shows far on; a fault at the very end that a page near the start must still see.
    std::string accented = "a";
    // Each `accented` character is one letter plus ten two-byte accents, 21 bytes; 300 of them
    // make `heavy` 6300 bytes.
    for (int i = 0; i < 10; ++i) accented += "\xCC\x81";
    std::string heavy;
    for (int i = 0; i < 300; ++i) heavy += accented;
    const std::string plain(5000, 'p');
    put(vault / "heavy.txt", heavy);
    put(vault / "plain.txt", plain);
    put(vault / "mixed.txt", plain + "\r\n" + plain + "\n");

    const json first = answer("read_file", at("heavy.txt", {{"limit", 100}}));
    // A limit of 100 counts characters, not bytes: 100 × 21 = 2100 bytes, and next_offset is 100.
    EXPECT_EQ(first["text"], heavy.substr(0, 100 * accented.size()));
    EXPECT_EQ(first["next_offset"], 100);
    // From offset 250 only 50 characters remain, fewer than the limit, so the page ends the file
    // and next_offset is null.
    EXPECT_EQ(answer("read_file", at("heavy.txt", {{"offset", 250}, {"limit", 100}}))["next_offset"], nullptr);
    EXPECT_EQ(answer("read_file", at("heavy.txt", {{"offset", 250}, {"limit", 100}}))["text"],
              heavy.substr(250 * accented.size()));
    const json start = answer("read_file", at("plain.txt", {{"limit", 10}}));
    EXPECT_EQ(start["text"], "pppppppppp");
    EXPECT_EQ(start["next_offset"], 10);
    EXPECT_EQ(start["revision"], revisionOf(vault / "plain.txt"));
    // Offset 4990 with the default limit reaches the end of 5000 characters, so next_offset is
    // null.
    EXPECT_EQ(answer("read_file", at("plain.txt", {{"offset", 4990}}))["next_offset"], nullptr);
    // The LF at the very end conflicts with the earlier CRLF; a one-character page at the start
    // still fails, so the whole file is decoded before any page is cut.
    EXPECT_EQ(failure("read_file", at("mixed.txt", {{"limit", 1}})), TextFileError(TextFileError::mixedLineEndings).what());
    // The decoding failure is the answer even when the bounds are wrong too.
    EXPECT_EQ(failure("read_file", at("mixed.txt", {{"limit", 0}})), TextFileError(TextFileError::mixedLineEndings).what());
    // On a file that decodes, a limit of 0 is refused.
    EXPECT_EQ(failure("read_file", at("plain.txt", {{"limit", 0}})), "Invalid limit.");

    // The largest offset there is: an empty last page, for a file and for a tab alike.
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // Offset plus limit exceeds the range of a 64-bit integer here, yet the answer is an ordinary
    // empty last page.
    const json last = answer("read_file", at("plain.txt", {{"offset", largest}, {"limit", 20000}}));
    EXPECT_EQ(last["text"], "");
    EXPECT_EQ(last["next_offset"], nullptr);
    EditorDocument* tab = app->openFileForMCP(vault / "heavy.txt");
    EXPECT_EQ(answer("read_file", {{"tab_id", idOf(tab)}, {"offset", largest}, {"limit", 20000}})["next_offset"], nullptr);
}

TEST_F(QuorvelMCPFileToolsTest, ATabWhoseFileBecomesALinkNeitherShowsNorChangesWhatItPointsTo) {
    put(vault / "agent.txt", "inside\n");
    put(vault / "user.txt", "inside\n");
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // Real PNG files, one in the vault and a canary outside, so an image tab could actually load
    // what a link points to.
    ASSERT_TRUE(picture.save(QString::fromStdString((vault / "picture.png").string())));
    ASSERT_TRUE(picture.save(QString::fromStdString((outside / "canary.png").string())));
    const json opened = answer("open_file", at("agent.txt"));
    // The agent's tab is found by the id open_file returned, the way a later tool call would find
    // it.
    EditorDocument* agentTab = QuorvelMCPTools::tab(QuorvelMCPTools::Arguments(json{{"tab_id", opened["tab_id"]}}), *app).second;
    app->openFiles({vault / "user.txt"});
    // The user's tab is opened through the ordinary open path, not the agent's.
    EditorDocument* userTab = app->owner(vault / "user.txt", nullptr)->second;
    EditorDocument* imageTab = app->openFileForMCP(vault / "picture.png");
    // The state of `outside` before the swap, to prove later that nothing there changed.
    const auto before = snapshot(outside);

    // Another program (a checkout, say) puts links to outside files where the tabs' files were.
    const auto swap = [&](const fs::path& file, const fs::path& target) {
        // The link is made under a temporary name and then renamed over the file, so the file is
        // replaced in one step and a file always exists at that path.
        fs::create_symlink(target, vault / ".swap");
        fs::rename(vault / ".swap", file);
    };
    swap(vault / "agent.txt", outside / "secret.txt");
    swap(vault / "user.txt", outside / "secret.txt");
    swap(vault / "picture.png", outside / "canary.png");
    // The tabs check their files again; the wait for the global thread pool and the following
    // processEvents let background work finish and deliver its results before the checks.
    app->refreshDocuments(vault);
    ASSERT_TRUE(QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 10'000));
    QCoreApplication::processEvents();

    // The expected failures carry the system's text for ELOOP, the error an open that refuses to
    // follow a final link reports.
    const std::string looped = std::strerror(ELOOP);
    for (EditorDocument* document : {agentTab, userTab}) {
        const json read = answer("read_file", {{"tab_id", idOf(document)}});
        // The tab still answers the text it held before the swap, not the secret the link now
        // points to.
        EXPECT_EQ(read["text"], "inside\n");
        // Saving a clean tab is refused with the link error rather than writing through the link.
        const std::string clean = failure("save_file", {{"tab_id", idOf(document)}, {"expected_revision", read["revision"]}});
        EXPECT_NE(clean.find(looped), std::string::npos) << clean;
        makeDirty(document);
        const std::string dirty =
            failure("save_file", {{"tab_id", idOf(document)}, {"expected_revision", QuorvelMCPTools::revision(*document)}});
        EXPECT_NE(dirty.find(looped), std::string::npos) << dirty;
        EXPECT_TRUE(document->isDirty());
    }
    // The image tab cannot be read back through the link either.
    const std::string image = failure("read_file", {{"tab_id", idOf(imageTab)}});
    EXPECT_NE(image.find(looped), std::string::npos) << image;
    EXPECT_EQ(snapshot(outside), before);
    // The file is still a link, so no save replaced it with a regular file.
    EXPECT_TRUE(fs::is_symlink(vault / "agent.txt"));

    // A file the user opens through a link is still edited where the link leads.
    put(outside / "chosen.txt", "chosen\n");
    // A link the user opens on purpose is the contrast case: here the save goes to where the link
    // leads.
    fs::create_symlink(outside / "chosen.txt", vault / "chosen.txt");
    app->openFiles({vault / "chosen.txt"});
    EditorDocument* chosen = app->owner(vault / "chosen.txt", nullptr)->second;
    makeDirty(chosen);
    answer("save_file", {{"tab_id", idOf(chosen)}, {"expected_revision", QuorvelMCPTools::revision(*chosen)}});
    EXPECT_EQ(contents(outside / "chosen.txt"), "edited chosen\n");
}

TEST_F(QuorvelMCPFileToolsTest, CreatesOnlyNewFilesAndFolders) {
    // A dangling link: its target outside does not exist, so only creating the file would make it.
    fs::create_symlink(outside / "escaped.txt", vault / "dangling.txt");
    const json created = answer("create_file", at("notes.txt", {{"text", "a\r\nb"}}));
    // Created text is written with "\n" line endings, so "a\r\nb" lands as "a\nb".
    EXPECT_EQ(contents(vault / "notes.txt"), "a\nb");
    EXPECT_EQ(created, json({{"created", true}, {"revision", revisionOf(vault / "notes.txt")}}));
    EXPECT_EQ(failure("create_file", at("notes.txt", {{"text", "x"}})), exists);
    // Creating at the link's name is refused instead of following it to the missing target; the
    // last check of the test shows the target was never made.
    EXPECT_EQ(failure("create_file", at("dangling.txt", {{"text", "x"}})), linked);
    // Missing parent folders are not created.
    EXPECT_EQ(failure("create_file", at("missing/new.txt", {{"text", "x"}})), "The parent folder does not exist.");
    EXPECT_EQ(failure("create_file", at("picture.png", {{"text", "x"}})),
              "create_file writes plain text. Choose a text filename.");
    EXPECT_EQ(answer("create_folder", at("docs")), json({{"created", true}}));
    EXPECT_TRUE(fs::is_directory(vault / "docs"));
    // An existing folder counts as a taken path, just as an existing file does.
    EXPECT_EQ(failure("create_folder", at("docs")), exists);
    EXPECT_EQ(contents(vault / "notes.txt"), "a\nb");
    EXPECT_FALSE(fs::exists(outside / "escaped.txt"));
}

TEST_F(QuorvelMCPFileToolsTest, RenamesAClosedFileTheAgentHasSeen) {
    put(vault / "a.txt", "a\n");
    put(vault / "taken.txt", "taken\n");
    const std::string revision = revisionOf(vault / "a.txt");
    EditorDocument* open = app->openFileForMCP(vault / "taken.txt");
    // An open file is refused before its revision is even looked at.
    EXPECT_EQ(failure("rename_file", at("taken.txt", {{"expected_revision", "stale"}, {"new_path", "b.txt"}})),
              "Close the file in Quorvel before renaming or trashing it.");
    app->windows().front()->closeTab(open);
    // Once the tab is closed, a wrong revision is refused as stale.
    EXPECT_EQ(failure("rename_file", at("a.txt", {{"expected_revision", "stale"}, {"new_path", "b.txt"}})), stale);
    // Renaming onto an existing file is refused, not overwritten.
    EXPECT_EQ(failure("rename_file", at("a.txt", {{"expected_revision", revision}, {"new_path", "taken.txt"}})), exists);
    // The rename answers the new path and the old revision, since the bytes did not change.
    EXPECT_EQ(answer("rename_file", at("a.txt", {{"expected_revision", revision}, {"new_path", "b.txt"}})),
              json({{"path", "b.txt"}, {"revision", revision}}));
    EXPECT_EQ(snapshot(vault), (std::map<std::string, std::string>{{"b.txt", "a\n"}, {"taken.txt", "taken\n"}}));
}

TEST_F(QuorvelMCPFileToolsTest, TrashesOnlySupportedTextWhileWritingIsStillAllowed) {
    put(vault / "notes.txt", "notes\n");
    put(vault / "binary.dat", std::string("\0\1\2", 3));
    // The Trash follows the freedesktop layout: files/ holds the moved file and info/ a .trashinfo
    // record for it.
    const fs::path trash = fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) / "Trash";
    // A file that does not decode as text is refused even with its correct revision.
    EXPECT_EQ(failure("trash_file", at("binary.dat", {{"expected_revision", revisionOf(vault / "binary.dat")}})),
              TextFileError(TextFileError::unsupportedEncoding).what());
    // An empty revision never matches, so it is refused as stale.
    EXPECT_EQ(failure("trash_file", at("notes.txt", {{"expected_revision", ""}})), stale);

    // Permission withdrawn between the gate and the move.
    int asked = 0;
    // Authorization is granted on the first ask only; `asked` reaching 2 shows the tool asks again
    // right before moving the file, and the second refusal leaves both files in place.
    const json revoked = callNow(provider,
                                 json{{"name", "trash_file"}, {"arguments", at("notes.txt", {{"expected_revision", revisionOf(vault / "notes.txt")}})}},
                                 true, [&] { return ++asked == 1; });
    EXPECT_EQ(revoked, mcp::MCPToolResult::error("MCP write access was revoked."));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(fs::exists(vault / "binary.dat"));
    EXPECT_TRUE(fs::exists(vault / "notes.txt"));

    EXPECT_EQ(answer("trash_file", at("notes.txt", {{"expected_revision", revisionOf(vault / "notes.txt")}})),
              json({{"trashed", true}}));
    EXPECT_FALSE(fs::exists(vault / "notes.txt"));
    EXPECT_EQ(contents(trash / "files/notes.txt"), "notes\n");
    const std::string record = contents(trash / "info/notes.txt.trashinfo");
    // rfind with position 0 is a starts-with check: the record opens with its header, the original
    // absolute path and a deletion date.
    EXPECT_EQ(record.rfind("[Trash Info]\nPath=" + (vault / "notes.txt").string() + "\nDeletionDate=", 0), 0u) << record;
    // A second file of the same name gets a name of its own in the Trash.
    put(vault / "notes.txt", "again\n");
    EXPECT_EQ(answer("trash_file", at("notes.txt", {{"expected_revision", revisionOf(vault / "notes.txt")}})),
              json({{"trashed", true}}));
    EXPECT_EQ(contents(trash / "files/notes.2.txt"), "again\n");
    EXPECT_TRUE(fs::exists(trash / "info/notes.2.txt.trashinfo"));
}

TEST_F(QuorvelMCPFileToolsTest, OpensVaultFilesInTabs) {
    put(vault / "notes.md", "# Notes\n");
    // A relative link that stays inside the vault is still refused by open_file.
    fs::create_symlink("notes.md", vault / "alias.md");
    const json opened = answer("open_file", at("notes.md"));
    EditorDocument* document = app->windows().front()->documents().selected();
    // open_file answers the same metadata the tools give for the selected tab.
    EXPECT_EQ(opened, QuorvelMCPTools::metadata(*document));
    EXPECT_EQ(document->url(), vault / "notes.md");
    EXPECT_EQ(document->text(), u"# Notes\n");
    // Opening the same file again returns the existing tab rather than a second one.
    EXPECT_EQ(answer("open_file", at("notes.md"))["tab_id"], idOf(document));
    EXPECT_EQ(failure("open_file", at("alias.md")), linked);

    // An image opens from the bytes read through the checked folder.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(QString::fromStdString((vault / "picture.png").string())));
    const json picture = answer("open_file", at("picture.png"));
    EXPECT_EQ(picture["kind"], "image");
    EXPECT_EQ(app->windows().front()->documents().selected()->imageSize(), QSizeF(3, 2));
    put(vault / "broken.png", "not an image");
    // The message uses a typographic apostrophe (U+2019), which the comparison must match exactly.
    EXPECT_EQ(failure("open_file", at("broken.png")), "Quorvel couldn\u2019t open this image.");
}

TEST_F(QuorvelMCPFileToolsTest, SavesATabToANewVaultPath) {
    // messageOf gives the text of any failure from the save, and "no error" when it succeeds.
    auto save = [&](EditorDocument* document, const std::string& path) {
        return messageOf([&] {
            QuorvelMCPTools::saveToVaultPath(QuorvelMCPTools::Arguments(at(path)), *app, *document);
        });
    };
    // The selected tab is the untitled one that SetUp's makeNewTab created.
    EditorDocument* untitled = app->windows().front()->documents().selected();
    untitled->replace({0, 0}, u"draft\n", QStringLiteral("Typing"));
    EXPECT_EQ(save(untitled, "draft.txt"), "no error");
    // An untitled tab takes the new path as its own, becomes clean, and is added to the recent
    // paths.
    EXPECT_EQ(untitled->url(), vault / "draft.txt");
    EXPECT_FALSE(untitled->isDirty());
    EXPECT_EQ(contents(vault / "draft.txt"), "draft\n");
    EXPECT_EQ(app->recentPaths().front().toStdString(), (vault / "draft.txt").string());

    // A named tab writes a copy and stays with its own file.
    makeDirty(untitled);
    // A tab that already has a file writes a copy: it keeps its own path and stays dirty.
    EXPECT_EQ(save(untitled, "copy.txt"), "no error");
    EXPECT_EQ(contents(vault / "copy.txt"), "edited draft\n");
    EXPECT_EQ(untitled->url(), vault / "draft.txt");
    EXPECT_TRUE(untitled->isDirty());

    EditorDocument* other = app->openFileForMCP(vault / "copy.txt");
    // An existing destination is refused.
    EXPECT_EQ(save(untitled, "copy.txt"), exists);
    fs::remove(vault / "copy.txt");
    // Once that file is removed, the path is still refused because another tab has it open, and
    // the file is not written again.
    EXPECT_EQ(save(untitled, "copy.txt"), "That file is already open in Quorvel. Choose another destination.");
    EXPECT_EQ(other->url(), vault / "copy.txt");
    EXPECT_FALSE(fs::exists(vault / "copy.txt"));
}

// A thread keeps swapping a vault folder for a link to a folder outside while the tools work on
// paths through it: whatever each call answers, nothing outside is ever read, written, renamed
// or trashed.
TEST_F(QuorvelMCPFileToolsTest, AFolderSwappedForALinkNeverLeadsOutside) {
    put(vault / "d/f.txt", "inside\n");
    put(outside / "f.txt", "SECRET\n");
    const auto before = snapshot(outside);
    const std::string revision = revisionOf(vault / "d/f.txt");

    std::atomic<bool> stop = false;
    std::atomic<int> swaps = 0;
    // Each round moves the real folder aside, puts a link to `outside` in its place, then restores
    // it; errors go into `error`, so the loop keeps going whatever state a step leaves.
    std::thread swapper([&] {
        std::error_code error;
        while (!stop) {
            fs::rename(vault / "d", vault / "kept", error);
            fs::create_directory_symlink(outside, vault / "d", error);
            fs::remove(vault / "d", error);
            fs::rename(vault / "kept", vault / "d", error);
            ++swaps;
        }
    });
    // Answers are gathered as JSON text so each can later be searched for the secret; identical
    // answers collapse into one entry.
    std::set<std::string> answers;
    for (int i = 0; i < 60; ++i) {
        // A fresh name each round, so create_file never meets an earlier round's file.
        const std::string name = "d/new" + std::to_string(i) + ".txt";
        const json steps[] = {
            {{"name", "read_file"}, {"arguments", at("d/f.txt")}},
            {{"name", "open_file"}, {"arguments", at("d/f.txt")}},
            {{"name", "search_files"}, {"arguments", {{"vault_id", vaultId}, {"query", "e"}, {"search_contents", true}}}},
            {{"name", "create_file"}, {"arguments", at(name, {{"text", "new\n"}})}},
            {{"name", "trash_file"}, {"arguments", at(name, {{"expected_revision", Sha256::hex("new\n")}})}},
            {{"name", "rename_file"}, {"arguments", at("d/f.txt", {{"expected_revision", revision}, {"new_path", "d/g.txt"}})}},
            {{"name", "rename_file"}, {"arguments", at("d/g.txt", {{"expected_revision", revision}, {"new_path", "d/f.txt"}})}},
        };
        for (const json& step : steps) {
            const json result = callNow(provider, step, true, [] { return true; });
            answers.insert(result.dump());
            // Only an open_file call that succeeded has a tab to check.
            if (step["name"] != "open_file" || result["isError"] == true) continue;
            // The tab shows what was read; closed again so that renames can proceed.
            const json tab = json::parse(result["content"][0]["text"].get<std::string>());
            const auto [window, document] =
                QuorvelMCPTools::tab(QuorvelMCPTools::Arguments(json{{"tab_id", tab["tab_id"]}}), *app);
            EXPECT_EQ(document->text(), u"inside\n");
            // The tab is closed because rename_file refuses files that are open.
            window->closeTab(document);
        }
    }
    stop = true;
    swapper.join();
    // A positive count proves the swapper really ran while the tools worked.
    EXPECT_GT(swaps, 0);
    for (const std::string& text : answers) EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    // Beyond no answer showing the secret, nothing outside was written, created, renamed or
    // removed.
    EXPECT_EQ(snapshot(outside), before);
}

} // namespace
} // namespace quorvel::test

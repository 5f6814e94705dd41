// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/agent/VaultPath.h"

#include "core/FileSystemError.h"
#include "core/TextFileAccess.h"

#include "../TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// Expected failure messages; each test names the first check that refuses a path.
const std::string shape = "Use a visible path relative to an open Quorvel folder.";
const std::string moved = "The vault location changed. Reopen it in Quorvel.";
const std::string linked = "Quorvel MCP does not follow symlinks or enter app packages.";
const std::string noParent = "The parent folder does not exist.";
const std::string exists = "That path already exists. Choose an unused filename.";
const std::string notRegular = "This path is not a regular file.";
// Text that messageOf returns when the call throws nothing, used here as the success result.
const std::string fine = "no error";
constexpr auto existing = VaultPath::Expect::existingFile;
constexpr auto unused = VaultPath::Expect::unusedName;

// Creates any missing parent folders first, so a single call can set up nested files.
void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A vault next to folders whose names share its prefix, and an outside folder that links in the
// vault point to.
class VaultPathTest : public testing::Test {
protected:
    QTemporaryDir dir;
    // The base is made canonical so that the vault path itself contains no link; otherwise every
    // resolve would fail with the "moved" message.
    fs::path base = fs::canonical(dir.path().toStdString());
    fs::path vault = base / "vault";
    fs::path outside = base / "outside";

    void SetUp() override {
        put(vault / "notes.txt", "notes");
        put(vault / "docs/readme.md", "readme");
        put(vault / ".git/config", "config");
        put(vault / "Tool.app/inner.txt", "inner");
        put(base / "vault2/secret.txt", "secret");
        put(base / "vault-old/secret.txt", "secret");
        put(outside / "secret.txt", "secret");
        // The links cover a relative link to a file, a link to a folder inside the vault, a link
        // to a folder outside, a dangling link, a two-step chain that ends outside, and a link
        // into a sibling folder.
        fs::create_symlink("notes.txt", vault / "link.txt");
        fs::create_directory_symlink("docs", vault / "linkdir");
        fs::create_directory_symlink(outside, vault / "outlink");
        fs::create_symlink(outside / "new.txt", vault / "dangling");
        fs::create_symlink("hop2", vault / "hop1");
        fs::create_symlink(outside / "hop.txt", vault / "hop2");
        fs::create_symlink("../vault2/secret.txt", vault / "sibling.txt");
    }

    // Returns the thrown message, or "no error" when resolve succeeds.
    std::string resolve(const std::string& path, VaultPath::Expect expect, const fs::path& root) {
        return messageOf([&] { VaultPath::resolve(path, root, expect); });
    }
};

TEST_F(VaultPathTest, RefusesEveryPathThatCouldLeaveTheVaultWithTheFirstFailedCheck) {
    struct Case {
        std::string path;
        VaultPath::Expect expect;
        std::string expected;
    };
    // Every path shown here is tested against one vault. Shape checks (absolute, dot, empty or
    // doubled segments, hidden names, backslashes, embedded NUL) come before link and package
    // checks, then the parent check, then the existence check. A parent that is a file counts as
    // missing, and a missing file counts as not regular.
    const Case cases[] = {
        {"notes.txt", existing, fine},
        {"docs/readme.md", existing, fine},
        {"new.txt", unused, fine},
        {"docs/new.md", unused, fine},
        {"../vault2/secret.txt", existing, shape},
        {"../vault-old/secret.txt", unused, shape},
        {"/etc/hosts", existing, shape},
        {"a/../b", existing, shape},
        {"./notes.txt", existing, shape},
        {".git/config", existing, shape},
        {"docs//readme.md", existing, shape},
        {"docs/", existing, shape},
        {"", unused, shape},
        {"docs\\readme.md", existing, shape},
        {std::string("notes.txt\0.md", 13), existing, shape},
        {"link.txt", existing, linked},
        {"linkdir/readme.md", existing, linked},
        {"linkdir/new.md", unused, linked},
        {"outlink/secret.txt", existing, linked},
        {"sibling.txt", existing, linked},
        {"dangling", unused, linked},
        {"hop1", unused, linked},
        {"Tool.app/inner.txt", existing, linked},
        {"Tool.app", unused, linked},
        {"missing/new.txt", unused, noParent},
        {"notes.txt/new.txt", unused, noParent},
        {"notes.txt", unused, exists},
        {"docs", unused, exists},
        {"docs", existing, notRegular},
        {"missing.txt", existing, notRegular},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(c.path, c.expect, vault), c.expected) << c.path;
    // Resolving the dangling and chained links for creation must not create their targets outside
    // the vault.
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_FALSE(fs::exists(outside / "hop.txt"));
}

// A vault root that is a link, or that does not exist, is refused for every path. The shape check
// runs first, so "../x" still reports the shape.
TEST_F(VaultPathTest, AVaultReachedThroughALinkIsRefusedForEveryPath) {
    fs::create_directory_symlink(vault, base / "alias");
    EXPECT_EQ(resolve("notes.txt", existing, base / "alias"), moved);
    EXPECT_EQ(resolve("new.txt", unused, base / "alias"), moved);
    EXPECT_EQ(resolve("../x", unused, base / "alias"), shape); // the path's shape comes first
    EXPECT_EQ(resolve("notes.txt", existing, base / "missing"), moved);
}

TEST_F(VaultPathTest, OperatesOnTheFolderThatWasCheckedWhenALinkTakesItsPlaceAfterwards) {
    // Resolved paths keep the folders that were opened during the checks, so later operations use
    // those folders rather than walking the path again.
    const VaultPath reading = VaultPath::resolve("docs/readme.md", vault, existing);
    const VaultPath creating = VaultPath::resolve("docs/new.md", vault, unused);
    EXPECT_EQ(reading.url, vault / "docs/readme.md");
    EXPECT_EQ(creating.name, "new.md");
    // The checked docs folder is renamed and replaced by a link to outside that holds its own
    // readme.md. The read still returns the original text, and the create lands in the renamed
    // folder.
    fs::rename(vault / "docs", vault / "kept");
    fs::create_directory_symlink(outside, vault / "docs");
    put(outside / "readme.md", "outside");

    EXPECT_EQ(reading.read(), "readme");
    creating.folder.createFile(creating.name, "created", creating.url);
    EXPECT_EQ(TextFileAccess::read(vault / "kept/new.md"), "created");
    EXPECT_FALSE(fs::exists(outside / "new.md"));
    // A walk that starts afterwards meets the link and stops there.
    const VaultDirectory root = *VaultDirectory::openRoot(vault);
    EXPECT_THROW(root.beneath("docs", vault / "docs"), FileSystemError);
    EXPECT_THROW(root.read("link.txt", vault / "link.txt"), FileSystemError);
}

// Creating and moving refuse to overwrite an entry that appeared after the check, and both files
// keep their contents.
TEST_F(VaultPathTest, CreatingAndMovingNeverReplaceAnExistingEntry) {
    const VaultPath file = VaultPath::resolve("notes.txt", vault, existing);
    const VaultPath target = VaultPath::resolve("docs/moved.txt", vault, unused);
    put(vault / "docs/moved.txt", "arrived meanwhile");
    EXPECT_THROW(target.folder.createFile(target.name, "new", target.url), FileSystemError);
    EXPECT_THROW(file.folder.move(file.name, target.folder, target.name, target.url), FileSystemError);
    EXPECT_EQ(TextFileAccess::read(vault / "docs/moved.txt"), "arrived meanwhile");
    EXPECT_EQ(TextFileAccess::read(vault / "notes.txt"), "notes");
    // A dangling link counts as an existing entry too.
    const VaultDirectory root = *VaultDirectory::openRoot(vault);
    EXPECT_THROW(root.createFile("dangling", "x", vault / "dangling"), FileSystemError);
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
}

} // namespace
} // namespace quorvel::test

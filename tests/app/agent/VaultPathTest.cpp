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

const std::string shape = "Use a visible path relative to an open Quorvel folder.";
const std::string moved = "The vault location changed. Reopen it in Quorvel.";
const std::string linked = "Quorvel MCP does not follow symlinks or enter app packages.";
const std::string noParent = "The parent folder does not exist.";
const std::string exists = "That path already exists. Choose an unused filename.";
const std::string notRegular = "This path is not a regular file.";
const std::string fine = "no error";

void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A vault next to folders whose names share its prefix, and an outside folder that links in the
// vault point to.
class VaultPathTest : public testing::Test {
protected:
    QTemporaryDir dir;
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
        fs::create_symlink("notes.txt", vault / "link.txt");
        fs::create_directory_symlink("docs", vault / "linkdir");
        fs::create_directory_symlink(outside, vault / "outlink");
        fs::create_symlink(outside / "new.txt", vault / "dangling");
        fs::create_symlink("hop2", vault / "hop1");
        fs::create_symlink(outside / "hop.txt", vault / "hop2");
        fs::create_symlink("../vault2/secret.txt", vault / "sibling.txt");
    }

    std::string resolve(const std::string& path, bool allowNew, const fs::path& root) {
        return messageOf([&] { VaultPath::resolve(path, root, allowNew); });
    }
};

TEST_F(VaultPathTest, RefusesEveryPathThatCouldLeaveTheVaultWithTheFirstFailedCheck) {
    struct Case {
        std::string path;
        bool allowNew;
        std::string expected;
    };
    const Case cases[] = {
        {"notes.txt", false, fine},
        {"docs/readme.md", false, fine},
        {"new.txt", true, fine},
        {"docs/new.md", true, fine},
        {"../vault2/secret.txt", false, shape},
        {"../vault-old/secret.txt", true, shape},
        {"/etc/hosts", false, shape},
        {"a/../b", false, shape},
        {"./notes.txt", false, shape},
        {".git/config", false, shape},
        {"docs//readme.md", false, shape},
        {"docs/", false, shape},
        {"", true, shape},
        {"docs\\readme.md", false, shape},
        {std::string("notes.txt\0.md", 13), false, shape},
        {"link.txt", false, linked},
        {"linkdir/readme.md", false, linked},
        {"linkdir/new.md", true, linked},
        {"outlink/secret.txt", false, linked},
        {"sibling.txt", false, linked},
        {"dangling", true, linked},
        {"hop1", true, linked},
        {"Tool.app/inner.txt", false, linked},
        {"Tool.app", true, linked},
        {"missing/new.txt", true, noParent},
        {"notes.txt/new.txt", true, noParent},
        {"notes.txt", true, exists},
        {"docs", true, exists},
        {"docs", false, notRegular},
        {"missing.txt", false, notRegular},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(c.path, c.allowNew, vault), c.expected) << c.path;
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_FALSE(fs::exists(outside / "hop.txt"));
}

TEST_F(VaultPathTest, AVaultReachedThroughALinkIsRefusedForEveryPath) {
    fs::create_directory_symlink(vault, base / "alias");
    EXPECT_EQ(resolve("notes.txt", false, base / "alias"), moved);
    EXPECT_EQ(resolve("new.txt", true, base / "alias"), moved);
    EXPECT_EQ(resolve("../x", true, base / "alias"), shape); // the path's shape comes first
    EXPECT_EQ(resolve("notes.txt", false, base / "missing"), moved);
}

TEST_F(VaultPathTest, OperatesOnTheFolderThatWasCheckedWhenALinkTakesItsPlaceAfterwards) {
    const VaultPath reading = VaultPath::resolve("docs/readme.md", vault, false);
    const VaultPath creating = VaultPath::resolve("docs/new.md", vault, true);
    EXPECT_EQ(reading.url, vault / "docs/readme.md");
    EXPECT_EQ(creating.name, "new.md");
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

TEST_F(VaultPathTest, CreatingAndMovingNeverReplaceAnExistingEntry) {
    const VaultPath file = VaultPath::resolve("notes.txt", vault, false);
    const VaultPath target = VaultPath::resolve("docs/moved.txt", vault, true);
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

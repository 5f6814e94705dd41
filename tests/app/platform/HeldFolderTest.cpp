// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/HeldFolder.h"
#include "core/FileSystemError.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Commit = HeldFolder::Commit;

void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the errno carried by a thrown FileSystemError, or 0 if `action` returns normally; any
// other exception passes through to the test.
int errnoOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const FileSystemError& error) {
        return error.errnoValue();
    }
    return 0;
}

class HeldFolderTest : public testing::Test {
protected:
    QTemporaryDir dir;
    fs::path root = dir.path().toStdString();
    // Members are initialized in declaration order, so `root` needs `dir` to exist first and
    // `folder` needs `root`; reordering these members would break the fixture.
    HeldFolder folder = HeldFolder::open(root);
};

TEST_F(HeldFolderTest, ReadsOnlyRegularFilesAndOnlyUpToTheLimit) {
    put(root / "file", "12345");
    // The limit is inclusive: a 5-byte file can be read with a limit of 5, while a limit of 4
    // gives std::nullopt instead of throwing.
    EXPECT_EQ(folder.readRegular("file", 5), "12345");
    EXPECT_EQ(folder.readRegular("file", 4), std::nullopt);
    fs::create_symlink(root / "file", root / "link");
    fs::create_directory(root / "folder");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    // Reads through the held folder refuse a symbolic link with ELOOP, a folder with EISDIR and a
    // FIFO with EOPNOTSUPP, and report a missing name as ENOENT.
    EXPECT_EQ(errnoOf([&] { folder.readRegular("link", 10); }), ELOOP);
    EXPECT_EQ(errnoOf([&] { folder.readRegular("folder", 10); }), EISDIR);
    EXPECT_EQ(errnoOf([&] { folder.readRegular("fifo", 10); }), EOPNOTSUPP);
    EXPECT_EQ(errnoOf([&] { folder.readRegular("absent", 10); }), ENOENT);
    // readRegularFile takes a whole path and follows the link to the regular file, yet it still
    // refuses the FIFO.
    EXPECT_EQ(HeldFolder::readRegularFile(root / "link", 10), "12345");
    EXPECT_EQ(errnoOf([&] { HeldFolder::readRegularFile(root / "fifo", 10); }), EOPNOTSUPP);
    // kindOf describes the entry itself, so a link is reported as a link and not as the file it
    // points to.
    EXPECT_EQ(folder.kindOf("link"), HeldFolder::Kind::symbolicLink);
    EXPECT_EQ(folder.kindOf("fifo"), HeldFolder::Kind::other);
    EXPECT_EQ(folder.kindOf("absent"), HeldFolder::Kind::absent);
}

TEST_F(HeldFolderTest, ReplacesOnlyTheUnchangedFile) {
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        Commit expected;
    };
    // Each case changes "target" after "new" is written and before the commit, and gives the
    // Commit result that change must produce.
    const std::vector<Case> cases = {
        {"unchanged", [] {}, Commit::done},
        {"rewritten", [&] { put(root / "target", "theirs"); }, Commit::changed},
        {"grown", [&] { put(root / "target", "old and more"); }, Commit::changed},
        {"removed", [&] { fs::remove(root / "target"); }, Commit::changed},
        {"a link", [&] { fs::remove(root / "target"), fs::create_symlink(root / "new", root / "target"); },
         Commit::unsafe},
        {"a folder", [&] { fs::remove(root / "target"), fs::create_directory(root / "target"); }, Commit::unsafe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all is used because the previous case may have left a folder or a link at
        // "target".
        fs::remove_all(root / "target");
        put(root / "target", "old");
        put(root / "new", "new");
        c.meanwhile();
        EXPECT_EQ(folder.replaceIfUnchanged("new", "target", "old"), c.expected);
        // Only a completed commit has content to check; in the other cases the test does not
        // assert what "target" holds.
        if (c.expected == Commit::done) {
            EXPECT_EQ(bytesOf(root / "target"), "new");
        }
    }
}

TEST_F(HeldFolderTest, WaitsABoundedTimeForAnotherWritersLock) {
    put(root / "target", "old");
    put(root / "new", "new");
    // A second descriptor holds an exclusive flock on the target, as another writer would.
    const int other = ::open((root / "target").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    const auto start = std::chrono::steady_clock::now();
    // Instead of waiting forever for the lock, the replace gives up and reports changed; the next
    // line bounds the wait to under 10 seconds.
    EXPECT_EQ(folder.replaceIfUnchanged("new", "target", "old"), Commit::changed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ::close(other);
    // The target still holds "old", so nothing was replaced while the lock was held.
    EXPECT_EQ(bytesOf(root / "target"), "old");
}

TEST_F(HeldFolderTest, MovesAndCreatesWithoutReplacing) {
    put(root / "a", "a");
    put(root / "taken", "taken");
    // The destination exists, so the move returns false and "taken" keeps its bytes.
    EXPECT_FALSE(folder.moveIfAbsent("a", "taken"));
    EXPECT_EQ(bytesOf(root / "taken"), "taken");
    EXPECT_TRUE(folder.moveIfAbsent("a", "b"));
    EXPECT_EQ(bytesOf(root / "b"), "a");
    EXPECT_EQ(errnoOf([&] { folder.createFile("taken", "x", 0600); }), EEXIST);
    fs::create_symlink(root / "elsewhere", root / "dangling");
    // A dangling link counts as an existing name: the call fails with EEXIST, and the link's
    // target is not created.
    EXPECT_EQ(errnoOf([&] { folder.createFile("dangling", "x", 0600); }), EEXIST);
    EXPECT_FALSE(fs::exists(root / "elsewhere"));
    folder.createFile("private", "x", 0600);
    struct stat info {};
    ASSERT_EQ(::stat((root / "private").c_str(), &info), 0);
    // Only the permission bits are compared, and they must be exactly 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(HeldFolderTest, RemovesATreeWithoutFollowingLinks) {
    fs::create_directories(root / "outside");
    put(root / "outside" / "kept", "kept");
    fs::create_directories(root / "tree" / "a" / "b");
    put(root / "tree" / "a" / "b" / "file", "x");
    // A link inside the tree points to a folder outside it; removing the tree must delete the link
    // itself and leave the contents of "outside" untouched.
    fs::create_directory_symlink(root / "outside", root / "tree" / "a" / "link");
    folder.removeTree("tree");
    EXPECT_FALSE(fs::exists(root / "tree"));
    EXPECT_EQ(bytesOf(root / "outside" / "kept"), "kept");
}

} // namespace
} // namespace quorvel

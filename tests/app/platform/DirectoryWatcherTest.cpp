// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/DirectoryWatcher.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

using namespace quorvel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Watches held by this process's inotify descriptors, as the kernel reports them.
std::size_t kernelWatchCount() {
    // Walks this process's open descriptors and sums the watches held by each inotify instance.
    std::size_t count = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // Only inotify descriptors link to this text. With the error overload, a descriptor that
        // has closed since listing gives an empty path instead of throwing, and that path fails
        // the comparison.
        if (fs::read_symlink(fd.path(), error).string() != "anon_inode:inotify") continue;
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        // The fdinfo file has one line starting with "inotify wd:" per watch. rfind(..., 0) == 0
        // tests for that prefix, and the bool adds 0 or 1 to the count.
        for (std::string line; std::getline(info, line);) count += line.rfind("inotify wd:", 0) == 0;
    }
    return count;
}

class DirectoryWatcherTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Only "vault/sub" is created here, so the temporary folder is the root's parent and may
        // hold siblings of the root.
        fs::create_directories(root / "sub");
    }
    std::unique_ptr<DirectoryWatcher> watch(std::chrono::milliseconds latency = DirectoryWatcher::defaultLatency) {
        // The callback only counts actions, so each test can say how many batches the watcher
        // produced.
        auto watcher = std::make_unique<DirectoryWatcher>(root, [this] { ++actions; }, latency);
        EXPECT_TRUE(watcher->isRunning());
        return watcher;
    }
    static void write(const fs::path& path) { std::ofstream(path) << "x"; }
    // qWaitFor keeps the event loop running for up to 5000 ms, which is what lets the watcher's
    // notifications and latency timer be delivered.
    bool actionsReach(int count) { return QTest::qWaitFor([&] { return actions >= count; }, 5000); }
    // A negative can only be shown by waiting: several latencies pass without an action.
    bool staysAt(int count, std::chrono::milliseconds latency) {
        // The wait is four latencies: with 20 ms it waits 80 ms, and it returns true only if the
        // count never rose above `count`.
        return !QTest::qWaitFor([&] { return actions > count; }, static_cast<int>(latency.count()) * 4);
    }

    QTemporaryDir dir_;
    const fs::path parent = fs::path(dir_.path().toStdString());
    const fs::path root = parent / "vault";
    int actions = 0;
};

TEST_F(DirectoryWatcherTest, BatchesEventsAtOrBelowTheRootIntoOneAction) {
    auto watcher = watch();
    // Five files are written faster than one latency, so they must collapse into a single action;
    // staysAt then checks that no second action follows.
    for (int i = 0; i < 5; ++i) write(root / ("f" + std::to_string(i) + ".txt"));
    ASSERT_TRUE(actionsReach(1));
    EXPECT_TRUE(staysAt(1, DirectoryWatcher::defaultLatency));
}

TEST_F(DirectoryWatcherTest, IgnoresSiblingsOfTheRootInItsParent) {
    auto watcher = watch(20ms);
    // These names share the root's prefix, as "vault-other" and "vaul" do, and they sit in the
    // watched parent; none of them may count as the root.
    fs::create_directory(parent / "vault-other");
    write(parent / "vault-other.txt");
    write(parent / "vaul");
    EXPECT_TRUE(staysAt(0, 100ms));
}

TEST_F(DirectoryWatcherTest, SeesTheRootRenamedAndRemoved) {
    auto watcher = watch(20ms);
    // Moving the root away triggers through its own watch. Recreating it at the old name can only
    // be seen through the parent, because the old watch followed the moved folder.
    fs::rename(root, parent / "moved");
    ASSERT_TRUE(actionsReach(1));
    fs::create_directory(root);
    ASSERT_TRUE(actionsReach(2)) << "the folder's return is seen through the parent";
    fs::remove(root);
    ASSERT_TRUE(actionsReach(3));
}

TEST_F(DirectoryWatcherTest, WatchesANewSubFolderAtOnce) {
    auto watcher = watch(20ms);
    // The new folder's creation is the first action, and the watcher must add a watch for it at
    // that point; otherwise the file written next would go unseen.
    fs::create_directory(root / "new");
    ASSERT_TRUE(actionsReach(1));
    write(root / "new/file.txt");
    EXPECT_TRUE(actionsReach(2)) << "a file created in the new folder before any rescan";
}

TEST_F(DirectoryWatcherTest, KeepsExactlyTheListedFoldersWatchedAndReleasesAllOnStop) {
    fs::create_directories(root / "a/b");
    // The baseline makes the counts below measure only this watcher's watches, since other
    // descriptors in the process may hold some too.
    const std::size_t before = kernelWatchCount();
    auto watcher = watch(20ms);
    EXPECT_EQ(kernelWatchCount(), before + 2) << "the root and its parent";

    // The total becomes five: the root, its parent, and sub, a and a/b under the root. The listed
    // folder outside the root adds no watch.
    watcher->watchFolders({root / "sub", root / "a", root / "a/b", parent / "outside"});
    EXPECT_EQ(watcher->watchCount(), 5u);
    EXPECT_EQ(kernelWatchCount(), before + 5);

    write(root / "a/b/deep.txt");
    ASSERT_TRUE(actionsReach(1));

    // Listing only "sub" releases the watches on a and a/b, which leaves the root, its parent and
    // sub.
    watcher->watchFolders({root / "sub"});
    EXPECT_EQ(kernelWatchCount(), before + 3);

    watcher->stop();
    EXPECT_FALSE(watcher->isRunning());
    EXPECT_EQ(kernelWatchCount(), before);
    // After stop every watch is released, so a write in the root adds no action and the count
    // stays at 1.
    write(root / "after.txt");
    EXPECT_TRUE(staysAt(1, 20ms));
}

} // namespace

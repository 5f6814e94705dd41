// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/DirectoryWatcher.h"
#include "app/vaults/FolderVault.h"

#include "../ManualTimers.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>

#include <fstream>

using namespace quorvel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Upper bound in milliseconds for every qWaitFor wait here; a wait returns as soon as its
// condition holds, so the bound only costs time when a test is about to fail.
constexpr int deadline = 10000;

// Each test gets a fresh temporary directory holding vault/docs/readme.md with the 5 bytes
// "hello", so sizeOf reports 5 until a test rewrites the file.
class FolderVaultTest : public testing::Test {
protected:
    void SetUp() override {
        // The default locale is saved first so TearDown can restore exactly what the next test
        // started with.
        saved_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // ASSERT in SetUp stops the test before root, which is derived from dir_, is used on a
        // directory that was never made.
        ASSERT_TRUE(dir_.isValid());
        fs::create_directories(root / "docs");
        write(root / "docs/readme.md", "hello");
    }
    void TearDown() override { QLocale::setDefault(saved_); }

    // Counts scans and onChange calls; waits for the first scan.
    std::unique_ptr<FolderVault> open(FolderVault::Timing timing) {
        // The callback checks that it is always handed the vault root and counts its calls in
        // `changes`, which tests compare against `scans` to tell a scan from a reported change.
        auto vault = std::make_unique<FolderVault>(root, [this](const fs::path& url) {
            EXPECT_EQ(url, root);
            ++changes;
        }, timing);
        // The slot is connected only after construction, so the wait below relies on the first
        // scanned signal arriving through the event loop rather than inside the constructor.
        QObject::connect(vault.get(), &FolderVault::scanned, [this] { ++scans; });
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used
        // in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitFor([&] { return scans == 1; }, deadline));
        return vault;
    }
    // Binary mode keeps the byte count equal to the string length, so "hello, world" gives a size
    // of 12.
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // Searches only top-level entries by filename, then their direct children; it yields nullopt
    // when the folder is missing, has no children list or lacks the file, as after the vault is
    // deleted.
    static std::optional<std::int64_t> sizeOf(const FolderVault& vault, const std::string& folder, const std::string& file) {
        for (const auto& entry : vault.entries())
            if (entry.url.filename() == folder && entry.children)
                for (const auto& child : *entry.children)
                    if (child.url.filename() == file) return child.size;
        return std::nullopt;
    }
    bool eventually(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, deadline); }
    // Shows a negative: nothing more happens within `span`.
    bool quietFor(std::chrono::milliseconds span, int expectedScans, int expectedChanges) {
        // qWaitFor returns true once either counter moves, so the negation is true only if both
        // stay put for the whole span; a passing check therefore always waits the full span, e.g.
        // quietFor(300ms, 1, 0) takes 300 ms.
        return !QTest::qWaitFor([&] { return scans != expectedScans || changes != expectedChanges; },
                                static_cast<int>(span.count()));
    }

    // Declared before parent and root: members are initialised in declaration order, and both
    // paths read dir_.path().
    QTemporaryDir dir_;
    QLocale saved_;
    const fs::path parent = fs::path(dir_.path().toStdString());
    // The vault lives one level down so tests can create siblings of it in parent.
    const fs::path root = parent / "vault";
    int scans = 0;
    int changes = 0;
};

// By position, the first value is the debounce after a file event (the manual-timer tests see the
// scan exactly when that span has passed) and the second the poll interval; noPoll's hour leaves
// file events as the only trigger within a test.
constexpr FolderVault::Timing fast{30ms, 60ms, 20ms};
constexpr FolderVault::Timing noPoll{30ms, 1h, 20ms};

TEST_F(FolderVaultTest, InitialScanAndUnchangedPollsNeverCallOnChange) {
    auto vault = open(fast);
    ASSERT_EQ(vault->entries().size(), 1u);
    EXPECT_EQ(sizeOf(*vault, "docs", "readme.md"), 5);
    EXPECT_TRUE(vault->isAvailable());
    // The spy is attached after the first scan, so it counts only what the later polls store.
    QSignalSpy entriesChanged(vault.get(), &FolderVault::entriesChanged);
    // With a 60 ms poll, four scans mean at least three polls ran over an unchanged tree.
    ASSERT_TRUE(eventually([&] { return scans >= 4; })) << "the poll keeps scanning";
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(entriesChanged.count(), 0) << "an equal result stores nothing";
}

TEST_F(FolderVaultTest, EditByAnotherProgramCallsOnChangeWithTheNewTree) {
    auto vault = open(noPoll);
    // Grows the file from 5 to 12 bytes; noPoll means only the file event can find it.
    write(root / "docs/readme.md", "hello, world");
    ASSERT_TRUE(eventually([&] { return changes == 1; }));
    EXPECT_EQ(sizeOf(*vault, "docs", "readme.md"), 12);
}

TEST_F(FolderVaultTest, EventCallsOnChangeEvenWhenTheTreeIsUnchanged) {
    auto vault = open(noPoll);
    const fs::path file = root / "docs/readme.md";
    // Setting the modification time to its own value changes no content but still raises an event.
    fs::last_write_time(file, fs::last_write_time(file));
    ASSERT_TRUE(eventually([&] { return changes == 1; }));
    // Two scans and one change: the event-driven rescan reports a change even though the tree
    // equals the last one, unlike the unchanged polls in the first test.
    EXPECT_EQ(scans, 2);
}

TEST_F(FolderVaultTest, ChangedFoldersNameWhereTheListingChanged) {
    // Created before opening so the first tree already contains docs/deep.
    fs::create_directories(root / "docs/deep");
    auto vault = open(noPoll);
    // The first tree has no predecessor to compare with, so changedFolders is an empty optional
    // rather than an empty list.
    EXPECT_FALSE(vault->changedFolders()) << "the first tree: anything may have changed";
    const struct {
        std::function<void()> change;
        std::vector<fs::path> changed;
    } cases[] = {
        {[&] { write(root / "docs/deep/new.txt", "x"); }, {root / "docs/deep"}},
        {[&] { write(root / "docs/deep/new.txt", "longer"); }, {}},  // only a size: no listing changed
        {[&] { fs::create_directories(root / "extra"); write(root / "extra/a.txt", "a"); }, {root}},
        {[&] { fs::rename(root / "docs/readme.md", root / "readme.md"); }, {root, root / "docs"}},
    };
    for (const auto& [change, changed] : cases) {
        const int before = changes;
        change();
        // Waiting for the refresh to end as well as for the callback ensures changedFolders is
        // read from the finished scan.
        ASSERT_TRUE(eventually([&] { return changes > before && !vault->isRefreshing(); }));
        ASSERT_TRUE(vault->changedFolders());
        EXPECT_EQ(*vault->changedFolders(), changed);
    }
}

TEST_F(FolderVaultTest, PollAloneFindsChangesAndCallsOnChangeOnlyForThem) {
    auto vault = open(fast);
    // With the watcher stopped, the 60 ms poll is the only way the vault can notice the edit.
    vault->watcher()->stop();
    write(root / "docs/readme.md", "changed");
    ASSERT_TRUE(eventually([&] { return changes == 1; }));
    EXPECT_EQ(sizeOf(*vault, "docs", "readme.md"), 7);
    const int scansAfterChange = scans;
    // Three more polls over the changed but now stable tree must not call onChange again.
    ASSERT_TRUE(eventually([&] { return scans >= scansAfterChange + 3; }));
    EXPECT_EQ(changes, 1);
}

TEST_F(FolderVaultTest, DeletedFolderTurnsUnavailableAndComesBackByThePoll) {
    // Tagged before opening so the first scan reads the red label along with the files.
    FinderColorLabel(FinderColorLabel::red).toggle(root);
    auto vault = open(fast);
    EXPECT_EQ(vault->finderColors(), std::vector<FinderColorLabel>{FinderColorLabel::red});
    QSignalSpy availability(vault.get(), &FolderVault::isAvailableChanged);
    fs::remove_all(root);
    ASSERT_TRUE(eventually([&] { return !vault->isAvailable(); }));
    EXPECT_TRUE(vault->entries().empty());
    EXPECT_TRUE(vault->finderColors().empty());
    // At least one call is required; the count of calls for a whole-folder removal is not pinned
    // down.
    EXPECT_GE(changes, 1);
    // Exactly one availability transition for the loss, whatever the number of events.
    EXPECT_EQ(availability.count(), 1);

    // The watcher is stopped so the recovery below can only come from the poll.
    vault->watcher()->stop();
    fs::create_directories(root / "docs");
    write(root / "docs/readme.md", "back");
    // Waits for both the folder to return and the new 4-byte file, so an intermediate scan of an
    // empty docs does not end the wait.
    ASSERT_TRUE(eventually([&] { return vault->isAvailable() && sizeOf(*vault, "docs", "readme.md") == 4; }));
    EXPECT_EQ(availability.count(), 2);
}

TEST_F(FolderVaultTest, TagOnTheVaultFolderChangesItsColoursThroughEventsAndThePoll) {
    auto vault = open(noPoll);
    QSignalSpy colorsChanged(vault.get(), &FolderVault::finderColorsChanged);
    // Adds the orange label to the vault folder itself; noPoll means the file event must notice
    // it.
    FinderColorLabel(FinderColorLabel::orange).toggle(root);
    ASSERT_TRUE(eventually([&] { return changes == 1; }));
    EXPECT_EQ(vault->finderColors(), std::vector<FinderColorLabel>{FinderColorLabel::orange});
    EXPECT_EQ(colorsChanged.count(), 1);

    // The first vault is destroyed before the second opens so its callback and signals stop
    // touching the counters.
    vault.reset();
    // Reset because open waits for scans to reach exactly one.
    scans = changes = 0;
    auto polled = open(fast);
    polled->watcher()->stop();
    // Toggling again removes the label, and only the poll can see it with the watcher stopped.
    FinderColorLabel(FinderColorLabel::orange).toggle(root);
    ASSERT_TRUE(eventually([&] { return changes == 1; }));
    EXPECT_TRUE(polled->finderColors().empty());
}

TEST_F(FolderVaultTest, FolderReplacedByAFileIsUnavailable) {
    auto vault = open(fast);
    fs::remove_all(root);
    // A regular file now sits at the vault's path, which must count as unavailable just like a
    // missing folder.
    write(root, "not a folder");
    ASSERT_TRUE(eventually([&] { return !vault->isAvailable(); }));
    EXPECT_TRUE(vault->entries().empty());
}

// The debounce and the poll run on timers the test moves by hand; the event stream is real.
TEST_F(FolderVaultTest, BurstOfFiveEventsGivesOneScan) {
    ManualTimers timers;
    // A 140 ms debounce and an hourly poll, both driven by ManualTimers, so the only timers
    // pending are these two.
    auto vault = open(FolderVault::Timing{140ms, 1h, 180ms, &timers});
    for (int i = 0; i < 5; ++i) write(root / ("burst" + std::to_string(i) + ".txt"), "x");
    // Refreshing means an event has arrived and the debounce is armed; advancing earlier would
    // move nothing.
    ASSERT_TRUE(eventually([&] { return vault->isRefreshing(); }));
    // One millisecond short of the debounce, so no scan may run yet.
    timers.advance(139ms);
    EXPECT_EQ(timers.pending(), 2u) << "the debounce still waits, beside the poll";
    // Reaches 140 ms, firing the debounce once for all five files.
    timers.advance(1ms);
    ASSERT_TRUE(eventually([&] { return changes == 1 && !vault->isRefreshing(); }));
    EXPECT_EQ(scans, 2);
    // docs plus the five new files.
    EXPECT_EQ(vault->entries().size(), 6u);
    EXPECT_EQ(timers.pending(), 1u) << "only the poll is left";
}

TEST_F(FolderVaultTest, EveryBatchRestartsTheDebounce) {
    ManualTimers timers;
    // A 1500 ms debounce; each loop pass advances 1000 ms, so a debounce armed only once would
    // have fired in the second pass.
    auto vault = open(FolderVault::Timing{1500ms, 1h, 1ms, &timers});
    int batches = 0;
    // Counting deliveries lets each advance wait until that batch has reached the vault and
    // restarted the debounce.
    QObject::connect(vault->watcher(), &DirectoryWatcher::delivered, [&] { ++batches; });
    for (int i = 1; i <= 5; ++i) {
        write(root / ("file" + std::to_string(i) + ".txt"), "x");
        ASSERT_TRUE(eventually([&] { return batches == i; }));
        // Five of these outlast one debounce: only a restart with every batch keeps it waiting.
        timers.advance(1000ms);
        EXPECT_EQ(timers.pending(), 2u) << "batch " << i;
    }
    EXPECT_TRUE(vault->isRefreshing());
    // Five seconds of manual time have passed, yet the first scan is still the only one.
    EXPECT_EQ(scans, 1);
    // 1000 ms after the last restart plus these 500 ms reaches the 1500 ms debounce.
    timers.advance(500ms);
    ASSERT_TRUE(eventually([&] { return changes == 1; }));
    EXPECT_EQ(scans, 2);
}

TEST_F(FolderVaultTest, SiblingEventStartsNoRefresh) {
    auto vault = open(noPoll);
    // The parent folder is watched too (see the watch count below), so these events do arrive and
    // must be filtered out.
    write(parent / "vault.txt", "next door");
    fs::create_directory(parent / "vault2");
    EXPECT_TRUE(quietFor(300ms, 1, 0));
    EXPECT_FALSE(vault->isRefreshing());
}

TEST_F(FolderVaultTest, StopEndsAllRefreshes) {
    ManualTimers timers;
    auto vault = open(FolderVault::Timing{30ms, 60ms, 20ms, &timers});
    write(root / "docs/readme.md", "changed");
    // Stopped right after the write, so a file event may already be on its way.
    vault->stop();
    EXPECT_EQ(vault->watcher(), nullptr);
    EXPECT_FALSE(vault->isRefreshing());
    // No debounce or poll is left armed.
    EXPECT_EQ(timers.pending(), 0u);
    // Even an hour of manual time fires nothing, and processEvents delivers anything still queued.
    timers.advance(1h);
    QCoreApplication::processEvents();
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(changes, 0);
    // The tree still holds the pre-edit 5 bytes: no scan ran after stop.
    EXPECT_EQ(sizeOf(*vault, "docs", "readme.md"), 5);
}

TEST_F(FolderVaultTest, ExpansionNotifiesOnlyOnChange) {
    auto vault = open(noPoll);
    QSignalSpy expanded(vault.get(), &FolderVault::isExpandedChanged);
    vault->setExpanded(true);
    vault->setExpanded(false);
    // A repeated false must not emit; only the one real change is counted.
    vault->setExpanded(false);
    EXPECT_EQ(expanded.count(), 1);
    EXPECT_FALSE(vault->isExpanded());
}

std::size_t openDescriptors() {
    // Linux only; the iterator's own descriptor is counted the same way before and after, so it
    // cancels in the comparison.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST_F(FolderVaultTest, AddingAndRemovingAVaultHundredTimesLeaksNoDescriptor) {
    // Background scans left over from earlier tests are drained so the baseline is stable.
    QThreadPool::globalInstance()->waitForDone();
    const std::size_t before = openDescriptors();
    for (int i = 0; i < 100; ++i) {
        scans = 0;
        auto vault = open(fast);
        // The vault watches at least its root, its parent and docs.
        ASSERT_GE(vault->watcher()->watchCount(), 3u) << "root, parent and docs";
        vault->stop();
        // Removing right away, with a scan in flight, must also release everything.
        FolderVault(root, nullptr).stop();
    }
    QThreadPool::globalInstance()->waitForDone();
    // After draining the pool again, every descriptor opened across the hundred rounds must be
    // closed.
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace

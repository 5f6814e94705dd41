// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/vaults/FolderVault.h"

#include "app/BackgroundTask.h"
#include "app/TimerSource.h"
#include "app/platform/DirectoryWatcher.h"
#include "app/vaults/FinderNameOrder.h"

#include <QtConcurrent/QtConcurrent>

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace quorvel {

namespace {

void collectFolders(const std::vector<FolderEntry>& entries, std::vector<std::filesystem::path>& folders) {
    for (const FolderEntry& entry : entries) {
        if (!entry.children) continue;
        folders.push_back(entry.url);
        collectFolders(*entry.children, folders);
    }
}

// Whether two listings hold the same items in the same order, looking at each item itself
// (name, kind, colours) but not into sub-folders.
bool sameListing(const std::vector<FolderEntry>& a, const std::vector<FolderEntry>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const FolderEntry& x, const FolderEntry& y) {
        return x.url.native() == y.url.native() && x.isFolder() == y.isFolder() && x.finderColors == y.finderColors;
    });
}

// Appends `folder` when its listing changed, then the changed folders below it that both trees
// hold; a folder that is new has no old contents to compare and comes whole with its parent.
void collectChanges(const std::filesystem::path& folder, const std::vector<FolderEntry>& before,
                    const std::vector<FolderEntry>& after, std::vector<std::filesystem::path>& changed) {
    if (!sameListing(before, after)) changed.push_back(folder);
    std::unordered_map<std::string, const FolderEntry*> old;
    for (const FolderEntry& entry : before)
        if (entry.isFolder()) old.emplace(entry.url.native(), &entry);
    for (const FolderEntry& entry : after) {
        if (!entry.isFolder()) continue;
        const auto found = old.find(entry.url.native());
        if (found != old.end() && found->second->isFolder())
            collectChanges(entry.url, *found->second->children, *entry.children, changed);
    }
}

} // namespace

// Built off the main thread, together with the comparisons, so that an unchanged poll costs the
// main thread only a few flag checks.
struct FolderVault::ScanResult {
    std::uint64_t generation = 0;
    bool available = false;
    std::shared_ptr<const std::vector<FolderEntry>> entries;
    bool entriesEqual = false;
    // Availability, tree and colours all equal the vault's when the scan started.
    bool unchanged = false;
    std::vector<FinderColorLabel> colors;
    std::vector<std::filesystem::path> folders;
    std::optional<std::vector<std::filesystem::path>> changedFolders;
};

FolderVault::FolderVault(std::filesystem::path url, ChangeHandler onChange, QObject* parent)
    : FolderVault(std::move(url), std::move(onChange), Timing{}, parent) {}

FolderVault::FolderVault(std::filesystem::path url, ChangeHandler onChange, Timing timing, QObject* parent)
    : QObject(parent), url_(std::move(url)), onChange_(std::move(onChange)), timing_(timing),
      entries_(std::make_shared<const std::vector<FolderEntry>>()) {
    TimerSource& timers = timing_.timers ? *timing_.timers : TimerSource::qt();
    debounce_ = timers.timer(timing_.debounce, [this] { scan(); });
    poll_ = timers.timer(timing_.poll, [this] { poll(); });

    watcher_ = new DirectoryWatcher(url_, [this] { refresh(true, false); }, timing_.latency, this);
    refresh(false, true);
    poll_->start();
}

FolderVault::~FolderVault() { stop(); }

void FolderVault::setExpanded(bool expanded) {
    if (expanded == isExpanded_) return;
    isExpanded_ = expanded;
    emit isExpandedChanged();
}

void FolderVault::setAvailable(bool available) {
    if (available == isAvailable_) return;
    isAvailable_ = available;
    emit isAvailableChanged();
}

void FolderVault::setFinderColors(std::vector<FinderColorLabel> colors) {
    if (colors == finderColors_) return;
    finderColors_ = std::move(colors);
    emit finderColorsChanged();
}

void FolderVault::stop() {
    stopped_ = true;
    ++generation_;
    refreshing_ = false;
    debounce_->stop();
    poll_->stop();
    delete watcher_;
    watcher_ = nullptr;
}

void FolderVault::refresh(bool fromEvent, bool initial) {
    if (stopped_) return;
    ++generation_;
    debounce_->stop();
    refreshing_ = true;
    pendingFromEvent_ = fromEvent;
    pendingInitial_ = initial;
    if (fromEvent)
        debounce_->start();
    else
        scan();
}

void FolderVault::scan() {
    const std::uint64_t generation = generation_;
    runInBackground(
        this,
        // The locale is read here: QLocale's default may only be touched on the main thread.
        [generation, url = url_, locale = FinderNameOrder::userLocale(), current = entries_, wasAvailable = isAvailable_,
         oldColors = finderColors_]() {
            ScanResult result;
            result.generation = generation;
            std::error_code error;
            result.available = std::filesystem::is_directory(url, error);
            auto entries = std::make_shared<std::vector<FolderEntry>>();
            if (result.available) {
                *entries = FolderEntry::list(url, FolderEntry::itemBudget, locale);
                result.colors = FinderColorLabel::colors(url);
            }
            result.entriesEqual = *entries == *current;
            result.unchanged = result.entriesEqual && result.available == wasAvailable && result.colors == oldColors;
            // An unchanged tree is also freed here, never on the main thread.
            if (result.unchanged) return result;
            collectFolders(*entries, result.folders);
            // Unknown for the first tree and across availability: then anything may have changed.
            if (!current->empty() && result.available == wasAvailable)
                collectChanges(url, *current, *entries, result.changedFolders.emplace());
            result.entries = std::move(entries);
            return result;
        },
        [this](ScanResult result) { finish(std::move(result)); });
}

void FolderVault::finish(ScanResult result) {
    if (result.generation != generation_ || !refreshing_) return;
    const bool fromEvent = pendingFromEvent_;
    const bool initial = pendingInitial_;
    bool notify = fromEvent;
    if (!result.unchanged) {
        setAvailable(result.available);
        if (!result.entriesEqual) {
            // The old tree is let go off the main thread: freeing a large one takes a while.
            auto old = std::exchange(entries_, std::move(result.entries));
            changedFolders_ = std::move(result.changedFolders);
            emit entriesChanged();
            (void)QtConcurrent::run([old = std::move(old)]() mutable { old.reset(); });
        }
        setFinderColors(std::move(result.colors));
        if (watcher_) watcher_->watchFolders(result.folders);
        notify = true;
    }
    refreshing_ = false;
    emit scanned();
    if (!initial && notify && onChange_) onChange_(url_);
}

void FolderVault::poll() {
    if (stopped_) return;
    if (!refreshing_) refresh(false, false);
    poll_->start();
}

} // namespace quorvel

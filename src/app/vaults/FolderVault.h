// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One sidebar folder: its scanned tree, whether it is reachable, its colour tags and its expansion
// state, kept current through the folder's event stream and a slow poll. Main thread only.

#include "app/vaults/FolderEntry.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class DirectoryWatcher;
class SingleShotTimer;
class TimerSource;

class FolderVault : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY isAvailableChanged)
    Q_PROPERTY(bool isExpanded READ isExpanded WRITE setExpanded NOTIFY isExpandedChanged)
public:
    using ChangeHandler = std::function<void(const std::filesystem::path&)>;

    struct Timing {
        // Wait after an event batch; every new batch restarts it.
        std::chrono::milliseconds debounce{140};
        // Between the end of one poll pass and the next.
        std::chrono::milliseconds poll{2000};
        // The event stream's batching.
        std::chrono::milliseconds latency{180};
        // What the debounce and the poll wait on; none: Qt's timers.
        TimerSource* timers = nullptr;
    };

    // Starts watching, polling and the first scan at once. `onChange` is told, with `url`, after
    // each refresh that may matter to open documents: every event-driven one, and polled ones
    // that found a change; never the first scan.
    FolderVault(std::filesystem::path url, ChangeHandler onChange, QObject* parent = nullptr);
    FolderVault(std::filesystem::path url, ChangeHandler onChange, Timing timing, QObject* parent = nullptr);
    ~FolderVault() override;

    const std::filesystem::path& url() const { return url_; }
    const std::vector<FolderEntry>& entries() const { return *entries_; }
    bool isAvailable() const { return isAvailable_; }
    // The vault folder's own colour tags.
    const std::vector<FinderColorLabel>& finderColors() const { return finderColors_; }
    bool isExpanded() const { return isExpanded_; }
    void setExpanded(bool expanded);

    // The folders (the vault's own folder included) whose listing changed in the last tree change
    // (an item added, removed or recoloured), parents before their sub-folders; found off the
    // main thread, so that a view can update only those. None when unknown (the first tree, or
    // availability changed): then anything may have changed.
    const std::optional<std::vector<std::filesystem::path>>& changedFolders() const { return changedFolders_; }

    // Whether a refresh is waiting for its debounce or scanning.
    bool isRefreshing() const { return refreshing_; }
    // The event stream, or none once stopped; it is silent when inotify could not be set up.
    DirectoryWatcher* watcher() const { return watcher_; }

    // Cancels the pending refresh and the poll and drops the watcher. Nothing changes afterwards.
    void stop();

signals:
    void entriesChanged();
    void isAvailableChanged();
    void finderColorsChanged();
    void isExpandedChanged();
    // A scan's result reached the main thread and was current (stored or found equal).
    void scanned();

private:
    struct ScanResult;

    void refresh(bool fromEvent, bool initial);
    void scan();
    void finish(ScanResult result);
    void poll();
    void setAvailable(bool available);
    void setFinderColors(std::vector<FinderColorLabel> colors);

    const std::filesystem::path url_;
    const ChangeHandler onChange_;
    const Timing timing_;
    std::shared_ptr<const std::vector<FolderEntry>> entries_;
    std::optional<std::vector<std::filesystem::path>> changedFolders_;
    bool isAvailable_ = true;
    std::vector<FinderColorLabel> finderColors_;
    bool isExpanded_ = true;
    DirectoryWatcher* watcher_ = nullptr;
    std::unique_ptr<SingleShotTimer> debounce_;
    std::unique_ptr<SingleShotTimer> poll_;
    // Moves on with every refresh and with stop(); a result of an older one is dropped.
    std::uint64_t generation_ = 0;
    bool refreshing_ = false;
    bool pendingFromEvent_ = false;
    bool pendingInitial_ = false;
    bool stopped_ = false;
};

} // namespace quorvel

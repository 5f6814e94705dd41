// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file-system event stream of one vault folder: inotify watches on the folder, its listed
// sub-folders and its parent (so that the folder's own rename or removal is seen), read on the
// main thread and handed on in batches.

#include "core/FileDescriptor.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

namespace quorvel {

class DirectoryWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultLatency{180};

    // Starts watching `root` and its parent. `action` runs on this object's thread at most once per
    // `latency`, for batches holding an event at `root` or below it. When inotify cannot be set up
    // (limits reached), the watcher stays silent and `isRunning` is false.
    DirectoryWatcher(const std::filesystem::path& root, std::function<void()> action,
                     std::chrono::milliseconds latency = defaultLatency, QObject* parent = nullptr);
    ~DirectoryWatcher() override;

    const std::string& root() const { return root_; }
    bool isRunning() const { return fd_.valid(); }

    // Makes the watched sub-folders exactly `folders` (paths at or below `root`); the root and its
    // parent are always watched while they exist. Folders that cannot be watched are skipped.
    void watchFolders(const std::vector<std::filesystem::path>& folders);

    // How many folders are being watched, the parent included.
    std::size_t watchCount() const { return pathByWatch_.size(); }

    // Releases every watch and the descriptor; nothing is delivered afterwards.
    void stop();

signals:
    // After `action` ran for a batch.
    void delivered();

private:
    void readEvents();
    void deliver();
    void addWatch(const std::string& path);
    void removeWatch(int watch);
    bool concernsRoot(const std::string& path) const;

    std::string root_;
    std::string parent_;
    std::function<void()> action_;
    FileDescriptor fd_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer batch_;
    std::unordered_map<int, std::string> pathByWatch_;
    std::unordered_map<std::string, int> watchByPath_;
};

} // namespace quorvel

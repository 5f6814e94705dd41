// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/DirectoryWatcher.h"

#include <QPointer>
#include <QSocketNotifier>

#include <sys/inotify.h>

#include <array>
#include <cerrno>
#include <unordered_set>

namespace quorvel {

namespace {

// Self events of the root and name events of every watched folder. Siblings in the parent folder
// report too; their paths are filtered out when read.
constexpr std::uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Bounds the work of one wake-up during an event storm; the rest waits for the next turn of the
// event loop, so the main thread keeps drawing.
constexpr int readsPerWakeUp = 16;

std::string normalized(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    std::string text = (error ? path : absolute).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

} // namespace

DirectoryWatcher::DirectoryWatcher(const std::filesystem::path& root, std::function<void()> action,
                                   std::chrono::milliseconds latency, QObject* parent)
    : QObject(parent), root_(normalized(root)), action_(std::move(action)) {
    parent_ = std::filesystem::path(root_).parent_path().string();
    if (parent_.empty()) parent_ = root_;
    batch_.setSingleShot(true);
    batch_.setInterval(latency);
    connect(&batch_, &QTimer::timeout, this, &DirectoryWatcher::deliver);

    fd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd_.valid()) return;
    notifier_ = new QSocketNotifier(fd_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &DirectoryWatcher::readEvents);
    watchFolders({});
}

DirectoryWatcher::~DirectoryWatcher() { stop(); }

void DirectoryWatcher::stop() {
    batch_.stop();
    if (notifier_) {
        notifier_->setEnabled(false);
        delete notifier_;
        notifier_ = nullptr;
    }
    // Closing the descriptor releases every watch on it.
    fd_.reset();
    pathByWatch_.clear();
    watchByPath_.clear();
}

bool DirectoryWatcher::concernsRoot(const std::string& path) const {
    if (path.size() == root_.size()) return path == root_;
    if (root_ == "/") return path.front() == '/';
    return path.size() > root_.size() && path[root_.size()] == '/' && path.compare(0, root_.size(), root_) == 0;
}

void DirectoryWatcher::addWatch(const std::string& path) {
    if (!fd_.valid() || watchByPath_.count(path)) return;
    const int watch = ::inotify_add_watch(fd_.get(), path.c_str(), watchMask);
    // Missing folders and a reached watch limit alike leave this folder to the poll.
    if (watch < 0) return;
    // The same folder under an older path (renamed since): the watch now belongs to this one.
    if (auto old = pathByWatch_.find(watch); old != pathByWatch_.end()) watchByPath_.erase(old->second);
    pathByWatch_[watch] = path;
    watchByPath_[path] = watch;
}

void DirectoryWatcher::removeWatch(int watch) {
    ::inotify_rm_watch(fd_.get(), watch);
    if (auto found = pathByWatch_.find(watch); found != pathByWatch_.end()) {
        watchByPath_.erase(found->second);
        pathByWatch_.erase(found);
    }
}

void DirectoryWatcher::watchFolders(const std::vector<std::filesystem::path>& folders) {
    if (!fd_.valid()) return;
    std::unordered_set<std::string> wanted{root_, parent_};
    for (const auto& folder : folders) {
        std::string path = normalized(folder);
        if (concernsRoot(path)) wanted.insert(std::move(path));
    }
    std::vector<int> unwanted;
    for (const auto& [path, watch] : watchByPath_)
        if (!wanted.count(path)) unwanted.push_back(watch);
    for (int watch : unwanted) removeWatch(watch);
    // Root and parent first, so that they keep their own paths if they are one folder.
    addWatch(parent_);
    addWatch(root_);
    for (const auto& path : wanted) addWatch(path);
}

void DirectoryWatcher::readEvents() {
    alignas(inotify_event) std::array<char, 64 * 1024> buffer;
    bool concerns = false;
    for (int reads = 0; fd_.valid() && reads < readsPerWakeUp; ++reads) {
        const ssize_t length = readRetrying(fd_.get(), buffer.data(), buffer.size());
        if (length <= 0) break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                concerns = true;
                continue;
            }
            const auto folder = pathByWatch_.find(event->wd);
            if (folder == pathByWatch_.end()) continue;
            if (event->mask & IN_IGNORED) {
                watchByPath_.erase(folder->second);
                pathByWatch_.erase(folder);
                continue;
            }
            const std::string name = event->len ? std::string(event->name) : std::string();
            const std::string path = name.empty() ? folder->second : folder->second + "/" + name;
            const bool concernsThis = concernsRoot(path);
            // A moved folder's watch follows it elsewhere; whatever now sits at its path is
            // watched afresh by the next watchFolders.
            if (event->mask & IN_MOVE_SELF) removeWatch(event->wd);
            if (!concernsThis) continue;
            concerns = true;
            // A new folder is watched at once, before the rescan that lists it, so that what is
            // created inside it meanwhile is not missed. The next watchFolders settles the set.
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && name.front() != '.')
                addWatch(path);
        }
    }
    if (concerns && !batch_.isActive()) batch_.start();
}

void DirectoryWatcher::deliver() {
    QPointer<DirectoryWatcher> self(this);
    if (action_) action_();
    if (self) emit delivered();
}

} // namespace quorvel

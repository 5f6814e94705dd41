// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/HeldFolder.h"

#include "app/platform/VaultDirectory.h"
#include "core/FileDescriptor.h"
#include "core/FileSystemError.h"
#include "core/TextFileAccess.h"

#include <cerrno>
#include <chrono>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Long enough for another program's own read-modify-write; short enough that a lock held forever
// does not freeze the window that asked.
constexpr std::chrono::milliseconds lockWait{2000};
// A tree deeper than this is not one of our staging folders.
constexpr int maxTreeDepth = 16;

// Waits a bounded time for an exclusive lock. Filesystems without flock only lose the
// serialisation against other writers.
bool lockExclusively(int fd) {
    // Zero from lockUntil means the lock is held; an error for which lockingUnsupported holds
    // counts as success too, while a timeout or any other error refuses.
    const int err = lockUntil(fd, LOCK_EX, std::chrono::steady_clock::now() + lockWait);
    return err == 0 || lockingUnsupported(err);
}

// Unlinks as a file first; EISDIR or EPERM, which unlinkat gives for a folder, leads to emptying
// and removing it, and any other failure, such as ENOENT, ends here. Errors are swallowed, so a
// partial removal leaves the rest in place.
void removeTreeAt(int folder, const char* name, int depth) noexcept {
    if (::unlinkat(folder, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
    // At the depth limit the contents are not listed, so the final AT_REMOVEDIR succeeds only if
    // that folder is already empty.
    if (depth < maxTreeDepth) {
        const FileDescriptor fd(openRetrying(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.valid())
            if (const std::optional<std::vector<std::string>> entries = namesIn(fd.get()))
                for (const std::string& entry : *entries) removeTreeAt(fd.get(), entry.c_str(), depth + 1);
    }
    ::unlinkat(folder, name, AT_REMOVEDIR);
}

HeldFolder::Kind kindFrom(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return HeldFolder::Kind::symbolicLink;
    if (S_ISDIR(st.st_mode)) return HeldFolder::Kind::directory;
    if (S_ISREG(st.st_mode)) return HeldFolder::Kind::regularFile;
    return HeldFolder::Kind::other;
}

} // namespace

// An empty path opens "." (the working directory); failure is reported through fail with errno and
// the given path.
HeldFolder HeldFolder::open(const fs::path& path) {
    // A folder one may write but not list still takes new entries; it only cannot be synced.
    OpenFolder opened = openFolderAt(AT_FDCWD, path.empty() ? "." : path.c_str());
    if (!opened.fd.valid()) fail(errno, path);
    return HeldFolder(std::move(opened.fd), path, opened.listable);
}

HeldFolder HeldFolder::openCreating(const fs::path& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) fail(error.value(), path);
    return open(path);
}

HeldFolder HeldFolder::folder(const std::string& name) const {
    const fs::path userPath = path_ / name;
    // O_NOFOLLOW refuses a link named `name` instead of entering its target; errors name the
    // joined path.
    OpenFolder opened = openFolderAt(fd_.get(), name.c_str(), O_NOFOLLOW);
    if (!opened.fd.valid()) fail(errno, userPath);
    return HeldFolder(std::move(opened.fd), userPath, opened.listable);
}

HeldFolder::Kind HeldFolder::kindOf(const std::string& name) const noexcept {
    struct stat st {};
    if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return kindFrom(st);
    // Only ENOENT means absent; EACCES or any other failure gives unknown, so an unreadable entry
    // is never taken for a free name.
    return errno == ENOENT ? Kind::absent : Kind::unknown;
}

std::vector<std::string> HeldFolder::names() const {
    std::optional<std::vector<std::string>> names = namesIn(fd_.get());
    if (!names) fail(errno, path_);
    return std::move(*names);
}

std::optional<Bytes> HeldFolder::readRegular(const std::string& name, std::size_t limit) const {
    return TextFileAccess::readAt(fd_.get(), name, path_ / name, limit);
}

std::optional<Bytes> HeldFolder::readRegularFile(const fs::path& path, std::size_t limit) {
    return TextFileAccess::read(path, TextFileAccess::Links::follow, limit);
}

void HeldFolder::createFile(const std::string& name, BytesView data, unsigned permissions) const {
    const fs::path userPath = path_ / name;
    // O_EXCL makes an existing entry an error, so nothing is overwritten.
    FileDescriptor fd(openRetrying(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   static_cast<mode_t>(permissions)));
    if (!fd.valid()) fail(errno, userPath);
    int err = writeAll(fd.get(), data);
    if (!err && ::fsync(fd.get()) != 0) err = errno;
    // The descriptor closes before the partial file is removed; the first write or fsync error is
    // the one reported.
    fd.reset();
    if (err) {
        remove(name);
        fail(err, userPath);
    }
}

void HeldFolder::createFolder(const std::string& name) const {
    if (::mkdirat(fd_.get(), name.c_str(), 0777) != 0) fail(errno, path_ / name);
}

void HeldFolder::remove(const std::string& name) const noexcept { ::unlinkat(fd_.get(), name.c_str(), 0); }

void HeldFolder::removeTree(const std::string& name) const noexcept { removeTreeAt(fd_.get(), name.c_str(), 0); }

// Compare and replace: `to` is opened without following links (O_NONBLOCK so a FIFO does not
// hang), locked, checked to still be the file at that name and to hold `expected`, and only then
// does `from` replace it. A missing target or a lock timeout gives changed; a link or non-regular
// file gives unsafe.
HeldFolder::Commit HeldFolder::replaceIfUnchanged(const std::string& from, const std::string& to,
                                                  BytesView expected) const {
    const fs::path userPath = path_ / to;
    FileDescriptor target(
        openRetrying(fd_.get(), to.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!target.valid()) {
        if (errno == ENOENT) return Commit::changed;
        if (errno == ELOOP) return Commit::unsafe;
        fail(errno, userPath);
    }
    struct stat locked {};
    if (::fstat(target.get(), &locked) != 0) fail(errno, userPath);
    if (!S_ISREG(locked.st_mode)) return Commit::unsafe;
    if (!lockExclusively(target.get())) return Commit::changed;
    // Another writer may have replaced the file while this one waited for the lock.
    struct stat current {};
    if (::fstatat(fd_.get(), to.c_str(), &current, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Commit::changed;
        fail(errno, userPath);
    }
    if (!sameFile(current, locked)) return Commit::changed;
    // A positive answer is an error number, a negative one a difference, zero a match.
    const int compared = compareContents(target.get(), expected);
    if (compared > 0) fail(compared, userPath);
    if (compared < 0) return Commit::changed;
    if (::renameat(fd_.get(), from.c_str(), fd_.get(), to.c_str()) != 0) fail(errno, userPath);
    // Syncs the folder so the rename outlasts a crash.
    sync();
    return Commit::done;
}

bool HeldFolder::moveIfAbsent(const std::string& from, const std::string& to) const {
    const fs::path userPath = path_ / to;
    // renameNoReplace reports an existing `to` as EEXIST without touching it.
    const int err = renameNoReplace(fd_.get(), from.c_str(), fd_.get(), to.c_str());
    if (err == 0) {
        sync();
        return true;
    }
    if (err == EEXIST) return false;
    if (err != EPERM && err != EOPNOTSUPP && err != EMLINK) fail(err, userPath);
    // Folders cannot be linked: look, then rename (which never replaces a non-empty folder).
    if (kindOf(to) != Kind::absent) return false;
    if (::renameat(fd_.get(), from.c_str(), fd_.get(), to.c_str()) != 0) fail(errno, userPath);
    sync();
    return true;
}

void HeldFolder::trash(const std::string& name) const {
    const fs::path userPath = path_ / name;
    // The Trash records where the item was, so the folder is named by its real path, and the
    // folder opened by that path must be the one held.
    std::string real(4096, '\0');
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    const ssize_t length = ::readlink(self.c_str(), real.data(), real.size());
    // readlink does not terminate the text; a result filling all 4096 bytes may be cut short, so
    // it fails as if the folder had vanished.
    if (length <= 0 || static_cast<std::size_t>(length) >= real.size()) fail(ENOENT, userPath);
    real.resize(static_cast<std::size_t>(length));
    const std::optional<VaultDirectory> folder = VaultDirectory::openRoot(real);
    struct stat held {}, opened {};
    // Opening the real path again and comparing both statuses catches a folder moved or replaced
    // since it was opened.
    if (!folder || ::fstat(fd_.get(), &held) != 0 || ::fstat(folder->descriptor(), &opened) != 0 ||
        !sameFile(held, opened))
        fail(ENOENT, userPath);
    folder->trash(name, fs::path(real) / name);
}

void HeldFolder::sync() const {
    // Fsync errors are ignored; with canSync_ false the call is skipped entirely.
    if (canSync_) ::fsync(fd_.get());
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/HeldFolder.h"

#include "app/platform/VaultDirectory.h"
#include "core/FileDescriptor.h"
#include "core/FileSystemError.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Long enough for another program's own read-modify-write; short enough that a lock held forever
// does not freeze the window that asked.
constexpr std::chrono::milliseconds lockWait{2000};
// A tree deeper than this is not one of our staging folders.
constexpr int maxTreeDepth = 16;

bool sameItem(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Kinds that cannot be read as a file are refused before any byte is read.
int notRegularError(const struct stat& st) { return S_ISDIR(st.st_mode) ? EISDIR : EOPNOTSUPP; }

// At most `limit` bytes of the open file; none when it holds more. Returns the errno through
// `err` on a failed read.
std::optional<Bytes> readBounded(int fd, std::size_t limit, int& err) {
    err = 0;
    Bytes bytes;
    std::size_t length = 0;
    for (;;) {
        if (length == bytes.size()) bytes.resize(std::min(limit + 1, std::max<std::size_t>(bytes.size() * 2, 4096)));
        if (length == bytes.size()) break;
        const ssize_t n = ::read(fd, bytes.data() + length, bytes.size() - length);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return std::nullopt;
        }
        if (n == 0) break;
        length += static_cast<std::size_t>(n);
    }
    if (length > limit) return std::nullopt;
    bytes.resize(length);
    return bytes;
}

std::optional<Bytes> readOpened(FileDescriptor fd, std::size_t limit, const fs::path& userPath) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail(errno, userPath);
    if (!S_ISREG(st.st_mode)) fail(notRegularError(st), userPath);
    if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > limit) return std::nullopt;
    int err = 0;
    std::optional<Bytes> bytes = readBounded(fd.get(), limit, err);
    if (err) fail(err, userPath);
    return bytes;
}

int writeAll(int fd, BytesView data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Waits a bounded time for an exclusive lock. Filesystems without flock only lose the
// serialisation against other writers.
bool lockExclusively(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void removeTreeAt(int folder, const char* name, int depth) noexcept {
    if (::unlinkat(folder, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
    if (depth < maxTreeDepth) {
        const int fd = openRetrying(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            if (DIR* dir = ::fdopendir(fd)) {
                std::vector<std::string> entries;
                while (const dirent* entry = ::readdir(dir)) {
                    const std::string entryName = entry->d_name;
                    if (entryName != "." && entryName != "..") entries.push_back(entryName);
                }
                for (const std::string& entry : entries) removeTreeAt(::dirfd(dir), entry.c_str(), depth + 1);
                ::closedir(dir);
            } else {
                ::close(fd);
            }
        }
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

HeldFolder HeldFolder::open(const fs::path& path) {
    const char* name = path.empty() ? "." : path.c_str();
    FileDescriptor fd(openRetrying(AT_FDCWD, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) return HeldFolder(std::move(fd), path, true);
    // A folder one may write but not list still takes new entries; it only cannot be synced.
    if (errno == EACCES) {
        fd.reset(openRetrying(AT_FDCWD, name, O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (fd.valid()) return HeldFolder(std::move(fd), path, false);
    }
    fail(errno, path);
}

HeldFolder HeldFolder::openCreating(const fs::path& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) fail(error.value(), path);
    return open(path);
}

HeldFolder HeldFolder::folder(const std::string& name) const {
    const fs::path userPath = path_ / name;
    FileDescriptor fd(openRetrying(fd_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.valid()) return HeldFolder(std::move(fd), userPath, true);
    if (errno == EACCES) {
        fd.reset(openRetrying(fd_.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.valid()) return HeldFolder(std::move(fd), userPath, false);
    }
    fail(errno, userPath);
}

HeldFolder::Kind HeldFolder::kindOf(const std::string& name) const noexcept {
    struct stat st {};
    if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return kindFrom(st);
    return errno == ENOENT ? Kind::absent : Kind::unknown;
}

std::vector<std::string> HeldFolder::names() const {
    const int fd = openRetrying(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(errno, path_);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        fail(err, path_);
    }
    std::vector<std::string> result;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") result.push_back(name);
    }
    ::closedir(dir);
    return result;
}

std::optional<Bytes> HeldFolder::readRegular(const std::string& name, std::size_t limit) const {
    const fs::path userPath = path_ / name;
    FileDescriptor fd(
        openRetrying(fd_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) fail(errno, userPath);
    return readOpened(std::move(fd), limit, userPath);
}

std::optional<Bytes> HeldFolder::readRegularFile(const fs::path& path, std::size_t limit) {
    FileDescriptor fd(openRetrying(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) fail(errno, path);
    return readOpened(std::move(fd), limit, path);
}

void HeldFolder::createFile(const std::string& name, BytesView data, unsigned permissions) const {
    const fs::path userPath = path_ / name;
    FileDescriptor fd(openRetrying(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   static_cast<mode_t>(permissions)));
    if (!fd.valid()) fail(errno, userPath);
    int err = writeAll(fd.get(), data);
    if (!err && ::fsync(fd.get()) != 0) err = errno;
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
    if (!sameItem(current, locked)) return Commit::changed;
    int err = 0;
    const std::optional<Bytes> now = readBounded(target.get(), expected.size(), err);
    if (err) fail(err, userPath);
    if (!now || *now != expected) return Commit::changed;
    if (::renameat(fd_.get(), from.c_str(), fd_.get(), to.c_str()) != 0) fail(errno, userPath);
    sync();
    return Commit::done;
}

bool HeldFolder::moveIfAbsent(const std::string& from, const std::string& to) const {
    const fs::path userPath = path_ / to;
    if (::syscall(SYS_renameat2, fd_.get(), from.c_str(), fd_.get(), to.c_str(), RENAME_NOREPLACE) == 0) {
        sync();
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) fail(errno, userPath);
    // A filesystem without the flag: a hard link fails as surely when the name is taken.
    if (::linkat(fd_.get(), from.c_str(), fd_.get(), to.c_str(), 0) == 0) {
        ::unlinkat(fd_.get(), from.c_str(), 0);
        sync();
        return true;
    }
    if (errno == EEXIST) return false;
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
    if (length <= 0 || static_cast<std::size_t>(length) >= real.size()) fail(ENOENT, userPath);
    real.resize(static_cast<std::size_t>(length));
    const std::optional<VaultDirectory> folder = VaultDirectory::openRoot(real);
    struct stat held {}, opened {};
    if (!folder || ::fstat(fd_.get(), &held) != 0 || ::fstat(folder->descriptor(), &opened) != 0 ||
        !sameItem(held, opened))
        fail(ENOENT, userPath);
    folder->trash(name, fs::path(real) / name);
}

void HeldFolder::sync() const {
    if (canSync_) ::fsync(fd_.get());
}

} // namespace quorvel

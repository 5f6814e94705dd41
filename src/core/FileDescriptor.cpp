// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FileDescriptor.h"

#include "core/FileSystemError.h"

#include <algorithm>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
// The renameat2 flag, defined here when the system headers lack it.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace quorvel {

namespace {

// How often a lookup starts over when renames elsewhere keep racing it. Only a pathological race
// gets near this; it keeps such a race from spinning forever.
constexpr int maxLookups = 100;

} // namespace

// The old descriptor is closed only when it differs from the new one, so reset(get()) keeps it
// open; errno is saved around the close.
void FileDescriptor::reset(int fd) noexcept {
    if (fd_ >= 0 && fd_ != fd) {
        // What failed before the close is what the caller reports.
        const int err = errno;
        ::close(fd_);
        errno = err;
    }
    fd_ = fd;
}

// On Linux the descriptor is gone even when close reports EINTR, so that counts as closed;
// otherwise errno is returned, and 0 on success.
int FileDescriptor::close() noexcept {
    if (fd_ < 0) return 0;
    return ::close(release()) == 0 || errno == EINTR ? 0 : errno;
}

int openRetrying(int folder, const char* name, int flags, unsigned mode) {
    int fd;
    do
        fd = ::openat(folder, name, flags, mode_t(mode));
    while (fd < 0 && errno == EINTR);
    return fd;
}

// openat2 with resolve flags; EINTR or EAGAIN starts the lookup over, at most maxLookups + 1
// attempts in all.
int openResolving(int folder, const char* name, int flags, std::uint64_t resolve) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = resolve;
    for (int attempt = 0;; ++attempt) {
        const long fd = ::syscall(SYS_openat2, folder, name, &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        // EAGAIN: a rename elsewhere on the system raced the lookup; it is safe to try again.
        if ((errno != EINTR && errno != EAGAIN) || attempt == maxLookups) break;
    }
    // EPERM is reported as ENOSYS, so callers take it as the call being unavailable.
    if (errno == EPERM) errno = ENOSYS;
    return -1;
#else
    (void)folder, (void)name, (void)flags, (void)resolve;
    errno = ENOSYS;
    return -1;
#endif
}

// A folder without read permission is reopened with O_PATH: it can still serve as a base for *at
// lookups but cannot be listed, which the false flag marks.
OpenFolder openFolderAt(int folder, const char* name, int flags) {
    FileDescriptor fd(openRetrying(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags));
    if (fd.valid()) return {std::move(fd), true};
    if (errno == EACCES) fd.reset(openRetrying(folder, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags));
    return {std::move(fd), false};
}

// Never returns: always throws FileSystemError with the error and the path.
void fail(int err, const std::filesystem::path& path) { throw FileSystemError(err, path.string()); }

ssize_t readRetrying(int fd, char* into, std::size_t room) {
    ssize_t n;
    do
        n = ::read(fd, into, room);
    while (n < 0 && errno == EINTR);
    return n;
}

// pread leaves the descriptor's own file offset untouched, so the caller tracks the position.
ssize_t readRetrying(int fd, char* into, std::size_t room, std::uint64_t offset) {
    ssize_t n;
    do
        n = ::pread(fd, into, room, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    return n;
}

// Returns 0 once everything is written, errno on failure; a write that makes no progress becomes
// EIO so the loop cannot spin forever.
int writeAll(int fd, BytesView data) {
    // Stay below the kernel's per-call cap so every call makes progress.
    constexpr std::size_t chunk = std::size_t{1} << 30;
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), std::min(data.size(), chunk));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Reads 64 KiB blocks from offset 0 whatever the descriptor's position; stops with 0 at end of
// file or when `each` returns false, and returns errno on a read error.
int readBlocks(int fd, const std::function<bool(BytesView block)>& each) {
    std::vector<char> buffer(std::size_t{1} << 16);
    for (std::uint64_t offset = 0;;) {
        const ssize_t n = readRetrying(fd, buffer.data(), buffer.size(), offset);
        if (n < 0) return errno;
        if (n == 0 || !each(BytesView(buffer.data(), static_cast<std::size_t>(n)))) return 0;
        offset += static_cast<std::uint64_t>(n);
    }
}

// 0 when the file equals `expected`, -1 when it differs, errno on a read error. Reading stops at
// the first differing block, so offset never passes expected.size(); e.g. "abcd" against "abc"
// gives a 4-byte block against 3 remaining, hence -1.
int compareContents(int fd, BytesView expected) {
    std::size_t offset = 0;
    bool same = true;
    const int error = readBlocks(fd, [&](BytesView block) {
        same = block.size() <= expected.size() - offset && block == expected.substr(offset, block.size());
        offset += block.size();
        return same;
    });
    if (error != 0) return error;
    return same && offset == expected.size() ? 0 : -1;
}

// When the kernel (ENOSYS) or the filesystem (EINVAL) lacks renameat2, a hard link stands in:
// linkat fails with EEXIST if newName exists, then the old name is removed.
int renameNoReplace(int from, const char* name, int to, const char* newName) {
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, from, name, to, newName, RENAME_NOREPLACE) == 0) return 0;
#else
    errno = ENOSYS;
#endif
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::linkat(from, name, to, newName, 0) != 0) return errno;
    ::unlinkat(from, name, 0);
    return 0;
}

// Polls a non-blocking flock, sleeping 1, 2, 4, 8, then 16 ms at most and never past the deadline;
// returns 0, EWOULDBLOCK once the deadline passes, or any other errno.
int lockUntil(int fd, int operation, std::chrono::steady_clock::time_point deadline) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return errno;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return EWOULDBLOCK;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(16));
    }
}

// Errors that mean the filesystem or descriptor cannot be locked at all, as opposed to a lock held
// elsewhere.
bool lockingUnsupported(int err) {
    return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL || err == EBADF;
}

// Opens "." through `folder` to get a separate descriptor for the stream, so closedir leaves the
// caller's `folder` open.
std::optional<std::vector<std::string>> namesIn(int folder) {
    FileDescriptor listed(openRetrying(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listed.valid()) return std::nullopt;
    DIR* stream = ::fdopendir(listed.get());
    if (!stream) return std::nullopt;
    listed.release(); // the stream closes it
    std::vector<std::string> names;
    // readdir returns null both at the end and on error; errno is cleared before each call so the
    // two can be told apart.
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    const int err = errno;
    ::closedir(stream);
    if (err == 0) return names;
    errno = err;
    return std::nullopt;
}

} // namespace quorvel

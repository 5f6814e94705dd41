// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An open file descriptor that closes itself; moved, never copied. The text core's file access
// and the platform layer both hold their descriptors in it, and the system calls they share
// (retried when a signal interrupts them, with their fallbacks) are here once.

#include "core/Bytes.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace quorvel {

class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // Closes the one held, leaving errno as it was.
    void reset(int fd = -1) noexcept;
    // Hands the descriptor over to the caller, who closes it.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes it now: 0, or the errno of a close that reported a failed write (network file
    // systems may tell only here). An interrupted close has still closed it.
    int close() noexcept;

private:
    int fd_ = -1;
};

// openat(2) that starts over when a signal interrupts it; -1 with errno on failure.
int openRetrying(int folder, const char* name, int flags, unsigned mode = 0);
// openat2(2) with `resolve` (RESOLVE_… flags), started over when a signal or a rename elsewhere
// interrupts the lookup. -1 with errno; ENOSYS where the kernel, or a sandbox filter that answers
// EPERM, does not offer it.
int openResolving(int folder, const char* name, int flags, std::uint64_t resolve);

// The folder `name` in `folder` (with `flags` such as O_NOFOLLOW), opened to be listed and
// synced; one the caller may pass through but not list (EACCES) is opened only to reach the
// names in it (O_PATH), and `listable` says so. Invalid, with errno, when it cannot be opened.
struct OpenFolder {
    FileDescriptor fd;
    bool listable = false;
};
OpenFolder openFolderAt(int folder, const char* name, int flags = 0);

// Throws the FileSystemError ("PATH: strerror") of a failed call on `path`.
[[noreturn]] void fail(int err, const std::filesystem::path& path);

// read(2) that starts over when a signal interrupts it: the count read, 0 at the end, -1 with errno.
ssize_t readRetrying(int fd, char* into, std::size_t room);
// The same from `offset` in the file, leaving the descriptor's own position as it is.
ssize_t readRetrying(int fd, char* into, std::size_t room, std::uint64_t offset);
// Writes all of `data`: 0, or the errno of the write that failed.
int writeAll(int fd, BytesView data);
// Reads the whole file behind `fd` from its start, block by block, leaving the descriptor's own
// position as it is; `each` returns false to stop early. 0, or the errno of a failed read.
int readBlocks(int fd, const std::function<bool(BytesView block)>& each);
// Compares the whole file behind `fd` with `expected` without holding both in memory:
// 0 when equal, -1 when different, or the errno of a failed read.
int compareContents(int fd, BytesView expected);

// Renames `name` in `from` to `newName` in `to` only when nothing is there: 0, EEXIST when
// something is, or another errno. A file system without RENAME_NOREPLACE gets a hard link and
// the removal of the old name instead, which fails as surely when the name is taken; where it
// cannot link either (EPERM, EOPNOTSUPP, EMLINK: folders, some file systems) that errno is the
// caller's to decide on.
int renameNoReplace(int from, const char* name, int to, const char* newName);

// flock(2) with `operation` (LOCK_SH or LOCK_EX), tried again until `deadline` while another
// holder keeps the file: 0, EWOULDBLOCK once the deadline passed, or the errno of the refusal.
int lockUntil(int fd, int operation, std::chrono::steady_clock::time_point deadline);
// File systems without flock (some network and FUSE mounts) answer a lock with one of these; the
// file can still be read and replaced, only without serialising against other writers.
bool lockingUnsupported(int err);

// The names in the open folder `folder` but "." and "..", read through a descriptor of its own
// so that `folder` may be one held only for reaching names. None, with errno, when it cannot be
// listed.
std::optional<std::vector<std::string>> namesIn(int folder);

// Whether two stat results are of one file.
inline bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
// What refusing a file that is not a regular one says: a folder is EISDIR; a FIFO or a device,
// which may never reach an end, is EOPNOTSUPP.
inline int notRegularFileError(const struct stat& st) { return S_ISDIR(st.st_mode) ? EISDIR : EOPNOTSUPP; }

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace quorvel {

namespace {

FileDescriptor openForLock(const std::filesystem::path& path) {
    // O_NOFOLLOW keeps a link's target out of reach; O_NONBLOCK keeps a FIFO from waiting for
    // a writer. A write-only file is still lockable through a write-only descriptor.
    constexpr int common = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    FileDescriptor fd(openRetrying(AT_FDCWD, path.c_str(), O_RDONLY | common));
    if (!fd.valid() && errno == EACCES) fd.reset(openRetrying(AT_FDCWD, path.c_str(), O_WRONLY | common));
    return fd;
}

} // namespace

FileLock::FileLock(const std::filesystem::path& path) : fd_(openForLock(path)) {
    if (!fd_.valid()) return;
    int result;
    do {
        result = ::flock(fd_.get(), LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) fd_.reset();
}

FileLock::FileLock(const std::filesystem::path& path, std::chrono::milliseconds wait) : fd_(openForLock(path)) {
    if (!fd_.valid()) return;
    const int err = lockUntil(fd_.get(), LOCK_EX, std::chrono::steady_clock::now() + wait);
    if (err == 0) return;
    busy_ = err == EWOULDBLOCK;
    fd_.reset();
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/FileLock.h"

#include <algorithm>
#include <cerrno>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quorvel {

namespace {

int openForLock(const std::filesystem::path& path) {
    // O_NOFOLLOW keeps a link's target out of reach; O_NONBLOCK keeps a FIFO from waiting for
    // a writer. A write-only file is still lockable through a write-only descriptor.
    constexpr int common = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path.c_str(), O_RDONLY | common);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | common);
    return fd;
}

} // namespace

FileLock::FileLock(const std::filesystem::path& path) : fd_(openForLock(path)) {
    if (fd_ < 0) return;
    int result;
    do {
        result = ::flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

FileLock::FileLock(const std::filesystem::path& path, std::chrono::milliseconds wait) : fd_(openForLock(path)) {
    if (fd_ < 0) return;
    const auto giveUp = std::chrono::steady_clock::now() + wait;
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(16))) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
        if (errno == EINTR) continue;
        const auto now = std::chrono::steady_clock::now();
        if (errno != EWOULDBLOCK || now >= giveUp) {
            busy_ = errno == EWOULDBLOCK;
            break;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, giveUp - now));
    }
    ::close(fd_);
    fd_ = -1;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

} // namespace quorvel

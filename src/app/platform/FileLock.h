// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An exclusive advisory lock (flock) on a file or folder for as long as the object lives,
// so read-modify-write steps of cooperating writers do not interleave.

#include "core/FileDescriptor.h"

#include <chrono>
#include <filesystem>

namespace quorvel {

class FileLock {
public:
    // Locks the object at `path` itself, never the target of a final symbolic link. When the
    // object cannot be opened to be locked (a symbolic link, a socket, no permission), the lock
    // is not held and the caller's own operation reports what the system says about it.
    explicit FileLock(const std::filesystem::path& path);
    // The same, but waits at most `wait` for a lock another holder keeps; then the lock is not
    // held and busy() tells why.
    FileLock(const std::filesystem::path& path, std::chrono::milliseconds wait);

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const noexcept { return fd_.valid(); }
    bool busy() const noexcept { return busy_; }

private:
    FileDescriptor fd_;
    bool busy_ = false;
};

} // namespace quorvel

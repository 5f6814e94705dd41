// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An open file descriptor that closes itself; moved, never copied. The text core's file access
// and the platform layer both hold their descriptors in it.

#include <filesystem>
#include <utility>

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
    void reset(int fd = -1) noexcept;
    // Hands the descriptor over to the caller, who closes it.
    int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// openat(2) that starts over when a signal interrupts it; -1 with errno on failure.
int openRetrying(int folder, const char* name, int flags, unsigned mode = 0);

// Throws the FileSystemError ("PATH: strerror") of a failed call on `path`.
[[noreturn]] void fail(int err, const std::filesystem::path& path);

} // namespace quorvel

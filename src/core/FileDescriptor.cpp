// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FileDescriptor.h"

#include "core/FileSystemError.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

void FileDescriptor::reset(int fd) noexcept {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

int openRetrying(int folder, const char* name, int flags, unsigned mode) {
    int fd;
    do
        fd = ::openat(folder, name, flags, mode_t(mode));
    while (fd < 0 && errno == EINTR);
    return fd;
}

void fail(int err, const std::filesystem::path& path) { throw FileSystemError(err, path.string()); }

} // namespace quorvel

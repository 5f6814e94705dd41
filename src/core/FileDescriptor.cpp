// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FileDescriptor.h"

#include <unistd.h>

namespace quorvel {

void FileDescriptor::reset(int fd) noexcept {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/DirectoryListing.h"

#include "app/platform/ExtendedAttributes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quorvel {

std::optional<DirectoryListing> DirectoryListing::read(const std::string& folder, bool keepOpen) {
    return list(folder, ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), keepOpen);
}

std::optional<DirectoryListing> DirectoryListing::folder(const std::string& name, bool keepOpen) const {
    std::string path = folder_.size() == 1 && folder_[0] == '/' ? folder_ + name : folder_ + "/" + name;
    // A folder replaced by a link after it was listed as a folder is not entered.
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int fd = fd_.valid() ? ::openat(fd_.get(), name.c_str(), flags) : ::open(path.c_str(), flags);
    return list(std::move(path), fd, keepOpen);
}

std::optional<DirectoryListing> DirectoryListing::list(std::string folder, int fd, bool keepOpen) {
    if (fd < 0) return std::nullopt;
    // The stream owns a duplicate, so the listing's own descriptor outlives closedir.
    const int streamFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* stream = streamFd < 0 ? nullptr : ::fdopendir(streamFd);
    if (!stream) {
        if (streamFd >= 0) ::close(streamFd);
        ::close(fd);
        return std::nullopt;
    }
    DirectoryListing listing(std::move(folder), fd);
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        if (entry->d_name[0] != '.') listing.names_.emplace_back(entry->d_name);
        errno = 0;
    }
    const bool failed = errno != 0;
    ::closedir(stream);
    if (failed) return std::nullopt;
    if (!keepOpen) {
        listing.fd_.reset();
    }
    return listing;
}

std::optional<FileStatus> DirectoryListing::status(const std::string& name) const {
    if (fd_.valid()) return FileStatus::at(fd_.get(), name.c_str());
    return FileStatus::of(folder_ + "/" + name);
}

std::vector<std::string> DirectoryListing::attributeNames(const std::string& name) const {
    return ExtendedAttributes::listAt(fd_.get(), name, folder_ + "/" + name);
}

} // namespace quorvel

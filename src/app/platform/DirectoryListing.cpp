// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/DirectoryListing.h"

#include "app/platform/ExtendedAttributes.h"
#include "app/platform/VaultDirectory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quorvel {

// The listing takes its own duplicate of the root's descriptor, with close-on-exec set, so it does
// not rely on `opened`, a local that ends with this call.
std::optional<DirectoryListing> DirectoryListing::readRoot(const std::string& root) {
    const std::optional<VaultDirectory> opened = VaultDirectory::openRoot(root);
    if (!opened) return std::nullopt;
    FileDescriptor fd(::fcntl(opened->descriptor(), F_DUPFD_CLOEXEC, 0));
    return list(root, std::move(fd), nullptr, std::string(), true);
}

std::optional<DirectoryListing> DirectoryListing::folder(const std::string& name, bool keepOpen) const {
    // Avoids a doubled slash under the filesystem root: "/" with "etc" gives "/etc", while "/home"
    // with "x" gives "/home/x".
    std::string path = folder_.size() == 1 && folder_[0] == '/' ? folder_ + name : folder_ + "/" + name;
    std::string relative = relative_.empty() ? name : relative_ + "/" + name;
    // A folder replaced by a link after it was listed as a folder is not entered.
    FileDescriptor fd;
    // A held folder opens `name` directly with O_NOFOLLOW; a closed one reaches it from the anchor
    // instead, so with /a held and /a/b closed (relative "b"), folder("c") opens "b/c" beneath /a.
    if (relative_.empty())
        fd.reset(openRetrying(anchor_->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    else
        fd = VaultDirectory::openFolderBeneath(anchor_->get(), relative);
    return list(std::move(path), std::move(fd), anchor_, std::move(relative), keepOpen);
}

std::optional<DirectoryListing> DirectoryListing::list(std::string folder, FileDescriptor fd, Held anchor,
                                                       std::string relative, bool keepOpen) {
    if (!fd.valid()) return std::nullopt;
    std::optional<std::vector<std::string>> all = namesIn(fd.get());
    if (!all) return std::nullopt;
    std::vector<std::string> names;
    for (std::string& name : *all)
        if (name.front() != '.') names.push_back(std::move(name));
    // A kept folder becomes the new anchor with an empty relative path, and its statuses are read
    // later, one call of status() at a time.
    if (keepOpen) {
        DirectoryListing listing(std::move(folder), std::make_shared<const FileDescriptor>(std::move(fd)), std::string());
        listing.names_ = std::move(names);
        return listing;
    }
    // A closed folder keeps its parent's anchor and relative path, and all statuses are read now,
    // while `fd` is still open; `fd` closes when this call returns.
    DirectoryListing listing(std::move(folder), std::move(anchor), std::move(relative));
    for (const std::string& name : names) listing.statuses_.emplace(name, FileStatus::at(fd.get(), name.c_str()));
    listing.names_ = std::move(names);
    return listing;
}

std::optional<FileStatus> DirectoryListing::status(const std::string& name) const {
    // A held folder reads the status afresh on every call; otherwise the cached one is returned,
    // and an unlisted name gives none.
    if (relative_.empty()) return FileStatus::at(anchor_->get(), name.c_str());
    const auto found = statuses_.find(name);
    return found == statuses_.end() ? std::nullopt : found->second;
}

std::vector<std::string> DirectoryListing::attributeNames(const std::string& name) const {
    // A held folder's descriptor is passed together with the name; otherwise -1 is passed and the
    // listing's path is joined with the name.
    return ExtendedAttributes::listAt(relative_.empty() ? anchor_->get() : -1, name, folder_ + "/" + name);
}

} // namespace quorvel

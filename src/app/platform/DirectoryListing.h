// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The visible names in one folder, and the status of each, read relative to the open folder so
// that a scan does not resolve the whole path again for every item.

#include "app/platform/FileStatus.h"
#include "core/FileDescriptor.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class DirectoryListing {
public:
    // Names not beginning with a dot, in directory order. None when the folder cannot be listed.
    // With `keepOpen` false the folder is closed at once and statuses resolve the full path:
    // deep walks use that to stay clear of the descriptor limit.
    static std::optional<DirectoryListing> read(const std::string& folder, bool keepOpen);
    // The sub-folder `name` of this listing, never through a symbolic link: relative to this
    // open folder, or by its full path when this one was not kept open.
    std::optional<DirectoryListing> folder(const std::string& name, bool keepOpen) const;

    std::vector<std::string>& names() { return names_; }
    // The item's status without following a final symbolic link; none when it cannot be read.
    std::optional<FileStatus> status(const std::string& name) const;
    // The names of the item's extended attributes (not following a link). Throws FileSystemError.
    std::vector<std::string> attributeNames(const std::string& name) const;

private:
    DirectoryListing(std::string folder, int fd) : folder_(std::move(folder)), fd_(fd) {}
    static std::optional<DirectoryListing> list(std::string folder, int fd, bool keepOpen);

    std::string folder_;
    FileDescriptor fd_;
    std::vector<std::string> names_;
};

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The visible names in one folder, and the status of each, read relative to the open folder so
// that a scan does not resolve the whole path again for every item.

#include "app/platform/FileStatus.h"
#include "core/FileDescriptor.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class DirectoryListing {
public:
    // Names not beginning with a dot, in directory order, of the folder `root` itself, when no
    // symbolic link is anywhere on its path and the folder opened is the one the path names (a
    // root swapped for a link is not listed). None otherwise, or when it cannot be listed.
    static std::optional<DirectoryListing> readRoot(const std::string& root);
    // The sub-folder `name` of this listing, never through a symbolic link and always relative
    // to a folder held open. With `keepOpen` false the sub-folder is closed once listed (deep
    // walks use that to stay clear of the descriptor limit): its statuses are read at once, and
    // its own sub-folders are reached from the nearest folder still held.
    std::optional<DirectoryListing> folder(const std::string& name, bool keepOpen) const;

    std::vector<std::string>& names() { return names_; }
    // The item's status without following a final symbolic link; none when it cannot be read.
    std::optional<FileStatus> status(const std::string& name) const;
    // The names of the item's extended attributes (not following a link). Throws FileSystemError.
    std::vector<std::string> attributeNames(const std::string& name) const;

private:
    using Held = std::shared_ptr<const FileDescriptor>;

    DirectoryListing(std::string folder, Held anchor, std::string relative)
        : folder_(std::move(folder)), anchor_(std::move(anchor)), relative_(std::move(relative)) {}
    static std::optional<DirectoryListing> list(std::string folder, FileDescriptor fd, Held anchor,
                                                std::string relative, bool keepOpen);

    std::string folder_;
    // The folder itself while held open, else the nearest folder above it that is.
    Held anchor_;
    // The path from `anchor_` down to this folder; empty while this folder is the one held.
    std::string relative_;
    std::vector<std::string> names_;
    // Read while the folder was open, for a listing that did not keep it.
    std::map<std::string, std::optional<FileStatus>> statuses_;
};

} // namespace quorvel

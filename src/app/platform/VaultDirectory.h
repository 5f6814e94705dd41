// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An open folder of a vault, reached without following any symbolic link. Agents' files are read,
// created, renamed and trashed relative to it, so a link swapped in after a path was checked is
// never followed.

#include "core/Bytes.h"
#include "core/FileDescriptor.h"
#include "core/TextFileAccess.h"

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel {

class VaultDirectory {
public:
    enum class Kind { unknown, directory, regularFile, symbolicLink, other };

    // The vault folder `root` itself, when `root` is absolute, has no symbolic link anywhere on
    // it and still names the folder that was opened. None otherwise.
    static std::optional<VaultDirectory> openRoot(const std::filesystem::path& root);

    // What `name` in this folder is, the link itself for a link; unknown when it cannot be read.
    Kind kindOf(const std::string& name) const;
    // The sub-folder `name`. Throws FileSystemError for `userPath` (ELOOP or ENOTDIR when a link
    // or file took its place).
    VaultDirectory folder(const std::string& name, const std::filesystem::path& userPath) const;
    // The folder at `relative` ("a/b"; empty for this one) below this one, with no link followed
    // and no way out. Throws FileSystemError for `userPath`.
    VaultDirectory beneath(const std::string& relative, const std::filesystem::path& userPath) const;

    // The bytes of the regular file `name` (TextFileAccess::readAt).
    Bytes read(const std::string& name, const std::filesystem::path& userPath) const;
    void read(const std::string& name, const std::filesystem::path& userPath, const TextFileAccess::BlockSink& sink) const;
    // A new file `name` holding `data`; never replaces anything (TextFileAccess::createAt).
    void createFile(const std::string& name, BytesView data, const std::filesystem::path& userPath) const;
    // A new folder `name`; its parent is this folder, nothing else is created.
    void createFolder(const std::string& name, const std::filesystem::path& userPath) const;
    // Moves `name` to `newName` in `destination`; an existing entry there is never replaced.
    void move(const std::string& name, const VaultDirectory& destination, const std::string& newName,
              const std::filesystem::path& userPath) const;
    // Moves `name` (at `userPath`) to the user's freedesktop Trash with its restore record.
    void trash(const std::string& name, const std::filesystem::path& userPath) const;

    int descriptor() const { return fd_.get(); }

    // The folder at `relative` below the open folder `folder`, reached with no link followed and
    // no way out; invalid (with errno) when it cannot be.
    static FileDescriptor openFolderBeneath(int folder, const std::string& relative);

private:
    explicit VaultDirectory(FileDescriptor fd) : fd_(std::move(fd)) {}

    FileDescriptor fd_;
};

} // namespace quorvel

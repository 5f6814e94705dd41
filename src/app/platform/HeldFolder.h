// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder opened once, whose entries are then created, read, replaced and moved relative to it:
// a link or folder swapped in on the way after the user chose it cannot redirect the writes, and a
// link at an entry's own name is never followed.

#include "core/Bytes.h"
#include "core/FileDescriptor.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class HeldFolder {
public:
    enum class Kind { absent, regularFile, directory, symbolicLink, other, unknown };
    enum class Commit { done, changed, unsafe };

    // The folder at `path`, links on the way followed. Throws FileSystemError.
    static HeldFolder open(const std::filesystem::path& path);
    // The same after creating it and any missing parents.
    static HeldFolder openCreating(const std::filesystem::path& path);
    // The sub-folder `name`, never through a link. Throws FileSystemError.
    HeldFolder folder(const std::string& name) const;

    const std::filesystem::path& path() const { return path_; }
    // What `name` is, the link itself for a link; unknown when that cannot be told.
    Kind kindOf(const std::string& name) const noexcept;
    // The names of the entries. Throws FileSystemError.
    std::vector<std::string> names() const;

    // The bytes of the regular file `name`, or none when it holds more than `limit`, read as
    // TextFileAccess reads a text file. A link at `name` (ELOOP), a folder (EISDIR) or anything
    // else (EOPNOTSUPP) is refused before a byte is read, and a FIFO never holds the caller.
    // Throws FileSystemError.
    std::optional<Bytes> readRegular(const std::string& name, std::size_t limit) const;
    // The same for a file named by a path whose links are all followed.
    static std::optional<Bytes> readRegularFile(const std::filesystem::path& path, std::size_t limit);

    // A new file `name` holding `data`, its permissions `permissions` less the umask, on disk
    // before this returns; never replaces anything. Throws FileSystemError, leaving nothing.
    void createFile(const std::string& name, BytesView data, unsigned permissions) const;
    // A new empty folder `name`. Throws FileSystemError.
    void createFolder(const std::string& name) const;
    // Removes the file `name`; failures are ignored.
    void remove(const std::string& name) const noexcept;
    // Removes the folder `name` with everything in it, never leaving it through a link;
    // failures are ignored.
    void removeTree(const std::string& name) const noexcept;

    // Renames `from` over `to` while holding `to`'s lock, only when `to` is still the regular
    // file holding exactly `expected` (changed otherwise; unsafe when a link, folder or special
    // file took its place). Throws FileSystemError when the system refuses.
    Commit replaceIfUnchanged(const std::string& from, const std::string& to, BytesView expected) const;
    // Renames `from` to `to` only when nothing is at `to`; false when something is. Throws
    // FileSystemError.
    bool moveIfAbsent(const std::string& from, const std::string& to) const;
    // Moves `name` (a link itself, not what it points to) to the user's Trash. Throws
    // FileSystemError.
    void trash(const std::string& name) const;

private:
    HeldFolder(FileDescriptor fd, std::filesystem::path path, bool canSync)
        : fd_(std::move(fd)), path_(std::move(path)), canSync_(canSync) {}
    void sync() const;

    FileDescriptor fd_;
    std::filesystem::path path_;
    bool canSync_ = false;
};

} // namespace quorvel

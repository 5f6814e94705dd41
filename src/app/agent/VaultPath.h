// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A path an agent names, checked to lie inside an open vault folder: visible components only, no
// symbolic link and no package on the way. The check keeps the folder it ended in open, and every
// operation goes through that folder, so nothing swapped in afterwards can lead outside the vault.

#include "app/platform/VaultDirectory.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel {

struct VaultPath {
    // What the named item must be: a regular file that is there, or a name not yet taken.
    enum class Expect { existingFile, unusedName };

    // root/path: what answers, errors and open tabs are compared with.
    std::filesystem::path url;
    // The folder holding the item, opened without following any link.
    VaultDirectory folder;
    // The item's name in `folder`.
    std::string name;

    // Throws MCPAccessError with the agent's message when `path` is not a visible relative path,
    // `root` moved or is reached through a link, a link or package is on the way, a parent folder
    // is missing, or the item is not what `expect` asks for. A folder replaced while it is being
    // walked fails with the FileSystemError of opening it.
    static VaultPath resolve(std::string_view path, const std::filesystem::path& root, Expect expect);

    // Whether `path` has the shape of a vault-relative path (the first check of resolve).
    static bool isWellFormed(std::string_view path);

    // The bytes of the file, read without following a link.
    Bytes read() const { return folder.read(name, url); }
    // The same in blocks, as they are read.
    void read(const TextFileAccess::BlockSink& sink) const { folder.read(name, url, sink); }
};

} // namespace quorvel

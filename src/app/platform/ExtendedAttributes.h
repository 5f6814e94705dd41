// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Named extended attributes of a file or folder, read and written without following a final
// symbolic link, so a link's own attributes are meant, never its target's.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class ExtendedAttributes {
public:
    // The attribute's bytes, or nothing when the file has no such attribute.
    // Throws FileSystemError for every other failure.
    static std::optional<std::string> get(const std::filesystem::path& path, const std::string& name);

    // Replaces (or creates) the whole value in one call. Throws FileSystemError.
    static void set(const std::filesystem::path& path, const std::string& name, const std::string& value);

    // Removes the attribute; an absent one is not an error. Throws FileSystemError.
    static void remove(const std::filesystem::path& path, const std::string& name);

    // The names of all attributes the caller may see. Throws FileSystemError.
    static std::vector<std::string> list(const std::filesystem::path& path);
    // The same for `name` in the open folder `folder` (a descriptor; -1 for none) where the
    // kernel offers it, else for `path`. `path` names the item in errors.
    static std::vector<std::string> listAt(int folder, const std::string& name, const std::filesystem::path& path);

    // Whether the folder's file system accepts attributes in the `user.` namespace.
    static bool supportedIn(const std::filesystem::path& folder);
};

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/FilePaths.h"

#include <system_error>

namespace quorvel {

std::filesystem::path normalizedFilePath(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    if (error) return absolute.lexically_normal();
    // weakly_canonical keeps a trailing separator of a folder path; compare folders without it.
    if (resolved.has_parent_path() && resolved.filename().empty()) resolved = resolved.parent_path();
    return resolved;
}

} // namespace quorvel

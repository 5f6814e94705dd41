// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one form in which the editor compares and remembers file paths: absolute, standardized,
// with symbolic links resolved as far as the path exists.

#include <filesystem>

namespace quorvel {

std::filesystem::path normalizedFilePath(const std::filesystem::path& path);

} // namespace quorvel

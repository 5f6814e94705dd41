// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a folder scan needs to know of one item, read in one call without following a final
// symbolic link.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace quorvel {

struct FileStatus {
    enum class Kind { directory, regularFile, symbolicLink, other };

    Kind kind = Kind::other;
    std::optional<std::chrono::system_clock::time_point> modified;
    std::optional<std::int64_t> size;

    // None when the item's attributes cannot be read (gone, no permission).
    static std::optional<FileStatus> of(const std::filesystem::path& path) noexcept;
    // The same for `name` inside the open folder `folder`.
    static std::optional<FileStatus> at(int folder, const char* name) noexcept;
};

} // namespace quorvel

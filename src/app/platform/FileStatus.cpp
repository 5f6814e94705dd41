// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/FileStatus.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace quorvel {

// AT_FDCWD makes a relative path resolve against the process's working directory, so both lookups
// share one reading.
std::optional<FileStatus> FileStatus::of(const std::filesystem::path& path) noexcept {
    return at(AT_FDCWD, path.c_str());
}

std::optional<FileStatus> FileStatus::at(int folder, const char* name) noexcept {
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW makes a link report itself rather than its target; any failure gives
    // none.
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    FileStatus status;
    if (S_ISDIR(info.st_mode))
        status.kind = Kind::directory;
    else if (S_ISREG(info.st_mode))
        status.kind = Kind::regularFile;
    else if (S_ISLNK(info.st_mode))
        status.kind = Kind::symbolicLink;
    // Seconds and nanoseconds are added before the cast, so 10 s and 500000000 ns become 10.5 s
    // past the epoch.
    const auto sinceEpoch = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    status.modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
    status.size = static_cast<std::int64_t>(info.st_size);
    return status;
}

} // namespace quorvel

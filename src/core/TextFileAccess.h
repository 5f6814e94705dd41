// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file read and write for the editor: a write never overwrites bytes that changed on disk
// since the caller last saw them, replaces a file in one step and keeps its metadata.

#include "core/Bytes.h"

#include <filesystem>
#include <optional>

namespace quorvel::TextFileAccess {

// The complete contents of the file at `path`, read under a shared lock.
// Throws FileSystemError ("PATH: strerror") when the file cannot be read.
Bytes read(const std::filesystem::path& path);

// Writes `data` as the complete new contents of `path`.
//  - `replacing`: the bytes the caller believes the file holds now. Unless `force` is set, the
//    write happens only if the file still holds exactly these bytes; a changed or removed file
//    throws TextFileError(diskChanged) and is left as it is.
//  - `force`: skip that comparison.
//  - `exclusive`: nothing may exist at `path`; an existing entry throws FileSystemError(EEXIST).
// A final symbolic link is written through (except with `exclusive`), so the link survives.
// Any other failure throws FileSystemError for `path` and leaves the file untouched.
void write(BytesView data, const std::filesystem::path& path, std::optional<BytesView> replacing, bool force,
           bool exclusive);

} // namespace quorvel::TextFileAccess

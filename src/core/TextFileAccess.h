// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file read and write for the editor: a write never overwrites bytes that changed on disk
// since the caller last saw them, replaces a file in one step and keeps its metadata.

#include "core/Bytes.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::TextFileAccess {

// The complete contents of the file at `path`, read under a shared lock.
// Throws FileSystemError ("PATH: strerror") when the file cannot be read.
Bytes read(const std::filesystem::path& path);
// The same for `name` inside the open folder `folder`, never through a symbolic link: a link at
// `name` fails with ELOOP. `userPath` is the path errors name.
Bytes readAt(int folder, const std::string& name, const std::filesystem::path& userPath);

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
// Creates `name` in the open folder `folder` as write() with `exclusive` and no previous bytes
// does: any existing entry there, link or not, throws FileSystemError(EEXIST) for `userPath`.
void createAt(BytesView data, int folder, const std::string& name, const std::filesystem::path& userPath);

// Whether `name` has the shape of the hidden file a write fills before renaming it over its target:
// a name no other program uses.
bool isTemporaryName(std::string_view name);
// Removes what writes cut off halfway (a killed editor) left behind in `folder`, and nothing else:
// regular files of this user, directly in the folder, with a temporary name, last changed more
// than a day before `now`. Returns how many went; an unreadable folder is left alone.
std::size_t removeStaleTemporaryFiles(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);

} // namespace quorvel::TextFileAccess

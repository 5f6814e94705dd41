// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file read and write for the editor: a write never overwrites bytes that changed on disk
// since the caller last saw them, replaces a file in one step and keeps its metadata.

#include "core/Bytes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::TextFileAccess {

// What a path's symbolic links lead to: followed as the system follows them, or refused wherever
// they stand on the path (ELOOP). A document whose path had no link when it was read or written
// refuses them afterwards, so a link swapped in later never takes its reads or writes elsewhere.
enum class Links { follow, refuse };

// Whether a component of `path`, as far as it exists, is a symbolic link now.
bool hasLinks(const std::filesystem::path& path);

// Locks other programs hold are waited for this long at most; then the call fails with EAGAIN
// ("Resource temporarily unavailable") rather than hold up its caller.
inline constexpr std::chrono::milliseconds lockWait{250};

// The complete contents of the file at `path`, read under a shared lock. Only a regular file is
// read: a folder fails with EISDIR, a FIFO or device with EOPNOTSUPP before a byte is read.
// Throws FileSystemError ("PATH: strerror") when the file cannot be read.
Bytes read(const std::filesystem::path& path, Links links = Links::follow);
// The same, or none when the file holds more than `limit` bytes; no more than one byte past the
// limit is read.
std::optional<Bytes> read(const std::filesystem::path& path, Links links, std::size_t limit);
// The file at `path` opened as read() opens it (under a shared lock, a regular file only, the same
// link rule and errors) and handed to `use` with the size it has, for a caller that reads it its
// own way. The descriptor is closed when `use` returns.
using OpenFileUse = std::function<void(int fd, std::uintmax_t size)>;
void openForReading(const std::filesystem::path& path, Links links, const OpenFileUse& use);
// The same for `name` inside the open folder `folder`, never through a symbolic link: a link at
// `name` fails with ELOOP. `userPath` is the path errors name.
Bytes readAt(int folder, const std::string& name, const std::filesystem::path& userPath);
std::optional<Bytes> readAt(int folder, const std::string& name, const std::filesystem::path& userPath,
                            std::size_t limit);
// The same handed to `sink` in blocks as they are read, so a caller that keeps little of a large
// file never holds all of it.
using BlockSink = std::function<void(BytesView block)>;
void readAt(int folder, const std::string& name, const std::filesystem::path& userPath, const BlockSink& sink);

// What a write may do to what is at its path now.
struct WriteOptions {
    // The SHA-256 (Sha256::hex) of the bytes the caller believes the file holds now, as it last
    // read or wrote them: the write happens only if the file still holds bytes of that digest,
    // and a changed or removed file throws TextFileError(diskChanged) and is left as it is.
    // None: whatever is there is replaced.
    std::optional<std::string> unchangedSince{};
    // Nothing may exist at the path: an existing entry throws FileSystemError(EEXIST).
    bool mustBeNew = false;
    // A final symbolic link is written through (except when the file must be new), so the link
    // survives; Links::refuse fails the write with ELOOP for a link anywhere on the path instead.
    Links links = Links::follow;
};

// Writes `data` as the complete new contents of `path`, as `options` allow. Any other failure
// throws FileSystemError for `path` and leaves the file untouched.
void write(BytesView data, const std::filesystem::path& path, const WriteOptions& options = {});
// Creates `name` in the open folder `folder` as write() of a file that must be new does: any
// existing entry there, link or not, throws FileSystemError(EEXIST) for `userPath`.
void createAt(BytesView data, int folder, const std::string& name, const std::filesystem::path& userPath);

// Whether `name` has the shape of the hidden file a write fills before renaming it over its target:
// a name no other program uses.
bool isTemporaryName(std::string_view name);
// Removes what writes cut off halfway (a killed editor) left behind in `folder`, and nothing else:
// regular files of this user, directly in the folder, with a temporary name, last changed more
// than a day before `now`. Returns how many went; an unreadable folder is left alone.
std::size_t removeStaleTemporaryFiles(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);

} // namespace quorvel::TextFileAccess

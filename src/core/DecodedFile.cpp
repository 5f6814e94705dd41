// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DecodedFile.h"

#include "core/FileDescriptor.h"

#include <cerrno>
#include <cstdint>
#include <new>

namespace quorvel {

// openForReading hands over the descriptor and size; each read is a pread at a running offset, and
// every byte read also goes into the SHA-256, so decoding and hashing share one pass.
DecodedFile DecodedFile::read(const std::filesystem::path& path, TextFileAccess::Links links) {
    DecodedFile file;
    try {
        TextFileAccess::openForReading(path, links, [&](int fd, std::uintmax_t size) {
            Sha256 digest;
            std::uint64_t offset = 0;
            const TextFileFormat::ByteSource source{
                [&](char* into, std::size_t room) {
                    const ssize_t n = readRetrying(fd, into, room, offset);
                    // A failed read throws FileSystemError with errno; a read of zero bytes
                    // returns 0 to the decoder.
                    if (n < 0) fail(errno, path);
                    offset += static_cast<std::uint64_t>(n);
                    digest.update(BytesView(into, static_cast<std::size_t>(n)));
                    return static_cast<std::size_t>(n);
                },
                [&] { offset = 0; },
                static_cast<std::size_t>(size),
            };
            auto [text, format] = TextFileFormat::decodeSnapshot(source);
            file.text = std::move(text);
            file.format = format;
            file.digest = digest.digest();
        });
    } catch (const std::bad_alloc&) {
        // An allocation failure while decoding is reported like the other failures, as
        // FileSystemError with ENOMEM.
        fail(ENOMEM, path);
    }
    return file;
}

} // namespace quorvel

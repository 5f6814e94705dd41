// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A text file opened for editing in one pass over its bytes: its text straight in the storage's
// chunks, its format, and the digest that later tells whether the file on disk is still the one read.

#include "core/Sha256.h"
#include "core/TextFileAccess.h"
#include "core/TextFileFormat.h"
#include "core/TextSnapshot.h"

#include <filesystem>

namespace quorvel {

struct DecodedFile {
    TextSnapshot text;
    TextFileFormat format;
    // SHA-256 of the file's bytes as read.
    Sha256::Digest digest{};

    // TextFileAccess::read() and TextFileFormat::decode() in one: the file is opened as read()
    // opens it and decoded as it is read, a few MB at a time, on all cores for a large file, so
    // neither its bytes nor its text are ever held in one piece. Throws what either would throw:
    // FileSystemError ("PATH: strerror") or TextFileError.
    static DecodedFile read(const std::filesystem::path& path,
                            TextFileAccess::Links links = TextFileAccess::Links::follow);
};

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The type database behind "is this an image" and "is this text": our own table for the languages
// the editor colours (the shared MIME database misreads some of them), then the MIME database.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::FileTypes {

enum class Kind { image, text, other };

// The kind the type database gives a file name extension (without the dot, any case).
// An empty or unknown extension is `other`. Thread-safe; answers are cached per extension.
Kind kindForExtension(std::string_view extension);

// Whether the file name's extension is an image type: what opens as an image tab and what the
// agent tools treat as an image.
bool isImage(const std::filesystem::path& url);

// The MIME type the desktop lists a file under (its recent-files entry): our own table for the
// languages the editor colours, then the database by extension; a file the editor opened that the
// database cannot name is plain text.
std::string mimeTypeName(const std::filesystem::path& url);

} // namespace quorvel::FileTypes

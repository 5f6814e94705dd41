// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns the address of an image in a Markdown file into a data URL holding the image's bytes, so
// the preview page never loads a file or a remote address itself.

#include "core/TextFileAccess.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::LocalImageEmbedder {

// Bounds the page: each embedded image grows it by a third more than its size.
inline constexpr std::size_t maximumBytes = 10'000'000;

// The MIME type of the embeddable image types, chosen by file-name extension (any letter case),
// or none for every other extension.
std::optional<std::string_view> mimeTypeForExtension(std::string_view extension);

// "data:<type>;base64,<bytes>" for a relative image address resolved against the folder of
// markdownFile, or none when the image must not or cannot be embedded: no Markdown file, an
// address with a scheme, an absolute path or a host, no embeddable type, not a regular file,
// unreadable, or larger than maximumBytes. The image is read as the Markdown file's own text
// is: through TextFileAccess, following symbolic links only where `links` does.
std::optional<std::string> dataURL(std::string_view imageURL, const std::optional<std::filesystem::path>& markdownFile,
                                   TextFileAccess::Links links = TextFileAccess::Links::follow);

} // namespace quorvel::LocalImageEmbedder

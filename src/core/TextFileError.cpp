// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TextFileError.h"

namespace quorvel {

namespace {
// Null-terminated so what() can hand them out directly.
constexpr const char* descriptions[] = {
    "This file isn\u2019t supported plain text. Quorvel opens UTF-8 and UTF-16 with a byte-order mark.",
    "This file uses mixed or unsupported line endings. Quorvel left the original file untouched.",
    "Another app changed or removed this file since Quorvel opened or saved it.",
    "That file is already open in Quorvel. Choose another destination.",
};
} // namespace

// Indexes the table by the case's enumerator value, so the sentences must stay in the order of
// Case: unsupportedEncoding first, openDestination fourth.
std::string_view TextFileError::description() const noexcept { return descriptions[case_]; }

// Returns the same string as description(), whose null terminator lets it serve as a C string.
const char* TextFileError::what() const noexcept { return descriptions[case_]; }

} // namespace quorvel

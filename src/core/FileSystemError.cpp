// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FileSystemError.h"

namespace quorvel {

// std::system_error builds what() as "<path>: <message>", and the generic category's message
// is strerror() of the value: the system's own description, unchanged.
FileSystemError::FileSystemError(int errnoValue, const std::string& path)
    : std::system_error(std::error_code(errnoValue, std::generic_category()), path), path_(path) {}

} // namespace quorvel

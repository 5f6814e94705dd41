// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/integrations/InstallError.h"

namespace quorvel {

// The message names the occupied folder and points the user to Replace; location() keeps that same
// path for callers.
InstallError InstallError::differentVersionIn(const std::filesystem::path& location) {
    return InstallError(location,
                        "A different version is already in " + location.string() + ". Choose Replace to use this one.");
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's home folder, where agents keep their skill folders.

#include <filesystem>

namespace quorvel::UserHome {

// $HOME when it is an absolute path (so a run with a throw-away home never touches the real
// one), else the home folder of the user database for this user, else empty.
std::filesystem::path location();

} // namespace quorvel::UserHome

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/UserHome.h"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace quorvel::UserHome {

std::filesystem::path location() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    // sysconf may report -1 when there is no fixed limit, and then 16384 bytes are used. An entry
    // too large for the buffer makes getpwuid_r fail, and the result is empty.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

} // namespace quorvel::UserHome

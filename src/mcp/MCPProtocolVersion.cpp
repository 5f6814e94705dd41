// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/MCPProtocolVersion.h"

#include <algorithm>
#include <vector>

namespace quorvel::mcp {

// Exact, case-sensitive match against the four listed versions.
bool isSupportedProtocolVersion(std::string_view version) {
    return std::find(supportedProtocolVersions.begin(), supportedProtocolVersions.end(), version) !=
           supportedProtocolVersions.end();
}

// The returned view may point into `requested`, so the caller must copy it before that string goes
// away. MCPServer does this by building a std::string at once.
std::string_view negotiatedProtocolVersion(std::string_view requested) {
    return isSupportedProtocolVersion(requested) ? requested : latestProtocolVersion;
}

// Sorts a copy, leaving the constant array in its declared order. The entries are joined with ",
// ".
std::string supportedProtocolVersionList() {
    std::vector<std::string_view> versions(supportedProtocolVersions.begin(), supportedProtocolVersions.end());
    std::sort(versions.begin(), versions.end());
    std::string list;
    for (std::string_view version : versions) {
        if (!list.empty()) list += ", ";
        list += version;
    }
    return list;
}

} // namespace quorvel::mcp

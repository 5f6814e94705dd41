// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rewrite of initialize requests whose experimental capabilities hold non-string values,
// which some clients send and which would otherwise fail to initialise.

#include <string>
#include <string_view>

namespace quorvel::mcp::QuorvelMCPInitialization {

// The body without "params.capabilities.experimental" when that object holds any value other
// than a string; every other body comes back byte for byte.
std::string normalized(std::string_view body);

} // namespace quorvel::mcp::QuorvelMCPInitialization

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/integrations/SetupError.h"

namespace quorvel {

namespace {
// Null-terminated so what() can hand them out directly.
constexpr const char* descriptions[] = {
    "The existing .mcp.json is not a valid MCP configuration. It was left unchanged.",
    "Choose a project with a regular .mcp.json file, rather than a link or directory.",
    "The project configuration changed during setup. Try saving again.",
    "The Claude extension is missing from this Quorvel build.",
    "The Claude extension could not be saved. Choose another location and try again.",
};
} // namespace

// The message is picked by the enumerator's numeric value, so the entries of `descriptions` must
// stay in the same order as the Case enumerators, invalidConfiguration at index 0 through
// exportFailed at index 4.
std::string_view SetupError::description() const noexcept { return descriptions[case_]; }

// Returns the same string literal as description(); literals have static storage, so the pointer
// stays valid after the exception object is gone.
const char* SetupError::what() const noexcept { return descriptions[case_]; }

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/UrlScheme.h"

namespace quorvel {

namespace {
constexpr bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

std::optional<std::string_view> urlScheme(std::string_view url) {
    if (url.empty() || !isAsciiLetter(url.front())) return std::nullopt;
    for (std::size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':') return url.substr(0, i);
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    // A string with no colon, such as "a/b", is a relative reference.
    return std::nullopt;
}

} // namespace quorvel

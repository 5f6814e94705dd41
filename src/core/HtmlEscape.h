// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Escaping of text and attribute values for the generated HTML pages: the five characters that
// could end a text node or an attribute value become character references.

#include <string>
#include <string_view>

namespace quorvel {

void appendEscapedHtml(std::string& out, std::string_view text);
std::string escapedHtml(std::string_view text);

} // namespace quorvel

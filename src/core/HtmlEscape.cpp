// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/HtmlEscape.h"

namespace quorvel {

// One pass gives the same result as replacing "&" first and then the other four, because no
// replacement introduces a character that a later replacement would touch again.
void appendEscapedHtml(std::string& out, std::string_view text) {
    std::size_t plainStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view reference;
        switch (text[i]) {
        case '&': reference = "&amp;"; break;
        case '<': reference = "&lt;"; break;
        case '>': reference = "&gt;"; break;
        case '"': reference = "&quot;"; break;
        case '\'': reference = "&#39;"; break;
        default: continue;
        }
        out.append(text, plainStart, i - plainStart);
        out += reference;
        plainStart = i + 1;
    }
    out.append(text, plainStart);
}

std::string escapedHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscapedHtml(out, text);
    return out;
}

} // namespace quorvel

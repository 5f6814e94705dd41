// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/MarkdownTableLimit.h"

#include <algorithm>

namespace quorvel::MarkdownTableLimit {

namespace {

// Block-quote markers and indentation come before a delimiter row inside containers.
std::string_view withoutContainerPrefix(std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \t\v\f>");
    return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

// Each cell of a delimiter row holds at least one dash, and cells are separated by pipes, so the
// runs of dashes bound the columns. Zero when the line cannot be a delimiter row.
std::size_t delimiterColumns(std::string_view line) {
    std::size_t runs = 0;
    char previous = '\0';
    for (const char c : line) {
        if (c != ' ' && c != '\t' && c != '\v' && c != '\f' && c != '|' && c != ':' && c != '-') return 0;
        if (c == '-' && previous != '-') ++runs;
        previous = c;
    }
    return runs;
}

} // namespace

std::size_t cellBound(std::string_view markdown) {
    std::size_t total = 0;
    std::size_t columns = 0;
    std::size_t lineStart = 0;
    while (lineStart <= markdown.size()) {
        // The parser ends lines at LF, CR or CR LF.
        std::size_t lineEnd = markdown.find_first_of("\r\n", lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = markdown.size();
        const std::string_view line = markdown.substr(lineStart, lineEnd - lineStart);
        if (line.find_first_not_of(" \t") == std::string_view::npos) {
            columns = 0;
        } else if (const std::size_t width = delimiterColumns(withoutContainerPrefix(line)); width > 0) {
            // Either a row of the table above or the start of a new one under a header line:
            // count both, as wide as the wider of the two.
            columns = std::max(columns, width);
            total += 2 * columns;
        } else {
            total += columns;
        }
        lineStart = lineEnd + (markdown.substr(lineEnd, 2) == "\r\n" ? 2 : 1);
    }
    return total;
}

bool exceeded(std::string_view markdown) {
    return cellBound(markdown) > std::max(minimumCellLimit, markdown.size());
}

} // namespace quorvel::MarkdownTableLimit

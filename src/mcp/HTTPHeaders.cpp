// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/HTTPHeaders.h"

#include <algorithm>

namespace quorvel::mcp {

namespace {

// Folds only the letters A to Z; every other byte, non-ASCII ones included, must match exactly.
char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

bool HTTPHeaders::namesEqual(std::string_view a, std::string_view b) {
    // Comparing the lengths first keeps std::equal from reading past the end of b. For example,
    // "Content-Type" equals "content-type", but not "Content-Type " with a trailing space.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerASCII(x) == lowerASCII(y); });
}

// Scans in insertion order, so a later duplicate of the name is never returned.
std::optional<std::string> HTTPHeaders::value(std::string_view name) const {
    for (const auto& [fieldName, fieldValue] : fields_)
        if (namesEqual(fieldName, name)) return fieldValue;
    return std::nullopt;
}

std::size_t HTTPHeaders::count(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(fields_.begin(), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); }));
}

void HTTPHeaders::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

// For example, set("A","x") on [("a","1"),("B","2"),("A","3")] gives [("A","x"),("B","2")]. The
// first field keeps its place and takes the new spelling.
void HTTPHeaders::set(std::string name, std::string value) {
    const auto first =
        std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); });
    if (first == fields_.end()) {
        add(std::move(name), std::move(value));
        return;
    }
    first->second = std::move(value);
    first->first = std::move(name);
    // The removal starts after `first`, so `first` stays valid for the lambda.
    fields_.erase(std::remove_if(std::next(first), fields_.end(),
                                 [&](const Field& f) { return namesEqual(f.first, first->first); }),
                  fields_.end());
}

void HTTPHeaders::remove(std::string_view name) {
    fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); }),
                  fields_.end());
}

} // namespace quorvel::mcp

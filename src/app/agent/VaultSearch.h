// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scan behind "list_files" and "search_files": the vault tree in order, matched by path and,
// on request, by the contents of a bounded number of text files. Runs off the main thread on its
// own copies; reads only the file system, always beneath the vault folder without following links.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct VaultSearch {
    // The most files whose contents one search reads, and the largest of them.
    static constexpr std::int64_t maximumContentFiles = 500;
    static constexpr std::int64_t maximumContentBytes = 1'000'000;

    struct Match {
        std::string path;
        std::string kind; // "folder", "image" or "text"
    };
    struct Result {
        std::vector<Match> matches;
        std::int64_t examined = 0;
    };

    std::filesystem::path root;
    // None lists every entry.
    std::optional<std::string> query;
    bool searchContents = false;
    // ICU locale name for name order and letter case, read on the main thread.
    std::string locale;

    Result run() const;
};

} // namespace quorvel

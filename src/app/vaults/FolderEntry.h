// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One file or folder of a scanned folder tree, and the scan itself: what the sidebar shows of a
// vault and what the agent file tools list.

#include "app/vaults/FinderColorLabel.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct FolderEntry {
    std::filesystem::path url;
    // A folder's listed contents (possibly empty); none for a file.
    std::optional<std::vector<FolderEntry>> children;
    // Files only.
    std::optional<std::chrono::system_clock::time_point> modified;
    std::optional<std::int64_t> size;
    std::vector<FinderColorLabel> finderColors;

    bool isFolder() const { return children.has_value(); }
    bool operator==(const FolderEntry&) const = default;

    // The most items one scan visits, shared by all the folders it walks.
    static constexpr int itemBudget = 20000;

    // The tree of `folder`'s contents: sub-folders first, then supported files, each group in
    // file-browser name order. Hidden items, symbolic links and packages are left out, and so is
    // whatever cannot be read. No link is followed, even one that replaces a folder during the
    // scan: `folder` itself is listed only while its path holds no link and names the folder
    // opened, and everything below is reached relative to open folders. Never fails; safe on any
    // thread.
    static std::vector<FolderEntry> list(const std::filesystem::path& folder);
    // The same with an explicit budget and ICU locale name; background work passes the locale
    // read on the main thread, where QLocale's default may change.
    // Without `withColors`, entries carry no colour labels (a scan that only looks for names).
    static std::vector<FolderEntry> list(const std::filesystem::path& folder, int budget, const std::string& locale,
                                         bool withColors = true);

    // Whether a regular file with this name (no folder part) is one the editor lists: no
    // extension, an image or text type, or one of a few configuration and data extensions.
    static bool isSupportedFile(std::string_view name);
    // Whether a directory with this name is a package (shown as one document, never entered).
    static bool isPackage(std::string_view name);
};

} // namespace quorvel

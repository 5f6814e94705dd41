// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/vaults/FolderEntry.h"
#include "app/platform/DirectoryListing.h"
#include "app/platform/FileTypes.h"
#include "app/vaults/FinderNameOrder.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quorvel {

namespace {

// As a path extension: after the last dot of the name, unless the name begins with that dot.
std::string loweredExtension(std::string_view name) {
    // Only the last dot counts: "Notes.TAR.GZ" gives "gz", while ".env" and "draft." both give an
    // empty extension.
    const std::size_t dot = name.rfind('.');
    std::string extension(dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

// Most items carry no attributes at all: one listing call answers for them, where asking for each
// colour attribute would take two.
std::vector<FinderColorLabel> colorsOf(const DirectoryListing& listing, const std::string& name,
                                       const std::string& path) {
    try {
        // If asking for the attribute names throws, the empty catch below lets the code fall
        // through to reading the colours by path, just as for a tagged item.
        const std::vector<std::string> names = listing.attributeNames(name);
        const bool tagged = std::any_of(names.begin(), names.end(), [](const std::string& attribute) {
            return attribute == FinderColorLabel::tagsAttribute || attribute == FinderColorLabel::finderInfoAttribute;
        });
        // Neither colour attribute is present, so there are no labels and no read by path.
        if (!tagged) return {};
    } catch (const std::exception&) {
    }
    return FinderColorLabel::colors(path);
}

// Folders deeper than this are held open only at every such step, the ones between reached from
// the nearest held one, so that a deep tree cannot run the process out of descriptors.
constexpr int openFolderDepth = 64;

// With 64: depths 1 to 63 are kept open, then only 64, 128, 192 and so on, while 65 to 127 are
// not.
bool keptOpenAt(int depth) { return depth < openFolderDepth || depth % openFolderDepth == 0; }

class Scan {
public:
    // One Scan serves one whole walk: every nested call decrements budget_, so the limit covers
    // the whole tree, not each folder.
    Scan(int budget, const std::string& locale, bool withColors)
        : budget_(budget), order_(locale), withColors_(withColors) {}

    std::vector<FolderEntry> list(const std::string& folder) {
        if (budget_ <= 0) return {};
        std::optional<DirectoryListing> listing = DirectoryListing::readRoot(folder);
        if (!listing) return {};
        return list(*listing, folder, 0);
    }

private:
    std::vector<FolderEntry> list(DirectoryListing& listing, const std::string& folder, int depth) {
        // Sorting first makes both the folder group and the file group come out in name order,
        // since each is appended as the names are walked.
        order_.sort(listing.names());
        std::vector<FolderEntry> folders;
        std::vector<FolderEntry> files;
        for (const std::string& name : listing.names()) {
            // Once the shared budget reaches zero, this loop and every enclosing one stop, and the
            // remaining names go unlisted.
            if (budget_ <= 0) break;
            const std::optional<FileStatus> status = listing.status(name);
            if (!status || status->kind == FileStatus::Kind::symbolicLink) continue;
            const bool isFolder = status->kind == FileStatus::Kind::directory;
            // Unreadable items, links and packages are skipped before the budget is charged, so
            // they cost nothing.
            if (isFolder && FolderEntry::isPackage(name)) continue;
            // Every other item costs one, even a file that is later dropped as unsupported.
            --budget_;
            // Avoids a doubled slash under the root: "/" and "docs" give "/docs", while "/a" and
            // "docs" give "/a/docs".
            std::string path = folder.size() == 1 && folder[0] == '/' ? folder + name : folder + "/" + name;
            if (isFolder) {
                std::vector<FolderEntry> children;
                // A folder that took the last unit, or that cannot be opened, is still listed,
                // with no children.
                if (budget_ > 0)
                    if (std::optional<DirectoryListing> inner = listing.folder(name, keptOpenAt(depth + 1)))
                        children = list(*inner, path, depth + 1);
                std::vector<FinderColorLabel> colors = withColors_ ? colorsOf(listing, name, path) : std::vector<FinderColorLabel>();
                folders.push_back(FolderEntry{std::move(path), std::move(children), std::nullopt, std::nullopt, std::move(colors)});
            } else if (status->kind == FileStatus::Kind::regularFile && FolderEntry::isSupportedFile(name)) {
                std::vector<FinderColorLabel> colors = withColors_ ? colorsOf(listing, name, path) : std::vector<FinderColorLabel>();
                files.push_back(FolderEntry{std::move(path), std::nullopt, status->modified, status->size, std::move(colors)});
            }
        }
        // Folders come first, then files, and each group keeps its sorted order.
        folders.insert(folders.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
        return folders;
    }

    int budget_;
    FinderNameOrder order_;
    bool withColors_;
};

} // namespace

// Scans with the full item budget, the user's locale for ordering, and colour labels on.
std::vector<FolderEntry> FolderEntry::list(const std::filesystem::path& folder) {
    return list(folder, itemBudget, FinderNameOrder::userLocale());
}

std::vector<FolderEntry> FolderEntry::list(const std::filesystem::path& folder, int budget, const std::string& locale,
                                           bool withColors) {
    std::string path = folder.string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return Scan(budget, locale, withColors).list(path);
}

bool FolderEntry::isSupportedFile(std::string_view name) {
    const std::string extension = loweredExtension(name);
    // A name with no extension, such as "Makefile" or ".env", is accepted.
    if (extension.empty()) return true;
    const FileTypes::Kind kind = FileTypes::kindForExtension(extension);
    if (kind == FileTypes::Kind::image || kind == FileTypes::Kind::text) return true;
    // Extensions in this list are accepted when FileTypes classes them as neither image nor text.
    static constexpr std::array<std::string_view, 12> listedExtensions{
        "log", "conf", "cfg", "ini", "toml", "yaml", "yml", "jsonl", "env", "lock", "svg", "mdx"};
    return std::find(listedExtensions.begin(), listedExtensions.end(), extension) != listedExtensions.end();
}

bool FolderEntry::isPackage(std::string_view name) {
    static constexpr std::array<std::string_view, 10> packageExtensions{
        "app", "bundle", "framework", "plugin", "kext", "xcodeproj", "xcworkspace", "playground", "rtfd", "photoslibrary"};
    // Matching is case-insensitive through the lowering: "Tool.APP" gives "app" and counts as a
    // package.
    const std::string extension = loweredExtension(name);
    return std::find(packageExtensions.begin(), packageExtensions.end(), extension) != packageExtensions.end();
}

} // namespace quorvel

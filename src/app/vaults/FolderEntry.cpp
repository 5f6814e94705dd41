// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/vaults/FolderEntry.h"
#include "app/platform/FileStatus.h"
#include "app/platform/FileTypes.h"
#include "app/vaults/FinderNameOrder.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

namespace quorvel {

namespace {

std::string loweredExtension(const std::filesystem::path& name) {
    std::string extension = name.extension().string();
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

// Hidden names (a leading dot) are not listed. None when the folder cannot be listed.
std::optional<std::vector<std::string>> visibleNames(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) return std::nullopt;
    std::vector<std::string> names;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!name.empty() && name.front() != '.') names.push_back(std::move(name));
    }
    if (error) return std::nullopt;
    return names;
}

class Scan {
public:
    Scan(int budget, const std::string& locale) : budget_(budget), order_(locale) {}

    std::vector<FolderEntry> list(const std::filesystem::path& folder) {
        if (budget_ <= 0) return {};
        std::optional<std::vector<std::string>> names = visibleNames(folder);
        if (!names) return {};
        order_.sort(*names);
        std::vector<FolderEntry> folders;
        std::vector<FolderEntry> files;
        for (const std::string& name : *names) {
            if (budget_ <= 0) break;
            std::filesystem::path url = folder / name;
            const std::optional<FileStatus> status = FileStatus::of(url);
            if (!status || status->kind == FileStatus::Kind::symbolicLink) continue;
            if (status->kind == FileStatus::Kind::directory && FolderEntry::isPackage(name)) continue;
            --budget_;
            if (status->kind == FileStatus::Kind::directory) {
                std::vector<FolderEntry> children = list(url);
                std::vector<FinderColorLabel> colors = FinderColorLabel::colors(url);
                folders.push_back(FolderEntry{std::move(url), std::move(children), std::nullopt, std::nullopt, std::move(colors)});
            } else if (status->kind == FileStatus::Kind::regularFile && FolderEntry::isSupportedFile(name)) {
                std::vector<FinderColorLabel> colors = FinderColorLabel::colors(url);
                files.push_back(FolderEntry{std::move(url), std::nullopt, status->modified, status->size, std::move(colors)});
            }
        }
        folders.insert(folders.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
        return folders;
    }

private:
    int budget_;
    FinderNameOrder order_;
};

} // namespace

std::vector<FolderEntry> FolderEntry::list(const std::filesystem::path& folder) {
    return list(folder, itemBudget, FinderNameOrder::userLocale());
}

std::vector<FolderEntry> FolderEntry::list(const std::filesystem::path& folder, int budget, const std::string& locale) {
    return Scan(budget, locale).list(folder);
}

bool FolderEntry::isSupportedFile(const std::filesystem::path& name) {
    const std::string extension = loweredExtension(name.filename());
    if (extension.empty()) return true;
    const FileTypes::Kind kind = FileTypes::kindForExtension(extension);
    if (kind == FileTypes::Kind::image || kind == FileTypes::Kind::text) return true;
    static constexpr std::array<std::string_view, 12> listedExtensions{
        "log", "conf", "cfg", "ini", "toml", "yaml", "yml", "jsonl", "env", "lock", "svg", "mdx"};
    return std::find(listedExtensions.begin(), listedExtensions.end(), extension) != listedExtensions.end();
}

bool FolderEntry::isPackage(const std::filesystem::path& name) {
    static constexpr std::array<std::string_view, 10> packageExtensions{
        "app", "bundle", "framework", "plugin", "kext", "xcodeproj", "xcworkspace", "playground", "rtfd", "photoslibrary"};
    const std::string extension = loweredExtension(name.filename());
    return std::find(packageExtensions.begin(), packageExtensions.end(), extension) != packageExtensions.end();
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the files the program ships outside its executable are (the skill text, the chat
// extension's folder), and the command that starts this very program again. One place decides
// both, so the build tree and an installed copy behave alike.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class ResourceLocator {
public:
    // Looks in `folders`, in order.
    explicit ResourceLocator(std::vector<std::filesystem::path> folders) : folders_(std::move(folders)) {}

    // The folders of a program at `executable`: "resources" beside it (the build tree), then
    // "../share/quorvel" from its folder (an installed copy).
    static ResourceLocator besideExecutable(const std::filesystem::path& executable);
    // The same for the running program; no folders when its location is unknown.
    static ResourceLocator forThisProgram();

    // The first `relative` (a file or a folder) that exists in the folders, or none.
    std::optional<std::filesystem::path> find(const std::filesystem::path& relative) const;
    const std::vector<std::filesystem::path>& folders() const { return folders_; }

    // The running executable's path (/proc/self/exe resolved), empty when unknown.
    static std::filesystem::path executable();
    // How another program starts this one: the executable's path as UTF-8 text; empty when the
    // location is unknown or its path is not UTF-8 (no agent could be given it as text).
    static std::string launchCommand();
    // What the kernel's link text `linkText` of a running executable names now. After a package
    // upgrade replaced the file, the link reads "PATH (deleted)"; the new file at PATH is then
    // the program to start. Empty when neither names an existing file.
    static std::filesystem::path resolveExecutableLink(const std::string& linkText);
    // `path` as UTF-8 text, or empty when its bytes are not UTF-8.
    static std::string utf8Command(const std::filesystem::path& path);

private:
    std::vector<std::filesystem::path> folders_;
};

} // namespace quorvel

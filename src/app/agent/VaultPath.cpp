// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/agent/VaultPath.h"

#include "app/agent/MCPAccessError.h"
#include "app/vaults/FolderEntry.h"

#include <optional>
#include <vector>

namespace quorvel {

namespace {

// Messages passed to MCPAccessError by resolve, one for each kind of refusal; they are the text
// the agent is shown.
const std::string badShape = "Use a visible path relative to an open Quorvel folder.";
const std::string moved = "The vault location changed. Reopen it in Quorvel.";
const std::string linked = "Quorvel MCP does not follow symlinks or enter app packages.";
const std::string noParent = "The parent folder does not exist.";
const std::string exists = "That path already exists. Choose an unused filename.";
const std::string notRegular = "This path is not a regular file.";

// Splits on every '/' and keeps empty components, so "a//b" gives "a", "", "b" and "a/" gives "a",
// "". An empty path gives one empty piece, so the result always has at least one element.
std::vector<std::string> pieces(std::string_view path) {
    std::vector<std::string> result;
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find('/', start);
        result.emplace_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return result;
        start = end + 1;
    }
}

} // namespace

// Rejects empty paths, backslashes and NUL bytes, then any empty component (from a leading,
// trailing or doubled slash) and any component starting with '.'. That one test refuses ".", ".."
// and hidden names alike: "notes/a.md" passes, "/notes" and "notes/../x" do not.
bool VaultPath::isWellFormed(std::string_view path) {
    if (path.empty() || path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos)
        return false;
    for (const std::string& piece : pieces(path))
        if (piece.empty() || piece.front() == '.') return false;
    return true;
}

VaultPath VaultPath::resolve(std::string_view path, const std::filesystem::path& root, Expect expect) {
    if (!isWellFormed(path)) throw MCPAccessError(badShape);
    // The walk starts from a descriptor for the root. Each step asks the folder opened so far
    // about the next name, so the name that was checked and the name that is opened are looked up
    // in the same directory.
    std::optional<VaultDirectory> folder = VaultDirectory::openRoot(root);
    if (!folder) throw MCPAccessError(moved);

    const std::vector<std::string> names = pieces(path);
    std::filesystem::path url = root;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        url /= name;
        const VaultDirectory::Kind kind = folder->kindOf(name);
        if (kind == VaultDirectory::Kind::symbolicLink ||
            (kind == VaultDirectory::Kind::directory && FolderEntry::isPackage(name)))
            throw MCPAccessError(linked);
        // Every component except the last must be a plain directory; it is opened beneath the
        // current folder and then takes its place.
        if (i + 1 < names.size()) {
            if (kind != VaultDirectory::Kind::directory) throw MCPAccessError(noParent);
            folder = folder->folder(name, url);
        } else if (expect == Expect::unusedName && kind != VaultDirectory::Kind::unknown) {
            throw MCPAccessError(exists);
        } else if (expect == Expect::existingFile && kind != VaultDirectory::Kind::regularFile) {
            throw MCPAccessError(notRegular);
        }
    }
    // `names` is never empty, so back() is safe. The folder returned is the one that holds the
    // last name.
    return VaultPath{std::move(url), std::move(*folder), names.back()};
}

} // namespace quorvel

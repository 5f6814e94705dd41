// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/agent/VaultSearch.h"

#include "app/platform/FileTypes.h"
#include "app/platform/VaultDirectory.h"
#include "app/vaults/FolderEntry.h"
#include "core/CaseInsensitiveText.h"
#include "core/TextFileFormat.h"

#include <exception>

namespace quorvel {

namespace {

// Folders are recognised from the entry itself. Any other entry is "image" when FileTypes says so
// from its url, else "text", and only "text" entries can be searched by contents.
const char* kindOf(const FolderEntry& entry) {
    if (entry.isFolder()) return "folder";
    return FileTypes::isImage(entry.url) ? "image" : "text";
}

class Scan {
public:
    // The matcher exists only when a query is given; without one, every entry matches.
    // queryHasBreak_ records whether the query holds a CR or LF, which decides below whether raw
    // UTF-8 bytes may be searched.
    Scan(const VaultSearch& search, VaultSearch::Result& result)
        : search_(search), result_(result),
          matcher_(search.query ? std::optional(CaseInsensitiveText::fromUTF8(*search.query, search.locale)) : std::nullopt),
          queryHasBreak_(search.query && search.query->find_first_of("\r\n") != std::string::npos) {}

    // Walks depth-first with each parent before its children. `prefix` is the parent's
    // vault-relative path plus '/', or empty at the top, so "notes" is followed by "notes/a.md".
    // The path is tested first, so a file whose path already matches is never read.
    void scan(const std::vector<FolderEntry>& entries, const std::string& prefix) {
        for (const FolderEntry& entry : entries) {
            const std::string path = prefix + entry.url.filename().string();
            const char* kind = kindOf(entry);
            if (!matcher_ || matcher_->isFoundInUTF8(path) || contentsMatch(entry, kind, prefix, path))
                result_.matches.push_back({path, kind});
            if (entry.children) scan(*entry.children, path + "/");
        }
    }

private:
    bool contentsMatch(const FolderEntry& entry, std::string_view kind, const std::string& prefix,
                       const std::string& path) {
        // Contents are read only on request, only for text entries, only while fewer than
        // maximumContentFiles have been examined, and only when the size is known and at most
        // maximumContentBytes. `examined` counts every attempt, including files that then fail to
        // read.
        if (!search_.searchContents || kind != "text" || result_.examined >= VaultSearch::maximumContentFiles ||
            !entry.size || *entry.size > VaultSearch::maximumContentBytes)
            return false;
        ++result_.examined;
        try {
            const std::filesystem::path url = search_.root / path;
            // The root is opened once, at the first content read. If opening fails, this file is
            // not a match, and the next file tries again because root_ is still empty.
            if (!root_) root_ = VaultDirectory::openRoot(search_.root);
            if (!root_) return false;
            // Files of one folder come one after another: its descriptor serves them all.
            if (!folder_ || folderPrefix_ != prefix) {
                folder_.reset();
                // The prefix without its trailing slash names the folder beneath the root:
                // "notes/sub/" gives "notes/sub", and an empty prefix gives an empty string.
                folder_ = root_->beneath(prefix.empty() ? std::string() : prefix.substr(0, prefix.size() - 1), url);
                folderPrefix_ = prefix;
            }
            const Bytes bytes = folder_->read(entry.url.filename().string(), url);
            // Checked whole, kept as bytes: plain UTF-8 is searched where it lies. Its text is the
            // same but for the CR of each CR LF, which only a query holding a break could see.
            const TextFileFormat format = TextFileFormat::decode(bytes, 0).format;
            if (format.encoding == TextEncoding::utf8 && (format.lineEnding == LineEnding::lf || !queryHasBreak_))
                return matcher_->isFoundInUTF8(bytes);
            // Other encodings, or CR LF text with a query that holds a break, are searched in
            // their decoded text, which costs a second decode.
            return matcher_->isFoundIn(TextFileFormat::decode(bytes).text);
        } catch (const std::exception&) {
            // Unreadable or undecodable files are simply not matches.
            return false;
        }
    }

    const VaultSearch& search_;
    VaultSearch::Result& result_;
    const std::optional<CaseInsensitiveText> matcher_;
    const bool queryHasBreak_;
    std::optional<VaultDirectory> root_;
    // Cached between calls together with folderPrefix_, the prefix it was opened for.
    std::optional<VaultDirectory> folder_;
    std::string folderPrefix_;
};

} // namespace

VaultSearch::Result VaultSearch::run() const {
    Result result;
    // The tree is listed once, within FolderEntry::itemBudget and in the locale's name order, and
    // the scan starts from the top with an empty prefix.
    Scan(*this, result).scan(FolderEntry::list(root, FolderEntry::itemBudget, locale, false), std::string());
    return result;
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop's shared list of recently used files ($XDG_DATA_HOME/recently-used.xbel), which the
// file manager and the desktop's "recent" views read. An addition touches only the entry of its
// own file: every other program's entries stay byte for byte.

#include <QByteArray>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::RecentlyUsed {

struct Visit {
    std::string path; // absolute, any bytes
    std::string mimeType;
    std::string application; // the name other programs list us under
    std::string exec;        // the command line that opens the file, "%u" standing for it
    std::chrono::system_clock::time_point time;
};

// `$XDG_DATA_HOME/recently-used.xbel`, or `~/.local/share/recently-used.xbel`.
std::filesystem::path defaultFile();

// The list with `visit` recorded: the file's entry gets this application (its count raised) and
// the new times, or is appended. None when `xbel` is not a bookmark list that can be read, which
// is then better left alone than replaced.
std::optional<QByteArray> withVisit(const QByteArray& xbel, const Visit& visit);

// Records `visit` in `file`: read, changed and replaced in one step under a lock that other
// writers of ours honour, retrying when another writer replaced the file meanwhile. False when
// the file could not be read, parsed or written within `patience`.
bool add(const std::filesystem::path& file, const Visit& visit, std::chrono::milliseconds patience);

} // namespace quorvel::RecentlyUsed

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Showing a file or folder to the user in the desktop's file manager.

#include <QByteArray>

#include <chrono>
#include <filesystem>

namespace quorvel::FileManager {

// How long a file manager may take to answer before the containing folder is opened instead; long
// enough for a file manager that D-Bus starts on demand.
inline constexpr std::chrono::milliseconds answerTimeout{5000};

// Shows the file or folder selected in the user's file manager (org.freedesktop.FileManager1
// ShowItems over the session bus); when no file manager answers, opens the containing folder.
// Returns at once; never blocks the window.
void reveal(const std::filesystem::path& path);

// The file:// URI of `path` with its bytes as they are on disk, percent-encoded: Linux names need
// not be UTF-8, and a detour through text would change them.
QByteArray fileURI(const std::filesystem::path& path);

} // namespace quorvel::FileManager

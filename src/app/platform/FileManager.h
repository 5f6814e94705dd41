// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Showing a file or folder in the user's file manager.

#include <filesystem>

namespace quorvel::FileManager {

// Shows the file or folder selected in the user's file manager (org.freedesktop.FileManager1
// ShowItems over the session bus); when no file manager answers, opens the containing folder.
// Returns at once; never blocks the window.
void reveal(const std::filesystem::path& path);

} // namespace quorvel::FileManager

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The deterministic files the open benchmark reads.

#include <filesystem>

struct TextGenerator {
    // Lines of 4 to 15 words, some of them accented, up to about `megabytes` MB.
    static void prose(const std::filesystem::path& path, long megabytes);
    // One line of about `megabytes` MB and no line break anywhere, like minified JSON.
    static void minified(const std::filesystem::path& path, long megabytes);
    // `lines` lines of script code with strings, numbers and comments to colour.
    static void code(const std::filesystem::path& path, long lines);
};

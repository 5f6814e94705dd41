// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cases of the open benchmark, one per process so each starts from a clean heap. Each prints
// "key value" lines (milliseconds, KiB) for bench/open.sh to tabulate.

#include "open/OpenedWindow.h"

#include <filesystem>

struct CaseOptions {
    std::filesystem::path path;
    OpenOptions open;
    int presses = 50; // timed presses of each kind
};

// First paint and memory after opening, then typing in the middle and memory after that.
void openCase(const CaseOptions& options);
// Typing, Return and Backspace at the start, middle and end; paging, scrolling, going to a line,
// finding, and replacing everything by one character and undoing it.
void editCase(const CaseOptions& options);
// A file that is one long line: first paint and typing in its middle and at its end.
void lineCase(const CaseOptions& options);
// A small file: first paint, typing, and the editor's colouring after an edit.
void smallCase(const CaseOptions& options);

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file opened into a window and shown until its text has been painted once. Prints what that
// cost: the time from the start of the read to the view's creation (load_ms) and to its first
// paint (first_paint_ms), and the memory resident before the read (rss_before_kib).

#include "open/OpenSubject.h"

#include <QMainWindow>

#include <filesystem>
#include <memory>

struct OpenOptions {
    bool plain = false; // a bare QPlainTextEdit instead of an editor tab
    bool wraps = false;
};

class OpenedWindow {
public:
    OpenedWindow(const std::filesystem::path& path, const OpenOptions& options);

    OpenSubject& subject() { return *subject_; }

private:
    QMainWindow window_;
    std::unique_ptr<OpenSubject> subject_; // after the window: it goes first
};

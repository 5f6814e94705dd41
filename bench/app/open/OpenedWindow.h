// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file opened into a window and shown until its text has been painted once, with what that
// cost: the time from the start of the read to the first paint and the memory before reading.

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
    double loadMs() const { return loadMs_; }
    double firstPaintMs() const { return firstPaintMs_; }
    long residentBeforeKiB() const { return residentBeforeKiB_; }

private:
    QMainWindow window_;
    std::unique_ptr<OpenSubject> subject_; // after the window: it goes first
    double loadMs_ = 0;
    double firstPaintMs_ = 0;
    long residentBeforeKiB_ = 0;
};

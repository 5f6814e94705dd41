// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the open benchmark drives: a file opened into a view shown in a window, either an editor
// tab or a bare QPlainTextEdit, reached only through what both offer so the figures compare.

#include <QAbstractScrollArea>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>

class QMainWindow;

namespace quorvel {
class EditorDocument;
}

class OpenSubject {
public:
    virtual ~OpenSubject() = default;

    virtual QAbstractScrollArea& view() = 0;
    // The editor's document; null for the bare view.
    virtual quorvel::EditorDocument* document() { return nullptr; }

    virtual std::int64_t length() const = 0;
    virtual std::int64_t lineCount() const = 0;
    // Where line `line` (from 1) starts.
    virtual std::int64_t lineStart(std::int64_t line) const = 0;
    // Where the middle line starts, the far side of the text from both ends.
    std::int64_t middleLineStart() const { return lineStart(lineCount() / 2); }
    // An empty selection at `offset`, scrolled into view.
    virtual void placeCaret(std::int64_t offset) = 0;
    // The caret at the start of line `line` (from 1), the way a user's "go to line" does.
    virtual void goToLine(std::int64_t line) = 0;
    // Selects the next match of `pattern` after the selection (case-insensitive, literal) and
    // returns once it is selected or known to be missing.
    virtual void findNext(const QString& pattern) = 0;
    // Returns once the last find has told all it tells (the editor's "n of m" may follow the match).
    virtual void finishFind() {}
    // Undoes the last edit as the Edit menu does.
    virtual void undo() { QMetaObject::invokeMethod(&view(), "undo"); }
    // Paints what a frame of this view shows now.
    virtual void repaint() { view().viewport()->repaint(); }
};

// Each reads the file itself, so the time spent opening counts from the start of the read.
std::unique_ptr<OpenSubject> openEditor(const std::filesystem::path& path, bool wraps, QMainWindow& window);
std::unique_ptr<OpenSubject> openPlain(const std::filesystem::path& path, bool wraps, QMainWindow& window);

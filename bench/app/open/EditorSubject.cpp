// SPDX-License-Identifier: GPL-3.0-or-later
// An editor tab's text: the document, its view and the line-number ruler a window gives it.

#include "open/OpenSubject.h"

#include "app/editor/EditorDocument.h"
#include "app/workspace/LineNumberRuler.h"
#include "core/DecodedFile.h"

#include <QApplication>
#include <QMainWindow>

namespace {

// Answers length and line questions from the document's snapshot and drives edits, finds and
// repaints through its editor view.
class EditorSubject final : public OpenSubject {
public:
    // Preferences are applied before the ruler is installed and the view is put in the window, so
    // the first layout already uses the chosen wrapping.
    EditorSubject(const std::filesystem::path& path, bool wraps, QMainWindow& window)
        // Read as the editor reads a file the user opens: decoded and digested in one pass.
        : document_(std::make_unique<quorvel::EditorDocument>(path, quorvel::DecodedFile::read(path),
                                                              quorvel::TextFileAccess::Links::follow)) {
        quorvel::EditorPreferences preferences;
        preferences.wrap = wraps;
        document_->apply(preferences);
        quorvel::LineNumberRuler::install(*document_);
        window.setCentralWidget(document_->editor());
    }

    QAbstractScrollArea& view() override { return *document_->editor(); }
    quorvel::EditorDocument* document() override { return document_.get(); }

    std::int64_t length() const override { return document_->snapshot().length(); }
    std::int64_t lineCount() const override { return document_->snapshot().lineCount(); }
    std::int64_t lineStart(std::int64_t line) const override { return document_->snapshot().lineStart(line); }

    // A zero-length selection at `offset` is the caret; scrolling it into view means the next
    // timed action starts where the caret is shown.
    void placeCaret(std::int64_t offset) override {
        quorvel::EditorTextView& editor = *document_->editor();
        editor.setSelectedRange({offset, 0});
        editor.scrollRangeToVisible({offset, 0});
    }

    void goToLine(std::int64_t line) override { document_->goToLine(line); }

    // Returns as soon as the find callback has run or the selection has moved off `before`. So it
    // stops when the match shows, even if the full answer is still pending. On a miss the
    // selection stays put, so it waits for the callback.
    void findNext(const QString& pattern) override {
        quorvel::SearchQuery query;
        query.pattern = pattern.toStdU16String();
        document_->setSearch(query);
        const quorvel::TextRange before = document_->editor()->selectedRange();
        findDone_ = false;
        document_->find(false, [this](bool) { findDone_ = true; });
        while (!findDone_ && document_->editor()->selectedRange() == before)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // Returns at once when no find is pending, since findDone_ starts true and the callback sets
    // it.
    void finishFind() override {
        while (!findDone_) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    void undo() override { document_->history().undo(); }

    // Synchronous repaints; the ruler is painted only when it is visible, so a frame without line
    // numbers pays nothing for it.
    void repaint() override {
        quorvel::EditorTextView& editor = *document_->editor();
        editor.viewport()->repaint();
        if (QWidget* ruler = editor.leftMargin(); ruler && ruler->isVisible()) ruler->repaint();
    }

private:
    std::unique_ptr<quorvel::EditorDocument> document_;
    // True whenever no find started by findNext is still waiting for its callback.
    bool findDone_ = true;
};

} // namespace

std::unique_ptr<OpenSubject> openEditor(const std::filesystem::path& path, bool wraps, QMainWindow& window) {
    return std::make_unique<EditorSubject>(path, wraps, window);
}

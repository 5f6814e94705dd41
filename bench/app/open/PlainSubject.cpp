// SPDX-License-Identifier: GPL-3.0-or-later
// The floor the editor is measured against: QPlainTextEdit given the whole file at once.

#include "open/OpenSubject.h"

#include <QFile>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <stdexcept>

namespace {

class PlainSubject final : public OpenSubject {
public:
    // Reads the whole file in one call and decodes it as UTF-8 before the view sees any of it, so
    // reading and decoding fall inside the caller's timing; a file that cannot be opened throws
    // runtime_error.
    PlainSubject(const std::filesystem::path& path, bool wraps, QMainWindow& window) : view_(new QPlainTextEdit) {
        QFile file(QString::fromStdString(path.string()));
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.string());
        view_->setLineWrapMode(wraps ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        view_->setPlainText(QString::fromUtf8(file.readAll()));
        window.setCentralWidget(view_);
    }

    QAbstractScrollArea& view() override { return *view_; }

    // characterCount() includes the separator after the last block, so one is taken off: "ab"
    // gives 3 - 1 = 2.
    std::int64_t length() const override { return view_->document()->characterCount() - 1; }
    std::int64_t lineCount() const override { return view_->document()->blockCount(); }
    std::int64_t lineStart(std::int64_t line) const override {
        return view_->document()->findBlockByNumber(static_cast<int>(line - 1)).position();
    }

    void placeCaret(std::int64_t offset) override {
        QTextCursor cursor(view_->document());
        // Offsets narrow to int, the type Qt's text positions use.
        cursor.setPosition(static_cast<int>(offset));
        view_->setTextCursor(cursor);
        view_->ensureCursorVisible();
    }

    void goToLine(std::int64_t line) override {
        // A cursor made from a block sits at the block's start, with nothing selected.
        view_->setTextCursor(QTextCursor(view_->document()->findBlockByNumber(static_cast<int>(line - 1))));
        view_->ensureCursorVisible();
    }

    // With no flags, QPlainTextEdit::find searches forward from the cursor, ignores case and
    // selects the match it finds.
    void findNext(const QString& pattern) override { view_->find(pattern); }

private:
    QPlainTextEdit* view_; // owned by the window
};

} // namespace

std::unique_ptr<OpenSubject> openPlain(const std::filesystem::path& path, bool wraps, QMainWindow& window) {
    return std::make_unique<PlainSubject>(path, wraps, window);
}

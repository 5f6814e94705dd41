// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The undo steps of the editing view: a replacement of a range (typing joins the previous typing
// while it goes on) and a step whose undo and redo someone else supplies.

#include "core/TextSnapshot.h"

#include <QUndoCommand>

#include <functional>
#include <string>

namespace quorvel {

class EditorTextView;

// Text an edit removed or inserted. Small text is kept as it is; large text stays in the
// snapshot it came from, so undoing a replace-all over a huge file copies nothing.
struct EditText {
    static constexpr std::int64_t smallLimit = 64 * 1024;

    std::u16string small;
    TextSnapshot source;
    TextRange range;
    bool shared = false;

    static EditText of(const TextSnapshot& text, TextRange range);
    bool isSmall() const { return !shared; }
    std::int64_t length() const { return shared ? range.length : static_cast<std::int64_t>(small.size()); }
};

class TextEditCommand : public QUndoCommand {
public:
    // The edit is already in the text when it is pushed, so its first redo does nothing.
    TextEditCommand(EditorTextView& view, std::int64_t position, EditText removed, EditText added, const QString& name,
                    bool mergeable);

    int id() const override;
    bool mergeWith(const QUndoCommand* other) override;
    void undo() override;
    void redo() override;

    // Set on typing that follows typing without the caret moving away in between.
    bool joinsPrevious = false;

private:
    EditorTextView& view_;
    std::int64_t position_;
    EditText removed_;
    EditText added_;
    bool skipRedo_ = true;
    bool mergeable_;
};

class CustomUndoCommand : public QUndoCommand {
public:
    CustomUndoCommand(const QString& name, std::function<void()> undo, std::function<void()> redo);
    void undo() override { undo_(); }
    void redo() override;

private:
    std::function<void()> undo_;
    std::function<void()> redo_;
    bool skipRedo_ = true;
};

} // namespace quorvel

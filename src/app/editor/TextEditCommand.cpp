// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/TextEditCommand.h"

#include "app/editor/EditorTextView.h"

namespace quorvel {

namespace {
// Every mergeable command shares this id. QUndoStack offers mergeWith only between consecutive
// commands with equal ids other than -1.
constexpr int typingCommandId = 1;
}

// Ranges longer than smallLimit keep only the snapshot and range. Shorter ones are copied out. A
// 100-unit deletion is copied; a 100000-unit one is referenced.
EditText EditText::of(const TextSnapshot& text, TextRange range) {
    EditText result;
    if (range.length > smallLimit) {
        result.source = text;
        result.range = range;
        result.shared = true;
    } else {
        result.small = text.text(range);
    }
    return result;
}

// A command is mergeable only when both of its texts are small, because merging edits the small
// strings directly.
TextEditCommand::TextEditCommand(EditorTextView& view, std::int64_t position, EditText removed, EditText added,
                                 const QString& name, bool mergeable)
    : view_(view), position_(position), removed_(std::move(removed)), added_(std::move(added)),
      mergeable_(mergeable && removed_.isSmall() && added_.isSmall()) {
    setText(name);
}

// -1 tells QUndoStack never to merge this command.
int TextEditCommand::id() const { return mergeable_ ? typingCommandId : -1; }

// next is the command just pushed. The cast holds because only this class returns the typing id.
// Example: "ab" typed at 10 ends at 12. Typing "c" at 12 gives "abc". A backspace removing one
// unit at 12 then meets 12+1==13 and leaves "ab".
bool TextEditCommand::mergeWith(const QUndoCommand* other) {
    const auto* next = static_cast<const TextEditCommand*>(other);
    if (!next->mergeable_ || !next->joinsPrevious) return false;
    std::u16string& added = added_.small;
    std::u16string& removed = removed_.small;
    const std::u16string& nextAdded = next->added_.small;
    const std::u16string& nextRemoved = next->removed_.small;
    const std::int64_t addedEnd = position_ + static_cast<std::int64_t>(added.size());
    if (nextRemoved.empty() && next->position_ == addedEnd) { // typing on
        added += nextAdded;
        return true;
    }
    if (!nextAdded.empty()) return false;
    const auto removedLength = static_cast<std::int64_t>(nextRemoved.size());
    if (next->position_ + removedLength == addedEnd && removedLength <= static_cast<std::int64_t>(added.size())) {
        added.resize(added.size() - nextRemoved.size()); // backspacing over what was typed
        return true;
    }
    // Nothing typed remains. Removing [8,10) just before position 10 prepends the removed text and
    // moves the command to 8.
    if (added.empty() && next->position_ + removedLength == position_) { // backspacing further
        removed = nextRemoved + removed;
        position_ = next->position_;
        return true;
    }
    // A forward delete at the same spot appends what it removed.
    if (added.empty() && next->position_ == position_) { // deleting forward
        removed += nextRemoved;
        return true;
    }
    return false;
}

// Puts the removed text back over the added span and selects it. Breaking coalescing makes the
// next typing start a new step.
void TextEditCommand::undo() {
    view_.restore(position_, added_.length(), removed_);
    view_.setSelectedRange({position_, removed_.length()});
    view_.breakUndoCoalescing();
}

void TextEditCommand::redo() {
    // QUndoStack::push calls redo at once, and the edit is already applied, so only that first
    // call is skipped.
    if (skipRedo_) {
        skipRedo_ = false;
        return;
    }
    view_.restore(position_, removed_.length(), added_);
    view_.setSelectedRange({position_, added_.length()});
    view_.breakUndoCoalescing();
}

CustomUndoCommand::CustomUndoCommand(const QString& name, std::function<void()> undo, std::function<void()> redo)
    : undo_(std::move(undo)), redo_(std::move(redo)) {
    setText(name);
}

// Same first-push skip as TextEditCommand::redo.
void CustomUndoCommand::redo() {
    if (skipRedo_) {
        skipRedo_ = false;
        return;
    }
    redo_();
}

} // namespace quorvel

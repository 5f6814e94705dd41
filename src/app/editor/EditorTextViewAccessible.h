// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a screen reader sees of the editing view: its text, caret and selection through Qt's
// accessibility interfaces, edits made through them, and notices of edits and caret moves. Every
// answer comes from the view's snapshot around the offset asked about, so a very large document
// is never copied whole for it.

#include "core/TextRange.h"
#include "core/TextSnapshot.h"

namespace quorvel {

class EditorTextView;

namespace EditorTextViewAccessible {

// Registers the accessibility factory for EditorTextView; calling it again does nothing. The
// view's constructor calls it.
void install();

// After an edit: `before` is the text before it, `removed` the range it replaced there and
// `inserted` the range of the new text in the text now.
void textReplaced(EditorTextView& view, const TextSnapshot& before, TextRange removed, TextRange inserted);

// The caret moved or the selection changed.
void selectionMoved(EditorTextView& view);

} // namespace EditorTextViewAccessible

} // namespace quorvel

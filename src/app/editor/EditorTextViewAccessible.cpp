// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/EditorTextViewAccessible.h"

namespace quorvel::EditorTextViewAccessible {
void install() {}
void textReplaced(EditorTextView&, const TextSnapshot&, TextRange, TextRange) {}
void selectionMoved(EditorTextView&) {}
} // namespace quorvel::EditorTextViewAccessible

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/TextRange.h"
#include "core/TextSnapshot.h"

namespace quorvel {
class EditorTextView;
}

namespace quorvel::EditorTextViewAccessible {
void install();
void textReplaced(EditorTextView& view, const TextSnapshot& before, TextRange removed, TextRange inserted);
void selectionMoved(EditorTextView& view);
} // namespace quorvel::EditorTextViewAccessible

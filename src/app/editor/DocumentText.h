// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The document's text as its parts (find and replace, colouring) reach it. They see nothing of
// the storage or the view behind it, so either can be replaced, and a part can be tested without
// a view.

#include "app/editor/EditorTextView.h"
#include "core/TextRange.h"
#include "core/TextSnapshot.h"

#include <QString>

#include <string_view>
#include <vector>

namespace quorvel {

class DocumentText {
public:
    using ColoredRange = EditorTextView::ColoredRange;

    // The whole text now, LF-only. Work on another thread takes a copy of the snapshot (O(1), and
    // it stays as it is while the text moves on).
    virtual const TextSnapshot& snapshot() const = 0;
    // Moves with every edit; a result worked out for another version no longer applies.
    virtual qint64 version() const = 0;

    virtual TextRange selectedRange() const = 0;
    // Selects `range` and scrolls it into view.
    virtual void select(TextRange range) = 0;
    // The single way a part edits: one undo step named `action`, the inserted text selected and
    // scrolled into view.
    virtual void replace(TextRange range, std::u16string_view text, const QString& action) = 0;
    // The whole text becomes `text`, as one undo step named `action`, the new text selected.
    // Nothing of either text is copied: undo puts the old snapshot back.
    virtual void replaceAll(TextSnapshot text, const QString& action) = 0;

    // Display-only colours: never an edit, never in the undo history. The ranges come in order of
    // location and do not overlap.
    virtual void setDisplayColors(std::vector<ColoredRange> ranges) = 0;
    virtual void clearDisplayColors() = 0;

protected:
    ~DocumentText() = default;
};

} // namespace quorvel

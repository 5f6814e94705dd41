// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The live text of one document, the only copy of it: edited in place on the main thread, handed
// out as snapshots for everything else (background work, the saved state, undo of large edits).

#include "core/TextSnapshot.h"

namespace quorvel {

class TextStorage {
public:
    TextStorage() = default;
    explicit TextStorage(TextSnapshot text) : text_(std::move(text)) {}
    TextStorage(const TextStorage&) = delete;
    TextStorage& operator=(const TextStorage&) = delete;

    // The text now. Reading it is free. A copy is O(1) and stays as it is whatever happens here
    // later, so it may go to another thread; take it on the thread that edits, as this object
    // itself is for that thread alone.
    const TextSnapshot& snapshot() const { return text_; }

    // Replaces `range` (clamped to the text) with `text`; the storage holds any text given, so
    // keeping it LF-only is the caller's part.
    void replace(TextRange range, std::u16string_view text) { text_ = text_.replacing(range, text); }
    // Puts a whole earlier or decoded state in place (a reload, undoing a replace-all).
    void setText(TextSnapshot text) { text_ = std::move(text); }

private:
    TextSnapshot text_;
};

} // namespace quorvel

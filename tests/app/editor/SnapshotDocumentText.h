// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A document text over a snapshot, with no view and no undo history: the tests of the document's
// parts edit it directly and read what the parts did to it.

#include "app/editor/DocumentText.h"

#include <QStringList>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::test {

class SnapshotDocumentText final : public DocumentText {
public:
    explicit SnapshotDocumentText(std::u16string_view text) : text_(text) {}

    const TextSnapshot& snapshot() const override { return text_; }
    // The whole text as one string, for comparing.
    std::u16string text() const { return text_.text(); }
    qint64 version() const override { return version_; }
    TextRange selectedRange() const override { return selection_; }
    void select(TextRange range) override { selection_ = range; }
    void replace(TextRange range, std::u16string_view text, const QString& action) override {
        edit(range, text);
        actions << action;
        selection_ = {range.location, static_cast<std::int64_t>(text.size())};
    }
    void replaceAll(TextSnapshot text, const QString& action) override {
        text_ = std::move(text);
        changed();
        actions << action;
        selection_ = {0, text_.length()};
    }
    void setDisplayColors(std::vector<ColoredRange> ranges) override { colors = std::move(ranges); }
    void clearDisplayColors() override { colors.clear(); }

    // Types `text` over the selection, as a user would: the caret ends up behind it.
    void type(std::u16string_view text) {
        const TextRange selected = selection_;
        edit(selected, text);
        selection_ = {selected.location + static_cast<std::int64_t>(text.size()), 0};
    }

    // What the document does after every edit (telling its parts).
    std::function<void()> edited;
    // The names of the edits made through replace(), in order.
    QStringList actions;
    std::vector<ColoredRange> colors;

private:
    void edit(TextRange range, std::u16string_view text) {
        text_ = text_.replacing(range, text);
        changed();
    }
    void changed() {
        ++version_;
        if (edited) edited();
    }

    TextSnapshot text_;
    qint64 version_ = 0;
    TextRange selection_;
};

} // namespace quorvel::test

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ruler beside a tab's text: one number per logical line, right-aligned 8 px from the edge
// beside the text, the empty last line after a final line feed included, wrapped continuations
// left blank. It draws only what is visible and looks numbers up in the document's line index.

#include <QPointer>
#include <QWidget>

namespace quorvel {

class EditorDocument;
class EditorTextView;

class LineNumberRuler : public QWidget {
    Q_OBJECT
public:
    static constexpr int thickness = 54;
    static constexpr int labelInset = 8;

    // Installs a ruler into the document's text view (which owns it from then on), unless it has one.
    static LineNumberRuler* install(EditorDocument& document);

    // The labels as drawn: the number and its rectangle, for tests.
    struct Label {
        std::int64_t number;
        QRect rect;
    };
    std::vector<Label> labels() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LineNumberRuler(EditorDocument& document, EditorTextView& view);
    QFont labelFont() const;

    QPointer<EditorDocument> document_;
    EditorTextView& view_;
};

} // namespace quorvel

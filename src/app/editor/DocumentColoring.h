// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Syntax colouring of one document: tokenises a snapshot of its text in the background a moment
// after the last change and paints the tokens in the colours of the window's light or dark palette.

#include "app/editor/DocumentText.h"
#include "core/SyntaxLanguage.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <vector>

namespace quorvel {

class DocumentColoring : public QObject {
    Q_OBJECT
public:
    static constexpr int delayMs = 140;

    // `language` is asked each time: the document's language may change under the colouring.
    DocumentColoring(DocumentText& text, std::function<SyntaxLanguage()> language);

    // Colours the text again after the delay, dropping any colouring under way. `clear` removes
    // the present colours at once (they belong to another language); plain text is only cleared.
    void queue(bool clear);

signals:
    // Tokens were painted (or cleared); for tests and views that wait for colouring.
    void applied();

private:
    void start();

    DocumentText& text_;
    std::function<SyntaxLanguage()> language_;
    QTimer timer_;
    std::uint64_t generation_ = 0;
};

} // namespace quorvel

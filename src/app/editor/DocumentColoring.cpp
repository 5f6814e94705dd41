// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/DocumentColoring.h"

#include "app/BackgroundTask.h"
#include "app/editor/TokenPalette.h"

#include <QApplication>

namespace quorvel {

DocumentColoring::DocumentColoring(DocumentText& text, std::function<SyntaxLanguage()> language)
    : text_(text), language_(std::move(language)) {
    timer_.setSingleShot(true);
    timer_.setInterval(delayMs);
    connect(&timer_, &QTimer::timeout, this, &DocumentColoring::start);
}

void DocumentColoring::queue(bool clear) {
    timer_.stop();
    ++generation_;
    const SyntaxLanguage language = language_();
    if (clear || language == SyntaxLanguage::plain) {
        text_.clearDisplayColors();
        if (language == SyntaxLanguage::plain) {
            emit applied();
            return;
        }
    }
    timer_.start();
}

void DocumentColoring::start() {
    const std::uint64_t generation = generation_;
    const qint64 version = text_.version();
    const SyntaxLanguage language = language_();
    runInBackground(
        // The tokenizer reads one contiguous string: it is put together here, off the main thread,
        // and gone with the pass.
        this, [text = text_.snapshot(), language] { return language.tokens(text.text()); },
        [this, generation, version, language](std::vector<SyntaxLanguage::Token> tokens) {
            if (generation != generation_ || version != text_.version() || language_() != language) return;
            apply(tokens);
        });
}

void DocumentColoring::apply(const std::vector<SyntaxLanguage::Token>& tokens) {
    const TokenPalette& palette = TokenPalette::matching(QApplication::palette());
    std::vector<DocumentText::ColoredRange> colored;
    colored.reserve(tokens.size());
    for (const auto& token : tokens) colored.push_back({token.range, palette.color(token.kind)});
    text_.setDisplayColors(std::move(colored));
    emit applied();
}

} // namespace quorvel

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

namespace {

// Coloured ranges for `tokens` (which come in order of location), built off the main thread: a
// large file has millions of tokens, and the main thread only hands the result to the view.
std::vector<DocumentText::ColoredRange> colored(const std::vector<SyntaxLanguage::Token>& tokens, const TokenPalette& palette) {
    std::vector<DocumentText::ColoredRange> ranges;
    ranges.reserve(tokens.size());
    for (const auto& token : tokens) ranges.push_back({token.range, palette.color(token.kind)});
    return ranges;
}

} // namespace

void DocumentColoring::start() {
    const std::uint64_t generation = generation_;
    const qint64 version = text_.version();
    const SyntaxLanguage language = language_();
    // The palettes are constants; a change of the window's palette queues a new pass.
    const TokenPalette* palette = &TokenPalette::matching(QApplication::palette());
    runInBackground(
        // The tokenizer reads one contiguous string: it is put together here, off the main thread,
        // and gone with the pass.
        this, [text = text_.snapshot(), language, palette] { return colored(language.tokens(text.text()), *palette); },
        [this, generation, version, language](std::vector<DocumentText::ColoredRange> ranges) {
            if (generation != generation_ || version != text_.version() || language_() != language) return;
            text_.setDisplayColors(std::move(ranges));
            emit applied();
        });
}

} // namespace quorvel

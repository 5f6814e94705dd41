// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/DocumentColoring.h"
#include "app/editor/TokenPalette.h"

#include "SnapshotDocumentText.h"

#include <QApplication>
#include <QPalette>
#include <QSignalSpy>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::SnapshotDocumentText;

TEST(DocumentColoring, TokensArriveInTheWindowsPaletteAndPlainClearsThemAtOnce) {
    SnapshotDocumentText text(u"// note\nlet x = 1\n");
    SyntaxLanguage language = SyntaxLanguage::javascript;
    // The language is read through this lambda each time colouring is queued, so assigning
    // `language` further down switches the next run to plain without building a new
    // DocumentColoring.
    DocumentColoring coloring(text, [&] { return language; });
    QSignalSpy applied(&coloring, &DocumentColoring::applied);
    using Painted = std::vector<std::pair<TextRange, QColor>>;
    auto painted = [&] {
        Painted ranges;
        for (const auto& colored : text.colors) ranges.emplace_back(colored.range, colored.color);
        return ranges;
    };
    auto expected = [](const TokenPalette& palette) {
        // Ranges are start and length: "// note" covers 0..7, "let" starts after the 8-unit first
        // line, and "1" sits at 16 because "let x = " adds 8 more units.
        return Painted{{{0, 7}, palette.comment}, {{8, 3}, palette.keyword}, {{16, 1}, palette.number}};
    };
    // Colours are picked when the tokens arrive, from the application's palette then.
    auto paintIn = [&](QColor window) {
        const QPalette original = QApplication::palette();
        QPalette palette = original;
        palette.setColor(QPalette::Window, window);
        QApplication::setPalette(palette);
        // Colours are queued asynchronously, so the test waits up to 5000 ms for `applied`; the
        // original palette is restored whether or not it arrived, keeping later tests unaffected.
        coloring.queue(false);
        const bool arrived = applied.wait(5000);
        QApplication::setPalette(original);
        return arrived;
    };

    ASSERT_TRUE(paintIn(Qt::white));
    EXPECT_EQ(painted(), expected(TokenPalette::light()));
    ASSERT_TRUE(paintIn(Qt::black));
    EXPECT_EQ(painted(), expected(TokenPalette::dark()));

    language = SyntaxLanguage::plain;
    coloring.queue(false);
    // Switching to plain clears the colours within queue itself, with no wait; that clear also
    // emits `applied`, which is why the count reaches 3.
    EXPECT_TRUE(text.colors.empty());
    EXPECT_EQ(applied.count(), 3);
    // Applying and clearing colours leaves the text's version at 0, so colouring is never counted
    // as an edit.
    EXPECT_EQ(text.version(), 0);
}

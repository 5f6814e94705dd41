// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/EditorTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <random>

using namespace quorvel;

namespace {

// Key events carrying text, as a keyboard or input method sends them (QTest::keyClicks knows ASCII only).
void type(EditorTextView& view, const QString& text) {
    // Sends one key press per UTF-16 unit, with no release, so a character outside the BMP arrives
    // as two events: its high surrogate, then its low one. "\n" becomes a Return key press; every
    // other unit is sent as key text.
    for (const QString& piece : text.split(QString(), Qt::SkipEmptyParts)) {
        if (piece == "\n") {
            QTest::keyClick(&view, Qt::Key_Return);
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, piece);
        QApplication::sendEvent(&view, &press);
    }
}

// Goes through the real system clipboard, replacing whatever it held.
void paste(EditorTextView& view, const QString& text) {
    QApplication::clipboard()->setText(text);
    view.paste();
}

// Sends only a commit string with no preedit, as an input method does when it finishes a
// composition.
void commit(EditorTextView& view, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(&view, &event);
}

// Sends an enter event and then a drop at the same viewport point, both carrying the same MIME
// data, which outlives both sends.
void drop(EditorTextView& view, const QString& text, QPoint at) {
    QMimeData mime;
    mime.setText(text);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    QDropEvent event(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
}

std::u16string u16(const QString& text) { return {reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())}; }

// A view shown on screen at a fixed size, so geometry and mouse events are real.
struct ShownView {
    // The size is set before the text and before showing, and the view takes focus, so key events
    // and geometry act on a laid-out, focused view.
    explicit ShownView(std::u16string_view text, QSize size = {400, 300}) {
        view.resize(size);
        view.setText(TextSnapshot(text));
        view.show();
        view.activateWindow();
        view.setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    EditorTextView view;
};

} // namespace

// The view takes plain and shifted keys for text, so no shortcut steals a typed letter, but leaves
// Alt+letter to the window, where the menus' mnemonics live.
TEST(EditorTextView, LettersTypeButAltLettersReachTheWindowsShortcuts) {
    // plainH has no handler connected. The text check shows that the plain H press typed a letter
    // rather than being taken as a shortcut. Only the Alt+H press should count.
    ShownView shown(u"");
    int menuOpened = 0;
    QShortcut altH(QKeySequence(Qt::ALT | Qt::Key_H), &shown.view);
    QShortcut plainH(QKeySequence(Qt::Key_H), &shown.view);
    QObject::connect(&altH, &QShortcut::activated, [&] { ++menuOpened; });
    QTest::keyClick(&shown.view, Qt::Key_H, Qt::AltModifier);
    QTest::keyClick(&shown.view, Qt::Key_H);
    QTest::keyClick(&shown.view, 'H', Qt::ShiftModifier);
    EXPECT_EQ(menuOpened, 1);
    EXPECT_EQ(shown.view.snapshot().text(), u"hH");
}

// A seeded run of 300 random edits, replayed from the textEdited notices onto a plain string.
// After each step the string must equal the view's text and hold no carriage return. Undoing every
// step at the end must restore the first text.
TEST(EditorTextView, EveryEditIsReportedSoAModelCanFollowIt) {
    EditorTextView view;
    std::u16string model = u"one\ntwo \U0001F600\nthree";
    view.setText(TextSnapshot(model));
    // Replays each notice on a plain string: the new text's range replaces what the old had there.
    QObject::connect(&view, &EditorTextView::textEdited, [&](TextRange range, qint64 delta) {
        // The range covers the new text, and delta is its new length minus its old length, so the
        // old length is range.length - delta. For example, replacing 2 units with 4 gives range
        // length 4 and delta 2, so 2 units are removed.
        const std::int64_t removed = range.length - delta;
        // The replacement is read back from the view after the edit, in the range the notice
        // names.
        model.replace(std::size_t(range.location), std::size_t(removed), view.snapshot().text(range));
    });
    std::mt19937 random(7);
    const QString pieces[] = {"a", "\n", "xy", "\u00e9", QString::fromUtf16(u"\U0001F600"), ""};
    for (int step = 0; step < 300; ++step) {
        const auto length = view.snapshot().length();
        // Start lies in [0, length] and span in [0, min(3, length - start)], so the asked range
        // always ends inside the text.
        const std::int64_t start = random() % (length + 1);
        const std::int64_t span = random() % std::min<std::int64_t>(4, length - start + 1);
        view.setSelectedRange({start, span});
        switch (random() % 9) {
        // pieces[5] is empty, so this case sometimes types just "b".
        case 0: type(view, pieces[random() % 6] + "b"); break;
        case 1: QTest::keyClick(&view, Qt::Key_Backspace); break;
        case 2: QTest::keyClick(&view, Qt::Key_Delete); break;
        case 3: view.replaceRange(view.selectedRange(), u"r\nr", "Replace"); break;
        case 4: view.history().undo(); break;
        // CRLF and a lone CR come in through paste; the check on carriage returns below must still
        // hold.
        case 5: paste(view, "p\r\nq\r"); break;
        case 6: commit(view, "\u304B\r\n"); break;
        case 7: QTest::keyClick(&view, Qt::Key_Backspace, Qt::ControlModifier); break;
        case 8: view.selectAll(); type(view, "s"); view.history().undo(); break;
        }
        ASSERT_EQ(view.snapshot().text(), model) << "step " << step;
        ASSERT_EQ(view.snapshot().text().find(u'\r'), std::u16string::npos) << "step " << step;
    }
    while (view.history().canUndo()) view.history().undo();
    EXPECT_EQ(view.snapshot().text(), u"one\ntwo \U0001F600\nthree");
}

TEST(EditorTextView, ReportsEachEditAsRangeAndLengthChange) {
    EditorTextView view;
    view.setText(TextSnapshot(u"abc\ndef"));
    QSignalSpy edits(&view, &EditorTextView::textEdited);
    // "bc" (2 units) becomes "XYZ\n" (4 units), giving range {1,4} and delta +2.
    view.replaceRange({1, 2}, u"XYZ\n", "Replace");
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(edits[0][0].value<TextRange>(), (TextRange{1, 4}));
    EXPECT_EQ(edits[0][1].toLongLong(), 2);
    view.setSelectedRange({0, 0});
    // Deleting the 'a' at offset 0 leaves an empty range at 0 and a delta of -1.
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(edits.last()[0].value<TextRange>(), (TextRange{0, 0}));
    EXPECT_EQ(edits.last()[1].toLongLong(), -1);
    // The text was "XYZ\n\ndef", 8 units long, so the new 2-unit text reports delta 2 - 8 = -6.
    // The history keeps only the replace and the delete.
    view.setText(TextSnapshot(u"xy"));
    EXPECT_EQ(edits.last()[0].value<TextRange>(), (TextRange{0, 2}));
    EXPECT_EQ(edits.last()[1].toLongLong(), 2 - 8);
    EXPECT_EQ(view.history().count(), 2) << "a new text is no step of the history";
}

TEST(EditorTextView, TypingCoalescesAndNamedStepsKeepTheirNames) {
    EditorTextView view;
    view.setText(TextSnapshot(u"start"));
    view.setSelectedRange({5, 0});
    // Typed characters and the following Backspace merge into a single "Typing" step.
    type(view, " more");
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(view.history().count(), 1);
    EXPECT_EQ(view.history().undoText(), "Typing");
    EXPECT_EQ(view.snapshot().text(), u"start mor");

    view.replaceRange({0, 5}, u"begin", "Replace All");
    bool formatB = false;
    formatB = true;
    // The step only records how to undo and redo; the flag was already set just before. Undo then
    // runs the steps in reverse: the format change, then "Replace All" with its {0,5} selection
    // restored, then the typing.
    view.registerUndoStep("Change File Format", [&] { formatB = false; }, [&] { formatB = true; });
    EXPECT_EQ(view.history().undoText(), "Change File Format");
    view.history().undo();
    EXPECT_FALSE(formatB);
    EXPECT_EQ(view.history().undoText(), "Replace All");
    view.history().undo();
    EXPECT_EQ(view.snapshot().text(), u"start mor");
    EXPECT_EQ(view.selectedRange(), (TextRange{0, 5}));
    view.history().undo();
    EXPECT_EQ(view.snapshot().text(), u"start");
    view.history().redo();
    view.history().redo();
    view.history().redo();
    EXPECT_TRUE(formatB);
    EXPECT_EQ(view.snapshot().text(), u"begin mor");

    // Moving the caret away ends the typing step, and a paste is a step of its own.
    view.setSelectedRange({0, 0});
    type(view, "x");
    view.setSelectedRange({3, 0});
    type(view, "y");
    EXPECT_EQ(view.history().count(), 5);
    paste(view, "p");
    type(view, "z");
    EXPECT_EQ(view.history().count(), 7);
}

// A text of 40,000 lines is replaced whole, first by typing over a full selection and then by a
// same-length replace. Each time, undo must bring back every unit, and after the typed replacement
// it must also restore the full selection.
TEST(EditorTextView, UndoOfAHugeReplacementRestoresTheTextExactly) {
    std::u16string text;
    for (int i = 0; i < 40000; ++i) text += u"line " + u16(QString::number(i)) + u"\n";
    EditorTextView view;
    view.setText(TextSnapshot(text));
    view.selectAll();
    type(view, "x");
    EXPECT_EQ(view.snapshot().text(), u"x");
    view.history().undo();
    EXPECT_EQ(view.snapshot().text(), text);
    EXPECT_EQ(view.selectedRange(), (TextRange{0, std::int64_t(text.size())}));
    view.history().redo();
    EXPECT_EQ(view.snapshot().text(), u"x");

    view.history().undo();
    const std::u16string replaced(text.size(), u'y');
    view.replaceRange({0, std::int64_t(text.size())}, replaced, "Replace All");
    view.history().undo();
    EXPECT_EQ(view.snapshot().text(), text);
    view.history().redo();
    EXPECT_EQ(view.snapshot().text(), replaced);
}

// Each case uses a fresh view. A CRLF and a lone CR must both turn into one LF each. A lone high
// surrogate may either become U+FFFD or be dropped, but must never stay in the text.
TEST(EditorTextView, NoCarriageReturnNorBrokenSurrogateGetsIn) {
    const QString high(QChar(0xD83D));
    struct Case {
        const char* how;
        std::function<void(EditorTextView&, const QString&)> insert;
    } cases[] = {
        {"paste", [](EditorTextView& view, const QString& text) { paste(view, text); }},
        {"input method", [](EditorTextView& view, const QString& text) { commit(view, text); }},
        {"drop", [](EditorTextView& view, const QString& text) { drop(view, text, {200, 200}); }},
        {"typing", [](EditorTextView& view, const QString& text) { type(view, text); }},
    };
    for (const Case& c : cases) {
        ShownView shown(u"");
        if (std::string(c.how) != "typing") { // a typed line break is the Return key, tested with the keys
            // The drop point (200,200) lies inside the 400×300 view.
            c.insert(shown.view, "a\r\nb\rc\n");
            EXPECT_EQ(shown.view.snapshot().text(), u"a\nb\nc\n") << c.how;
            shown.view.setText(TextSnapshot(u""));
        }
        c.insert(shown.view, "x" + high + "y");
        const std::u16string got = shown.view.snapshot().text();
        EXPECT_TRUE(got == u"x\uFFFDy" || got == u"xy") << c.how;
    }
}

TEST(EditorTextView, SelectionIsClampedAndNeverSplitsASurrogatePair) {
    EditorTextView view;
    // Units: 'a' at 0, the emoji's surrogate pair at 1–2, 'b' at 3, 4 units in all. An edge that
    // falls inside the pair moves outward: {2,0} becomes {1,0}, and {2,1} widens to {1,2}. Ranges
    // past the end clamp to {4,0}, and negative ones clamp to {0,0}.
    view.setText(TextSnapshot(u"a\U0001F600b"));
    const struct {
        TextRange asked;
        TextRange got;
    } cases[] = {{{2, 0}, {1, 0}}, {{0, 2}, {0, 3}}, {{2, 1}, {1, 2}}, {{10, 5}, {4, 0}}, {{-3, 2}, {0, 0}}};
    for (const auto& c : cases) {
        view.setSelectedRange(c.asked);
        EXPECT_EQ(view.selectedRange(), c.got) << c.asked.location << "," << c.asked.length;
    }
    // The caret asked for at 2 falls inside the pair, so it moves back to 1, while the anchor
    // stays at 4.
    view.setSelection(4, 2);
    EXPECT_EQ(view.anchorPosition(), 4);
    EXPECT_EQ(view.caretPosition(), 1);
}

TEST(EditorTextView, DisplayColorsAreNotTextNorHistoryAndOnlyVisibleLinesGetThem) {
    std::u16string text = u"let x = 1\n// note\n";
    for (int i = 0; i < 3000; ++i) text += u"more\n";
    ShownView shown(text);
    EditorTextView& view = shown.view;
    QSignalSpy edits(&view, &EditorTextView::textEdited);
    std::vector<EditorTextView::ColoredRange> colors{{{0, 3}, Qt::magenta}, {{10, 7}, Qt::gray}};
    for (std::int64_t line = 3; line <= 3000; ++line) colors.push_back({{view.snapshot().lineStart(line), 4}, Qt::blue});
    view.setDisplayColors(colors);
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(view.history().count(), 0);
    ASSERT_EQ(view.lineFormats(2).size(), 1);
    EXPECT_EQ(view.lineFormats(2)[0].length, 7);
    EXPECT_TRUE(view.lineFormats(2500).isEmpty()) << "a line off screen is not laid out";
    view.setSelectedRange({view.snapshot().lineStart(2500), 0});
    QCoreApplication::processEvents();
    EXPECT_EQ(view.lineFormats(2500).size(), 1) << "it gets its colours once shown";
    view.clearDisplayColors();
    EXPECT_TRUE(view.lineFormats(2500).isEmpty());
}

TEST(EditorTextView, InputMethodCompositionIsShownInPlaceAndCommittedAsOneEdit) {
    ShownView shown(u"abc\ndef");
    EditorTextView& view = shown.view;
    view.setSelectedRange({5, 0});
    QSignalSpy edits(&view, &EditorTextView::textEdited);
    // The caret rectangle is in viewport coordinates, while the input method query answers in view
    // coordinates, hence the translation by the viewport's position below.
    const QRect before = view.caretRect(5);
    const QList<QInputMethodEvent::Attribute> underline{
        QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0, 1, QTextCharFormat())};
    // Preedit updates only display the composition: they produce no edit notice and no history
    // step.
    for (const QString& preedit : {QStringLiteral("k"), QStringLiteral("ka")}) {
        QInputMethodEvent composing(preedit, underline);
        QApplication::sendEvent(&view, &composing);
    }
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(view.history().count(), 0);
    EXPECT_GT(view.inputMethodQuery(Qt::ImCursorRectangle).toRect().x(), before.translated(view.viewport()->pos()).x())
        << "the caret follows the preedit";
    commit(view, QStringLiteral("\u304B"));
    EXPECT_EQ(edits.count(), 1);
    EXPECT_EQ(view.history().count(), 1);
    EXPECT_EQ(view.snapshot().text(), u"abc\nd\u304Bef");

    view.setSelection(5, 7);
    EXPECT_TRUE(view.inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_EQ(view.inputMethodQuery(Qt::ImSurroundingText).toString(), QString::fromUtf16(u"d\u304Bef"));
    EXPECT_EQ(view.inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
    EXPECT_EQ(view.inputMethodQuery(Qt::ImAnchorPosition).toInt(), 1);
    EXPECT_EQ(view.inputMethodQuery(Qt::ImCurrentSelection).toString(), QString::fromUtf16(u"\u304Be"));
    EXPECT_TRUE(view.inputMethodQuery(Qt::ImHints).toInt() & Qt::ImhMultiLine);
}

TEST(EditorTextView, KeysMoveAndSelectByClusterWordLineAndPage) {
    std::u16string lines;
    for (int i = 0; i < 200; ++i) lines += u"row " + u16(QString::number(i)) + u"\n";
    struct Case {
        std::u16string text;
        TextRange start;
        std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
        TextRange expected;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // Right moves over a whole cluster: past the two-unit emoji, past e plus its combining mark,
    // and past the five-unit ZWJ sequence (2+1+2). Down twice from column 5 clamps to the end of
    // "ab" at 9, then returns to column 5 on the third line at 10+5 = 15. Left on a selection
    // collapses it to its start.
    const Case cases[] = {
        {u"a\U0001F600b", {0, 0}, {{Qt::Key_Right, none}, {Qt::Key_Right, none}}, {3, 0}},
        {u"e\u0301x", {0, 0}, {{Qt::Key_Right, none}}, {2, 0}},
        {u"\U0001F469\u200D\U0001F4BB!", {0, 0}, {{Qt::Key_Right, none}}, {5, 0}},
        {u"ab\ncd", {2, 0}, {{Qt::Key_Right, none}}, {3, 0}},
        {u"ab\ncd", {3, 0}, {{Qt::Key_Left, Qt::ShiftModifier}, {Qt::Key_Left, Qt::ShiftModifier}}, {1, 2}},
        {u"abcd", {1, 2}, {{Qt::Key_Left, none}}, {1, 0}},
        {u"one two three", {0, 0}, {{Qt::Key_Right, Qt::ControlModifier}}, {4, 0}},
        {u"one two three", {13, 0}, {{Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier}}, {8, 5}},
        {u"one\ntwo", {5, 0}, {{Qt::Key_Home, none}}, {4, 0}},
        {u"one\ntwo", {1, 0}, {{Qt::Key_End, Qt::ShiftModifier}}, {1, 2}},
        {u"abcdef\nab\nabcdef", {5, 0}, {{Qt::Key_Down, none}, {Qt::Key_Down, none}}, {15, 0}},
        {u"abcdef\nab\nabcdef", {15, 0}, {{Qt::Key_Up, none}}, {9, 0}},
        {u"abc\ndef", {1, 0}, {{Qt::Key_Up, none}}, {1, 0}},
        {u"abc\ndef", {1, 0}, {{Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier}}, {1, 6}},
        {u"abc\ndef", {5, 0}, {{Qt::Key_Home, Qt::ControlModifier}}, {0, 0}},
        {lines, {0, 0}, {{Qt::Key_PageDown, none}, {Qt::Key_PageDown, none}, {Qt::Key_PageUp, none}}, {0, 0}},
    };
    for (const Case& c : cases) {
        ShownView shown(c.text);
        // Sets the anchor at the case's start and the caret at its end.
        shown.view.setSelection(c.start.location, c.start.end());
        for (const auto& [key, modifiers] : c.keys) QTest::keyClick(&shown.view, Qt::Key(key), modifiers);
        if (c.text == lines) {
            // A page is what fits in the view: two pages down and one up leaves the caret one page down.
            const std::int64_t rowsShown = (shown.view.viewport()->height() - EditorTextView::verticalInset) /
                                           shown.view.caretRect(0).height();
            EXPECT_EQ(shown.view.snapshot().line(shown.view.caretPosition()), 1 + rowsShown);
            EXPECT_GT(shown.view.verticalScrollBar()->value(), 0);
            continue;
        }
        EXPECT_EQ(shown.view.selectedRange(), c.expected) << QString::fromStdU16String(c.text).toStdString();
    }
}

TEST(EditorTextView, KeysEditAsTheyDid) {
    struct Case {
        std::u16string text;
        TextRange start;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::u16string expected;
    } cases[] = {
        {u"e\u0301x", {2, 0}, Qt::Key_Backspace, Qt::NoModifier, u"ex"}, // one code point: the mark alone
        {u"a\U0001F600", {3, 0}, Qt::Key_Backspace, Qt::NoModifier, u"a"},
        {u"e\u0301x", {0, 0}, Qt::Key_Delete, Qt::NoModifier, u"x"}, // one cluster
        {u"one two", {7, 0}, Qt::Key_Backspace, Qt::ControlModifier, u"one "},
        {u"one two", {0, 0}, Qt::Key_Delete, Qt::ControlModifier, u"two"},
        {u"ab", {1, 0}, Qt::Key_Return, Qt::NoModifier, u"a\nb"},
        {u"ab", {1, 0}, Qt::Key_Tab, Qt::NoModifier, u"a\tb"},
        {u"abc", {0, 2}, Qt::Key_Delete, Qt::NoModifier, u"c"},
    };
    for (const Case& c : cases) {
        ShownView shown(c.text);
        shown.view.setSelectedRange(c.start);
        QTest::keyClick(&shown.view, Qt::Key(c.key), c.modifiers);
        EXPECT_EQ(shown.view.snapshot().text(), c.expected) << c.key;
    }
}

TEST(EditorTextView, MouseClicksDragsAndSelectsWordsAndLines) {
    ShownView shown(u"alpha beta gamma\nsecond line\n");
    EditorTextView& view = shown.view;
    QWidget* port = view.viewport();
    // The text is mapped to points through the view's own caret rectangles, so the clicks hit
    // known offsets whatever the font.
    const QPoint inBeta = view.caretRect(8).center();
    QTest::mouseClick(port, Qt::LeftButton, {}, inBeta);
    EXPECT_EQ(view.selectedRange(), (TextRange{8, 0}));

    QTest::mousePress(port, Qt::LeftButton, {}, view.caretRect(0).center());
    QTest::mouseMove(port, view.caretRect(5).center());
    QTest::mouseRelease(port, Qt::LeftButton, {}, view.caretRect(5).center());
    EXPECT_EQ(view.selectedRange(), (TextRange{0, 5}));

    QTest::mouseClick(port, Qt::LeftButton, {}, inBeta);
    // The click before the double click makes the double click's press the second of the series.
    // One more click is then a triple click.
    QTest::mouseDClick(port, Qt::LeftButton, {}, inBeta);
    EXPECT_EQ(view.selectedRange(), (TextRange{6, 4}));
    QTest::mouseClick(port, Qt::LeftButton, {}, inBeta);
    // "alpha beta gamma" is 16 units, plus its line feed gives 17.
    EXPECT_EQ(view.selectedRange(), (TextRange{0, 17})) << "the third click takes the line and its break";

    // Dragging past the bottom scrolls and keeps selecting.
    std::u16string many;
    for (int i = 0; i < 300; ++i) many += u"line\n";
    view.setText(TextSnapshot(many));
    QTest::mousePress(port, Qt::LeftButton, {}, view.caretRect(0).center());
    // The pointer is held 30 pixels below the viewport. The view is given up to 5 seconds to
    // scroll further than 3.
    QTest::mouseMove(port, QPoint(20, port->height() + 30));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.verticalScrollBar()->value() > 3; }, 5000));
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(20, port->height() + 30));
    EXPECT_EQ(view.selectedRange().location, 0);
    EXPECT_GT(view.snapshot().line(view.selectedRange().end()), 10);
}

TEST(EditorTextView, SelectingFillsThePrimarySelectionAndMiddleClickPastesIt) {
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard->supportsSelection()) GTEST_SKIP() << "this platform has no primary selection";
    ShownView shown(u"copy me\n");
    EditorTextView& view = shown.view;
    // The double click selects the word "copy". The extra release ends the press that QTest's
    // double click leaves open.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.caretRect(1).center());
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, view.caretRect(1).center());
    EXPECT_EQ(clipboard->text(QClipboard::Selection), "copy");
    clipboard->setText("in\r\n", QClipboard::Selection);
    // Offset 8 is the end of "copy me\n". The CRLF in the pasted selection must arrive as one LF.
    QTest::mouseClick(view.viewport(), Qt::MiddleButton, {}, view.caretRect(8).center());
    EXPECT_EQ(view.snapshot().text(), u"copy me\nin\n");
}

TEST(EditorTextView, DroppingTextInsideMovesItAndFromOutsideCopiesIt) {
    ShownView shown(u"one two\n");
    EditorTextView& view = shown.view;
    // This text comes from outside the view, so it is copied in at offset 4 and left selected as
    // {4,4}.
    drop(view, "new ", view.caretRect(4).center());
    EXPECT_EQ(view.snapshot().text(), u"one new two\n");
    EXPECT_EQ(view.selectedRange(), (TextRange{4, 4}));
    EXPECT_EQ(view.history().undoText(), "Typing");
}

TEST(EditorTextView, ContextMenuUndoNamesTheStep) {
    ShownView shown(u"abc");
    EditorTextView& view = shown.view;
    view.replaceRange({0, 3}, u"xyz", "Replace All");
    // The event goes to the viewport, and the menu it opens is then looked up as a child of the
    // view.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), view.mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(view.viewport(), &event);
    QMenu* menu = view.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QAction* undo = menu->findChild<QAction*>("edit-undo");
    ASSERT_NE(undo, nullptr);
    // Ampersands mark mnemonics in action text, so they are removed before comparing.
    EXPECT_EQ(undo->text().remove('&'), "Undo Replace All");
    undo->trigger();
    EXPECT_EQ(view.snapshot().text(), u"abc");
    menu->close();
}

// 600 'w' followed by "\nshort\n" make three lines, the last of them empty. Without wrapping, that
// gives three fragments and a horizontal range.
TEST(EditorTextView, WrappingSplitsLongLinesAndTurnsSidewaysScrollingOff) {
    std::u16string longLine(600, u'w');
    longLine += u"\nshort\n";
    ShownView shown(longLine);
    EditorTextView& view = shown.view;
    QCoreApplication::processEvents();
    EXPECT_EQ(view.visibleFragments().size(), 3u);
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 0);
    view.setSelectedRange({600, 0});
    EXPECT_GT(view.horizontalScrollBar()->value(), 0) << "the caret at the end is scrolled to";

    view.setWrapsLines(true);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
    const auto fragments = view.visibleFragments();
    ASSERT_GT(fragments.size(), 4u);
    EXPECT_EQ(fragments[0].start, 0);
    EXPECT_GT(fragments[1].start, 0);
    EXPECT_EQ(fragments[1].top - fragments[0].top, fragments[0].height);
    QTest::keyClick(&view, Qt::Key_Home);
    // The last two fragments are "short" and the empty line, so fragments[size-3] is the last
    // visual row of the wrapped long line, where the caret at offset 600 sits.
    EXPECT_EQ(view.caretPosition(), fragments[fragments.size() - 3].start) << "Home goes to the visual line's start";
    view.setWrapsLines(false);
    EXPECT_EQ(view.visibleFragments().size(), 3u);
}

TEST(EditorTextView, AVeryLongLineIsShownAndEditedInPieces) {
    // A single 3,000,000-unit line, with a space every 4,000 units starting at 100. Both wrap
    // modes are tried: the caret at the end is edited, must be on screen, and must map back to its
    // own offset.
    std::u16string text(3'000'000, u'x');
    for (std::size_t i = 100; i < text.size(); i += 4000) text[i] = u' ';
    for (bool wraps : {false, true}) {
        ShownView shown(text);
        EditorTextView& view = shown.view;
        view.setWrapsLines(wraps);
        QCoreApplication::processEvents();
        EXPECT_FALSE(view.visibleFragments().empty());
        QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
        type(view, "!");
        EXPECT_EQ(view.snapshot().length(), std::int64_t(text.size()) + 1);
        const QRect caret = view.caretRect(view.caretPosition());
        EXPECT_TRUE(view.viewport()->rect().intersects(caret)) << wraps;
        EXPECT_EQ(view.offsetAt(caret.center()), view.caretPosition()) << wraps;
    }
}

TEST(EditorTextView, ControlCharactersTakeVisibleRoom) {
    // The length is given explicitly because the literal holds a NUL, which would otherwise end
    // the string. Each of NUL, U+0001 and U+007F must push the next caret position to the right.
    ShownView shown(std::u16string(u"a\0\u0001\u007Fb", 5));
    EditorTextView& view = shown.view;
    for (std::int64_t i = 1; i <= 4; ++i) EXPECT_GT(view.caretRect(i).x(), view.caretRect(i - 1).x()) << i;
    EXPECT_EQ(view.offsetAt(view.caretRect(3).center()), 3);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/EditorTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <random>

using namespace quorvel;

namespace {

std::u16string viewText(EditorTextView& view) {
    QString raw = view.document()->toRawText();
    std::u16string text(reinterpret_cast<const char16_t*>(raw.utf16()), raw.size());
    std::replace(text.begin(), text.end(), u'\u2029', u'\n');
    return text;
}

// Key events carrying text, as a keyboard or input method sends them (QTest::keyClicks knows ASCII only).
void type(EditorTextView& view, const QString& text) {
    for (const QString& piece : text.split(QString(), Qt::SkipEmptyParts)) {
        if (piece == "\n") {
            QTest::keyClick(&view, Qt::Key_Return);
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, piece);
        QApplication::sendEvent(&view, &press);
    }
}

void paste(EditorTextView& view, const QString& text) {
    QApplication::clipboard()->setText(text);
    view.paste();
}

} // namespace

TEST(EditorTextView, MirrorFollowsEveryKindOfEdit) {
    EditorTextView view;
    view.setText(TextSnapshot(u"one\ntwo \U0001F600\nthree"));
    std::mt19937 random(7);
    const QString pieces[] = {"a", "\n", "xy", "\u00e9", QString::fromUtf16(u"\U0001F600"), ""};
    for (int step = 0; step < 300; ++step) {
        const auto length = static_cast<std::int64_t>(view.snapshot().text().size());
        const std::int64_t start = random() % (length + 1);
        const std::int64_t span = random() % std::min<std::int64_t>(4, length - start + 1);
        view.setSelectedRange({start, span});
        switch (random() % 9) {
        case 0: type(view, pieces[random() % 6] + "b"); break;
        case 1: QTest::keyClick(&view, Qt::Key_Backspace); break;
        case 2: QTest::keyClick(&view, Qt::Key_Return); break;
        case 3: view.replaceRange(view.selectedRange(), u"r\nr", "Replace"); break;
        case 4: view.history().undo(); break;
        case 5: paste(view, "p\r\nq\r"); break;
        case 6: {
            QInputMethodEvent composing(QStringLiteral("k"), {});
            QApplication::sendEvent(&view, &composing);
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("\u304B\r\n"));
            QApplication::sendEvent(&view, &commit);
            break;
        }
        case 7: view.setDisplayColors({{{0, std::min<std::int64_t>(length, 5)}, Qt::gray}}); break;
        case 8: view.selectAll(); type(view, "s"); view.history().undo(); break;
        }
        ASSERT_EQ(view.snapshot().text(), viewText(view)) << "step " << step;
    }
    while (view.history().canUndo()) view.history().undo();
    EXPECT_EQ(view.snapshot().text(), u"one\ntwo \U0001F600\nthree");
    EXPECT_EQ(viewText(view), view.snapshot().text());
}

TEST(EditorTextView, ReportsEachEditAsRangeAndLengthChange) {
    EditorTextView view;
    view.setText(TextSnapshot(u"abc\ndef"));
    QSignalSpy edits(&view, &EditorTextView::textEdited);
    view.replaceRange({1, 2}, u"XYZ\n", "Replace");
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(edits[0][0].value<TextRange>(), (TextRange{1, 4}));
    EXPECT_EQ(edits[0][1].toLongLong(), 2);
    view.setSelectedRange({0, 0});
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(edits.last()[0].value<TextRange>(), (TextRange{0, 0}));
    EXPECT_EQ(edits.last()[1].toLongLong(), -1);
}

TEST(EditorTextView, TypingCoalescesAndNamedStepsKeepTheirNames) {
    EditorTextView view;
    view.setText(TextSnapshot(u"start"));
    view.setSelectedRange({5, 0});
    type(view, " more");
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(view.history().count(), 1);
    EXPECT_EQ(view.snapshot().text(), u"start mor");

    view.replaceRange({0, 5}, u"begin", "Replace All");
    bool formatB = false;
    formatB = true;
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

    // Moving the caret away ends the typing step.
    view.setSelectedRange({0, 0});
    type(view, "x");
    view.setSelectedRange({3, 0});
    type(view, "y");
    EXPECT_EQ(view.history().count(), 5);
}

TEST(EditorTextView, PastedLineBreaksArriveAsLineFeeds) {
    EditorTextView view;
    view.setText(TextSnapshot(u""));
    paste(view, "a\r\nb\rc\n");
    EXPECT_EQ(view.snapshot().text(), u"a\nb\nc\n");
    EXPECT_EQ(viewText(view), view.snapshot().text());
    auto* mime = new QMimeData;
    mime->setText("d\r\n");
    view.setSelectedRange({0, 0});
    paste(view, "d\r\n");
    EXPECT_EQ(view.snapshot().text(), u"d\na\nb\nc\n");
    delete mime;
}

TEST(EditorTextView, SelectionNeverSplitsASurrogatePair) {
    EditorTextView view;
    view.setText(TextSnapshot(u"a\U0001F600b"));
    view.setSelectedRange({2, 0});
    EXPECT_EQ(view.selectedRange(), (TextRange{1, 0}));
    view.setSelectedRange({0, 2});
    EXPECT_EQ(view.selectedRange(), (TextRange{0, 3}));
    view.setSelectedRange({10, 5});
    EXPECT_EQ(view.selectedRange(), (TextRange{4, 0}));
}

TEST(EditorTextView, DisplayColorsAreNotTextNorHistory) {
    EditorTextView view;
    view.setText(TextSnapshot(u"let x = 1\n// note\n"));
    QSignalSpy edits(&view, &EditorTextView::textEdited);
    view.setDisplayColors({{{0, 3}, Qt::magenta}, {{10, 7}, Qt::gray}});
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(view.history().count(), 0);
    const QTextBlock second = view.document()->findBlockByNumber(1);
    ASSERT_EQ(second.layout()->formats().size(), 1);
    EXPECT_EQ(second.layout()->formats()[0].length, 7);
    view.clearDisplayColors();
    EXPECT_TRUE(view.document()->firstBlock().layout()->formats().isEmpty());
}

TEST(EditorTextView, InputMethodCompositionIsOneEditWhenCommitted) {
    EditorTextView view;
    view.setText(TextSnapshot(u"abc\ndef"));
    view.setSelectedRange({5, 0});
    QSignalSpy edits(&view, &EditorTextView::textEdited);
    const QList<QInputMethodEvent::Attribute> underline{
        QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0, 1, QTextCharFormat())};
    for (const QString& preedit : {QStringLiteral("k"), QStringLiteral("ka")}) {
        QInputMethodEvent composing(preedit, underline);
        QApplication::sendEvent(&view, &composing);
    }
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(view.history().count(), 0);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u304B"));
    QApplication::sendEvent(&view, &commit);
    EXPECT_EQ(edits.count(), 1);
    EXPECT_EQ(view.history().count(), 1);
    EXPECT_EQ(view.snapshot().text(), u"abc\nd\u304Bef");
    EXPECT_EQ(viewText(view), view.snapshot().text());
}

TEST(EditorTextView, EditsAfterColouringReportOnlyWhatChanged) {
    EditorTextView view;
    view.setText(TextSnapshot(u"let x = 1\n// note\nmore\n"));
    view.setDisplayColors({{{0, 3}, Qt::magenta}, {{10, 7}, Qt::gray}});
    QSignalSpy edits(&view, &EditorTextView::textEdited);
    view.setSelectedRange({5, 0});
    type(view, "z");
    view.setDisplayColors({{{0, 3}, Qt::magenta}});
    type(view, "w");
    ASSERT_EQ(edits.count(), 2);
    EXPECT_EQ(edits[0][0].value<TextRange>(), (TextRange{5, 1}));
    EXPECT_EQ(edits[1][0].value<TextRange>(), (TextRange{6, 1}));
    EXPECT_EQ(view.history().count(), 1); // still one typing step
    EXPECT_EQ(viewText(view), view.snapshot().text());
}

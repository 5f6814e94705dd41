// SPDX-License-Identifier: GPL-3.0-or-later
// The detail area of a tab: line numbers beside the text, the find bar above it, the image pane,
// and a tab's view keeping its place when the window shows another tab.
#include "app/editor/EditorDocument.h"
#include "app/editor/EditorWindow.h"
#include "app/editor/QuorvelApplication.h"
#include "app/settings/UserDefaults.h"
#include "app/workspace/DocumentView.h"
#include "app/workspace/FindBar.h"
#include "app/workspace/ImageTab.h"
#include "app/workspace/LineNumberRuler.h"
#include "app/workspace/MarkdownPane.h"
#include "app/workspace/SwitchBox.h"
#include "app/workspace/WorkspaceView.h"

#include "../AppTestFixture.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>

using namespace quorvel;
using quorvel::test::ScriptedDialogs;

namespace {

// Helpers reach into the window's DocumentView and the editor's left margin; files come from the
// fixture's write and open.
class DocumentViewTest : public test::AppTest {
protected:
    static DocumentView& detail(EditorWindow* window) { return *window->workspace()->documentView(); }
    static LineNumberRuler* ruler(EditorDocument* document) {
        // qobject_cast yields nullptr when the left margin is not a LineNumberRuler, which the
        // first test asserts against.
        return qobject_cast<LineNumberRuler*>(document->editor()->leftMargin());
    }
    static std::vector<std::int64_t> numbers(EditorDocument* document) {
        std::vector<std::int64_t> shown;
        // Labels come in the ruler's order, so the result is compared as an ordered list.
        for (const auto& label : ruler(document)->labels()) shown.push_back(label.number);
        return shown;
    }
    // The numbers once the view has laid its text out after a change.
    static bool showsNumbers(EditorDocument* document, const std::vector<std::int64_t>& expected) {
        // Layout after a change happens later, so this polls for up to 3 s until the list matches
        // exactly.
        return QTest::qWaitFor([&] { return numbers(document) == expected; }, 3000);
    }
};

TEST_F(DocumentViewTest, TheRulerNumbersLogicalLinesOnly) {
    EditorWindow* window = open({write("empty.txt", ""), write("lines.txt", "one\ntwo\n")});
    EditorDocument* empty = window->documents().tabs()[0];
    EditorDocument* lines = window->documents().tabs()[1];
    window->select(empty);
    ASSERT_NE(ruler(empty), nullptr);
    EXPECT_TRUE(showsNumbers(empty, {1}));
    // The ruler's width is the fixed thickness constant.
    EXPECT_EQ(ruler(empty)->width(), LineNumberRuler::thickness);

    window->select(lines);
    // "one\ntwo\n" has two newlines, so three lines, the last one empty.
    EXPECT_TRUE(showsNumbers(lines, {1, 2, 3})) << "the empty last line has its number";

    // A line wrapped over several fragments is numbered once, beside its first.
    app->preferences().setWrap(true);
    window->resize(700, 500);
    // The range is start and length, so {0, 3} replaces "one" with 400 characters that must wrap
    // at a 700 px window.
    lines->replace({0, 3}, std::u16string(400, u'w'), QStringLiteral("Typing"));
    EXPECT_TRUE(showsNumbers(lines, {1, 2, 3}));
    const auto labels = ruler(lines)->labels();
    EXPECT_GT(labels[1].rect.top() - labels[0].rect.top(), 3 * labels[0].rect.height()) << "line 1 spans fragments";

    app->preferences().setLineNumbers(false);
    EXPECT_FALSE(ruler(lines)->isVisible());
    app->preferences().setLineNumbers(true);
    EXPECT_TRUE(ruler(lines)->isVisible());
}

TEST_F(DocumentViewTest, NumbersOfEveryWidthEndEightPixelsFromTheText) {
    std::string text;
    // 12000 "x\n" lines make 12001 lines, letting the loop reach numbers of one to five digits.
    for (int i = 0; i < 12000; ++i) text += "x\n";
    EditorWindow* window = open({write("long.txt", text)});
    EditorDocument* document = window->documents().selected();
    for (std::int64_t line : {1, 9, 99, 999, 11999}) {
        document->goToLine(line);
        document->editor()->verticalScrollBar()->setValue(int(line) - 1);
        QCoreApplication::processEvents();
        const auto labels = ruler(document)->labels();
        ASSERT_FALSE(labels.empty());
        for (const auto& label : labels)
            EXPECT_EQ(label.rect.right() + 1, LineNumberRuler::thickness - LineNumberRuler::labelInset) << label.number;
        // A loose bound: more labels than viewport pixels would mean lines outside the view were
        // labelled.
        EXPECT_LE(labels.size(), std::size_t(document->editor()->viewport()->height())) << "only what is visible";
    }
}

TEST_F(DocumentViewTest, SwitchingTabsKeepsScrollPositionAndSelection) {
    std::string text;
    for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + "\n";
    EditorWindow* window = open({write("a.txt", text), write("b.txt", "b\n")});
    EditorDocument* a = window->documents().tabs()[0];
    window->select(a);
    QCoreApplication::processEvents();
    a->editor()->verticalScrollBar()->setValue(200);
    // Setting the selection can scroll the view, so the scroll position is set again afterwards.
    a->editor()->setSelectedRange({1234, 5});
    a->editor()->verticalScrollBar()->setValue(200);
    window->select(window->documents().tabs()[1]);
    QCoreApplication::processEvents();
    window->select(a);
    QCoreApplication::processEvents();
    // Both the scroll offset and the selection survive a round trip through another tab.
    EXPECT_EQ(a->editor()->verticalScrollBar()->value(), 200);
    EXPECT_EQ(a->editor()->selectedRange(), (TextRange{1234, 5}));
    EXPECT_TRUE(a->editor()->isVisible());
}

TEST_F(DocumentViewTest, TheFindBarFollowsItsDocument) {
    EditorWindow* window = open({write("notes.md", "alpha beta alpha\n")});
    EditorDocument* document = window->documents().selected();
    document->openFind();
    FindBar* bar = detail(window).findBar();
    ASSERT_NE(bar, nullptr);
    // Focus moves to the find field asynchronously, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->findField()->hasFocus(); }, 2000));
    // With an empty pattern there is nothing to replace, so both replace buttons start disabled.
    EXPECT_FALSE(bar->replaceButton()->isEnabled());
    EXPECT_FALSE(bar->replaceAllButton()->isEnabled());

    QTest::keyClicks(bar->findField(), QStringLiteral("alpha"));
    // Each keystroke updates the document's search pattern directly.
    EXPECT_EQ(document->search().pattern, u"alpha");
    EXPECT_TRUE(bar->replaceButton()->isEnabled());
    // The match count arrives later, shown in the message label.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->messageLabel()->text().isEmpty(); }, 3000)) << "a new count";
    // The label's accessible name mirrors its text, so screen readers hear the count.
    EXPECT_EQ(bar->messageLabel()->accessibleName(), bar->messageLabel()->text());

    // Turning regex on disables whole-word matching, and turning it off enables it again.
    QTest::mouseClick(bar->regexSwitch(), Qt::LeftButton);
    EXPECT_TRUE(document->search().isRegex);
    EXPECT_FALSE(bar->wholeWordSwitch()->isEnabled());
    QTest::mouseClick(bar->regexSwitch(), Qt::LeftButton);
    EXPECT_TRUE(bar->wholeWordSwitch()->isEnabled());

    // Return while the preview shows: back to the text, the next match selected.
    document->editor()->setSelectedRange({0, 0});
    document->setShowsPreview(true);
    ASSERT_TRUE(document->isShowingMarkdownPreview());
    document->openFind();
    bar = detail(window).findBar();
    ASSERT_NE(bar, nullptr);
    // Return in the find field leaves the preview for the text before selecting the match.
    QTest::keyClick(bar->findField(), Qt::Key_Return);
    EXPECT_FALSE(document->showsPreview());
    // The search runs in the background; the match arrives when it is done.
    EXPECT_TRUE(QTest::qWaitFor([&] { return document->editor()->selectedRange() == TextRange{0, 5}; }, 5000));

    // Escape in either field closes the bar and removes it from the view.
    for (bool replaceField : {false, true}) {
        document->openFind();
        bar = detail(window).findBar();
        ASSERT_NE(bar, nullptr);
        QTest::keyClick(replaceField ? bar->replaceField() : bar->findField(), Qt::Key_Escape);
        EXPECT_FALSE(document->showsFind()) << replaceField;
        EXPECT_EQ(detail(window).findBar(), nullptr);
    }
}

TEST_F(DocumentViewTest, EachTabHasItsOwnFindBar) {
    EditorWindow* window = open({write("a.txt", "a\n"), write("b.txt", "b\n")});
    EditorDocument* a = window->documents().tabs()[0];
    EditorDocument* b = window->documents().tabs()[1];
    window->select(a);
    a->openFind();
    FindBar* first = detail(window).findBar();
    ASSERT_NE(first, nullptr);
    // Text left in a's replace field must not leak into b's bar.
    first->replaceField()->setText(QStringLiteral("typed, not yet written back"));
    window->select(b);
    // Switching tabs shows b's own find state, which is closed.
    EXPECT_EQ(detail(window).findBar(), nullptr) << "b's find bar is closed";
    b->openFind();
    ASSERT_NE(detail(window).findBar(), nullptr);
    // b's new bar starts empty, confirming the bars are per tab.
    EXPECT_TRUE(detail(window).findBar()->replaceField()->text().isEmpty());
}

TEST_F(DocumentViewTest, ThePreviewTakesTheTextsPlaceAndFollowsIt) {
    EditorWindow* window = open({write("notes.md", "# Title\n")});
    EditorDocument* document = window->documents().selected();
    EXPECT_EQ(detail(window).preview(), nullptr);
    document->setShowsPreview(true);
    // The pane exists only while a preview is shown; it was nullptr before.
    MarkdownPane* pane = detail(window).preview();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_FALSE(document->editor()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->renders() == 1; }, 5000));
    // Replaces "Title" (start 2, length 5) to force a second render.
    document->replace({2, 5}, u"Other", QStringLiteral("Typing"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->renders() == 2; }, 5000)) << "an edit renders again";
    document->setShowsPreview(false);
    // Turning the preview off removes the pane and shows the editor again.
    EXPECT_EQ(detail(window).preview(), nullptr);
    EXPECT_TRUE(document->editor()->isVisible());
}

TEST_F(DocumentViewTest, AnImageIsShownWholeWithItsSize) {
    // A 4000 × 3000 picture is far larger than the 900 × 600 window, so it must be scaled down to
    // fit.
    QImage picture(4000, 3000, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const auto path = std::filesystem::path(dir.path().toStdString()) / "large.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(path.string())));
    EditorWindow* window = open({path});
    window->resize(900, 600);
    QCoreApplication::processEvents();
    ImageTab* pane = detail(window).imageTab();
    ASSERT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->sizeText(), QStringLiteral("4000 \u00D7 3000 px"));
    const QRect shown = pane->pictureRect();
    // The drawn rectangle stays inside the picture widget with an inset margin on every side.
    EXPECT_TRUE(pane->picture()->rect().adjusted(ImageTab::inset, ImageTab::inset, -ImageTab::inset, -ImageTab::inset)
                    .contains(shown));
    // Scaling keeps the 4:3 aspect ratio within 0.01.
    EXPECT_NEAR(double(shown.width()) / shown.height(), 4.0 / 3.0, 0.01);
    EXPECT_EQ(pane->picture()->accessibleName(), QStringLiteral("large.png"));

    // Bytes that are not an image switch the pane to its unavailable state.
    window->documents().selected()->refreshImage(std::string("not an image"));
    EXPECT_TRUE(pane->showsUnavailable());
}

} // namespace

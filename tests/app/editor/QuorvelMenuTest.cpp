// SPDX-License-Identifier: GPL-3.0-or-later
// The main menu driven by its shortcuts: key events go to a shown, active window, so an action
// whose enabled state went stale would swallow the key and fail the test.
#include "app/editor/EditorDocument.h"
#include "app/editor/EditorWindow.h"
#include "app/editor/QuorvelApplication.h"
#include "app/editor/QuorvelMenu.h"
#include "app/settings/UserDefaults.h"
#include "app/vaults/FinderColorLabel.h"
#include "core/TextFileAccess.h"

#include "../AppTestFixture.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

using namespace quorvel;
using quorvel::test::ScriptedDialogs;

namespace {

// Fixture for the menu tests; app, dialogs, dir, open, write, show and relaunch used below come
// from test::AppTest, and each test starts with no window open, as the first test asserts.
class QuorvelMenuTest : public test::AppTest {
protected:
    // Looks an action up by its exact visible title, including the ellipsis character where a
    // title has one. A missing title is reported with the title in the failure message, and the
    // null pointer is returned as it is.
    QAction* item(const QString& title) const {
        QAction* action = app->menu().action(title);
        EXPECT_NE(action, nullptr) << title.toStdString();
        return action;
    }
    // A shortcut as the user types it, to whatever has the keyboard focus in the window.
    static void press(EditorWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        // The focused widget is used only when it belongs to this window; otherwise the window
        // itself gets the key, so a shortcut is never delivered to a widget of another window.
        QWidget* target = QApplication::focusWidget() && QApplication::focusWidget()->window() == window
                              ? QApplication::focusWidget()
                              : static_cast<QWidget*>(window);
        QTest::keyClick(target, key, modifiers);
    }
    // Inserts text as typing would, one key press per character sent straight to the editor; it
    // bypasses focus and shortcuts, so the edit goes through the editor's own key handling and
    // leaves the document dirty.
    static void type(EditorDocument* document, const QString& text) {
        for (QChar c : text) {
            // The key code is Qt::Key_unknown and only the event's text carries the character, so
            // no shortcut can match it.
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(document->editor(), &key);
        }
    }
};

TEST_F(QuorvelMenuTest, WithoutAWindowOnlyTheCommandsThatNeedNoneAreEnabled) {
    ASSERT_TRUE(app->windows().empty());
    // Enabled states are refreshed explicitly here, because there is no window whose activity
    // would bring the menu up to date before the checks.
    app->menu().validate();
    // Commands that make or open something, or change a global view setting, work without any
    // window.
    for (const char* title : {"New Document", "New Window", "Open\u2026", "Open Folder\u2026", "Show Line Numbers",
                              "Soft Wrap", "About Quorvel", "Quit Quorvel"})
        EXPECT_TRUE(item(QString::fromUtf8(title))->isEnabled()) << title;
    // Every one of these needs a window or a selected tab, so none may be enabled with no window
    // at all.
    for (const char* title : {"Close Tab", "Save", "Save a Copy\u2026", "Find\u2026", "Find Next", "Find Previous",
                              "Go to Line\u2026", "Trim Trailing Whitespace", "Make Uppercase", "Make Lowercase",
                              "Sort Lines", "Show Sidebar", "Markdown Preview", "Next Tab", "Previous Tab",
                              "Move Tab to New Window"})
        EXPECT_FALSE(item(QString::fromUtf8(title))->isEnabled()) << title;
    // The colour label items act on the selected tab's file, so with no tab they must all be
    // disabled.
    for (QAction* color : app->menu().colorActions()) EXPECT_FALSE(color->isEnabled()) << color->text().toStdString();
    // The recent files submenu stays enabled without a window.
    EXPECT_TRUE(app->recentMenu()->menuAction()->isEnabled());
}

TEST_F(QuorvelMenuTest, EveryWindowHasTheMenusInTheirOrder) {
    EditorWindow* window = open({write("a.txt")});
    QStringList titles;
    for (QAction* menu : window->menuBar()->actions()) titles << menu->text();
    // The ampersand marks each menu's mnemonic letter, so the titles are compared with it.
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Text", "&View", "&Window", "&Help"}));
    // On macOS, Qt moves actions with these roles into the application menu, so the roles must be
    // set rather than inferred from the titles.
    EXPECT_EQ(item(QStringLiteral("Quit Quorvel"))->menuRole(), QAction::QuitRole);
    EXPECT_EQ(item(QStringLiteral("About Quorvel"))->menuRole(), QAction::AboutRole);
    EXPECT_EQ(item(QStringLiteral("Show Sidebar"))->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
}

TEST_F(QuorvelMenuTest, NewDocumentAndNewWindow) {
    // With no window open, New Document opens one with a single untitled tab instead of doing
    // nothing.
    item(QStringLiteral("New Document"))->trigger();
    ASSERT_EQ(app->windows().size(), 1u) << "without a window, a new one opens";
    // The new window is shown so that it becomes active and can receive the shortcut key events
    // below.
    EditorWindow* window = show(app->windows().front());
    EXPECT_EQ(window->documents().tabs().size(), 1u);

    // Ctrl+N adds a tab to the active window rather than opening a second window: the window count
    // stays 1 and the tab count goes from 1 to 2.
    press(window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(app->windows().size(), 1u);
    EXPECT_EQ(window->documents().tabs().size(), 2u);

    // Ctrl+Shift+N opens a second window, which starts with one tab of its own.
    press(window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(app->windows().size(), 2u);
    EXPECT_EQ(app->windows().back()->documents().tabs().size(), 1u);
}

TEST_F(QuorvelMenuTest, CloseTabLeavesAnEmptyWindowAndThenClosesIt) {
    EditorWindow* window = open({write("a.txt")});
    // The first Ctrl+W closes the only tab but keeps the window open and empty; only a second
    // Ctrl+W, sent to that empty window, closes it.
    press(window, Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(app->windows().size(), 1u);
    EXPECT_TRUE(window->documents().tabs().empty());
    EXPECT_TRUE(window->isVisible());
    press(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(app->windows().empty());
}

TEST_F(QuorvelMenuTest, GoToLineParsesTheFieldOrShowsTheAlert) {
    std::string text;
    // Twenty lines, each ending in a line feed, so line n starts at a known offset that the
    // snapshot can report.
    for (int line = 1; line <= 20; ++line) text += "line " + std::to_string(line) + "\n";
    EditorWindow* window = open({write("lines.txt", text)});
    EditorDocument* document = window->documents().selected();
    const struct {
        QString typed;
        std::optional<std::int64_t> line; // none: the alert, and the selection stays
    } cases[] = {
        {QStringLiteral("  12\t"), 12}, {QStringLiteral("+3"), 3},  {QStringLiteral(""), {}},
        {QStringLiteral("abc"), {}},    {QStringLiteral("0"), {}},  {QStringLiteral("-1"), {}},
        {QStringLiteral("1.5"), {}},    {QStringLiteral("22"), {}}, {QStringLiteral("99999999999999999999"), {}},
        {QStringLiteral("12\n"), {}},
    };
    for (const auto& [typed, line] : cases) {
        SCOPED_TRACE(typed.toStdString());
        // The selection is reset to {2, 3} before each case, so a rejected entry can be shown to
        // leave it untouched.
        document->editor()->setSelectedRange({2, 3});
        dialogs.questions.clear();
        // The scripted dialogs answer the next Go to Line prompt with this text; the questions
        // recorded by the previous case are cleared first.
        dialogs.lineNumbers = {typed};
        press(window, Qt::Key_L, Qt::ControlModifier);
        if (line) {
            EXPECT_TRUE(dialogs.questions.empty());
            EXPECT_EQ(document->editor()->selectedRange().location, document->snapshot().lineStart(*line));
        } else {
            ASSERT_EQ(dialogs.questions.size(), 1u);
            EXPECT_EQ(dialogs.questions.front().message, QStringLiteral("That line isn\u2019t in this document"));
            EXPECT_EQ(document->editor()->selectedRange(), (TextRange{2, 3}));
        }
    }
    // The prompt counter is saved so the Cancel case can show that the prompt was asked exactly
    // once more.
    const int asked = dialogs.lineNumberQuestions;
    dialogs.questions.clear();
    dialogs.lineNumbers = {QString()}; // Cancel
    press(window, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(dialogs.lineNumberQuestions, asked + 1);
    EXPECT_TRUE(dialogs.questions.empty());
}

TEST_F(QuorvelMenuTest, MarkdownPreviewFollowsTheEffectiveLanguage) {
    EditorWindow* window = open({write("notes.txt"), write("notes.md", "# Title\n")});
    QAction* preview = item(QStringLiteral("Markdown Preview"));
    EditorDocument* text = window->documents().tabs()[0];
    EditorDocument* markdown = window->documents().tabs()[1];

    // The preview item is enabled by the language of the selected tab: the .txt tab disables it,
    // and the shortcut pressed then has no effect.
    window->select(text);
    EXPECT_FALSE(preview->isEnabled());
    press(window, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(text->showsPreview());

    // Selecting the .md tab enables the item, and its shortcut turns the preview on and puts a
    // check mark on the item.
    window->select(markdown);
    EXPECT_TRUE(preview->isEnabled());
    press(window, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(markdown->showsPreview());
    EXPECT_TRUE(preview->isChecked());

    // A new untitled tab starts without Markdown, which disables the item again. A language
    // override alone then enables it, with no key press or selection change.
    press(window, Qt::Key_N, Qt::ControlModifier);
    EditorDocument* untitled = window->documents().selected();
    EXPECT_FALSE(preview->isEnabled());
    untitled->setLanguageOverride(SyntaxLanguage::markdown);
    EXPECT_TRUE(preview->isEnabled());
}

TEST_F(QuorvelMenuTest, FindNextWhilePreviewingShowsTheTextAndSelectsTheMatch) {
    EditorWindow* window = open({write("notes.md", "alpha beta alpha\n")});
    EditorDocument* document = window->documents().selected();
    SearchQuery query;
    // The explicit length 5 keeps the pattern to "alpha", so the expected match is {0, 5}.
    query.pattern = std::u16string(u"alpha", 5);
    document->setSearch(query);
    document->setShowsPreview(true);
    ASSERT_TRUE(document->isShowingMarkdownPreview());
    // The caret at offset 0 makes the first "alpha" the next match.
    document->editor()->setSelectedRange({0, 0});
    // Ctrl+G is Find Next. While the Markdown preview is showing, it first switches back to the
    // text.
    press(window, Qt::Key_G, Qt::ControlModifier);
    EXPECT_FALSE(document->showsPreview());
    // The search itself runs in the background.
    EXPECT_TRUE(QTest::qWaitFor([&] { return document->editor()->selectedRange() == TextRange{0, 5}; }, 5000));
}

// A 4 by 3 red PNG in the temporary folder opens as an image tab. Text commands are disabled for
// it, but moving the tab and the colour labels, which only need a file, stay enabled.
TEST_F(QuorvelMenuTest, AnImageTabEnablesOnlyWhatAppliesToIt) {
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const auto path = std::filesystem::path(dir.path().toStdString()) / "picture.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(path.string())));
    open({path});
    for (const char* title : {"Save", "Save a Copy\u2026", "Find\u2026", "Go to Line\u2026", "Sort Lines", "Make Uppercase"})
        EXPECT_FALSE(item(QString::fromUtf8(title))->isEnabled()) << title;
    EXPECT_TRUE(item(QStringLiteral("Move Tab to New Window"))->isEnabled());
    for (QAction* color : app->menu().colorActions()) EXPECT_TRUE(color->isEnabled());
}

TEST_F(QuorvelMenuTest, ColourItemsFollowTheSelectedFilesTags) {
    // Colour labels are kept in the file's user extended attributes, so the test is skipped on a
    // file system that lacks them.
    if (!ExtendedAttributes::supportedIn(dir.path().toStdString())) GTEST_SKIP() << "no user extended attributes here";
    const auto file = write("tagged.txt");
    FinderColorLabel(FinderColorLabel::red).toggle(file);
    EditorWindow* window = open({file});
    // Check marks are reread from the file's tags explicitly before they are compared.
    app->menu().refreshColorChecks();
    for (QAction* color : app->menu().colorActions()) {
        EXPECT_TRUE(color->isEnabled());
        EXPECT_EQ(color->isChecked(), color->text() == QStringLiteral("Red")) << color->text().toStdString();
    }
    item(QStringLiteral("Blue"))->trigger();
    // Triggering Blue adds a tag instead of replacing Red, so the file ends up with both tags, Red
    // first.
    EXPECT_EQ(FinderColorLabel::colors(file), (std::vector<FinderColorLabel>{FinderColorLabel::red, FinderColorLabel::blue}));

    press(window, Qt::Key_N, Qt::ControlModifier);
    // An untitled tab has no file to tag, so every colour item becomes disabled.
    for (QAction* color : app->menu().colorActions()) EXPECT_FALSE(color->isEnabled()) << "an untitled tab has no tags";
}

TEST_F(QuorvelMenuTest, NextAndPreviousTabWrapAroundAndNeedTwoTabs) {
    EditorWindow* window = open({write("a.txt")});
    // With a single tab both items are disabled, because there is nothing to switch to.
    EXPECT_FALSE(item(QStringLiteral("Next Tab"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("Previous Tab"))->isEnabled());
    // Opening files into an existing window adds them as tabs there, giving three tabs in all.
    app->openFiles({write("b.txt"), write("c.txt")}, window);
    const auto& tabs = window->documents().tabs();
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_TRUE(item(QStringLiteral("Next Tab"))->isEnabled());
    window->select(tabs[2]);
    // Ctrl+Shift+] moves from the last tab to the first, and Ctrl+Shift+[ moves from the first
    // back to the last.
    press(window, Qt::Key_BracketRight, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window->documents().selected(), tabs[0]);
    press(window, Qt::Key_BracketLeft, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window->documents().selected(), tabs[2]);
}

TEST_F(QuorvelMenuTest, SoftWrapReachesEveryTabInEveryWindowAndSurvivesARelaunch) {
    // Two windows are set up, one with two tabs and one with a new tab, to show that the setting
    // is not kept per tab or per window.
    EditorWindow* first = open({write("a.txt"), write("b.txt")});
    press(first, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EditorWindow* second = show(app->windows().back());
    QAction* wrap = item(QStringLiteral("Soft Wrap"));
    EXPECT_FALSE(wrap->isChecked());
    wrap->trigger();
    EXPECT_TRUE(wrap->isChecked());
    for (EditorWindow* window : {first, second})
        for (EditorDocument* tab : window->documents().tabs()) {
            // Each tab is selected before it is checked, so the check is made on the editor as it
            // is shown.
            window->select(tab);
            EXPECT_TRUE(tab->editor()->wrapsLines());
        }

    // After the relaunch, both the saved preference and the item's check mark still report
    // wrapping.
    relaunch();
    EXPECT_TRUE(app->preferences().editor().wrap);
    EXPECT_TRUE(item(QStringLiteral("Soft Wrap"))->isChecked());
}

TEST_F(QuorvelMenuTest, UndoNamesTheStepAndSaveNeedsATextTab) {
    EditorWindow* window = open({write("a.txt", "b\na\n")});
    EditorDocument* document = window->documents().selected();
    // The editor gets the focus before the menu items act, and it is what the typing below writes
    // into.
    document->editor()->setFocus();
    item(QStringLiteral("Sort Lines"))->trigger();
    ASSERT_TRUE(document->history().canUndo());
    // After Sort Lines, the Undo item's title names the step to be undone, as "Undo " followed by
    // the history's undo text.
    EXPECT_EQ(item(QStringLiteral("Undo"))->text(), QStringLiteral("Undo ") + document->history().undoText());
    type(document, QStringLiteral("x"));
    press(window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(document->isDirty());
    // The typing makes the document dirty, so Ctrl+S has something to write. Since the text is
    // ASCII, the file's byte size equals the document's length in UTF-16 units.
    EXPECT_EQ(TextFileAccess::read(*document->url()).size(), document->text().size());
}

TEST_F(QuorvelMenuTest, QuitAsksAboutUnsavedEditsAndStaysWhenCancelled) {
    EditorWindow* window = open({write("a.txt")});
    type(window->documents().selected(), QStringLiteral("x"));
    // The unsaved edit makes Quit ask a question; answering Cancel must leave the window and the
    // application running.
    dialogs.answers = {QStringLiteral("Cancel")};
    item(QStringLiteral("Quit Quorvel"))->trigger();
    EXPECT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(app->windows().size(), 1u);
}

} // namespace

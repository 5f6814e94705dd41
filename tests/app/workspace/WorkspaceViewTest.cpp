// SPDX-License-Identifier: GPL-3.0-or-later
// The window's content driven as a user would: clicks on its buttons, its menus' items, typing in
// the text, and files changed behind its back.
#include "app/editor/EditorDocument.h"
#include "app/editor/EditorWindow.h"
#include "app/editor/QuorvelApplication.h"
#include "app/platform/ExtendedAttributes.h"
#include "app/settings/UserDefaults.h"
#include "app/vaults/FinderColorLabel.h"
#include "app/vaults/FinderLabeledName.h"
#include "app/vaults/FolderVault.h"
#include "app/workspace/DocumentView.h"
#include "app/workspace/HeaderBar.h"
#include "app/workspace/PlaceholderView.h"
#include "app/workspace/SidebarModel.h"
#include "app/workspace/SidebarView.h"
#include "app/workspace/StatusBar.h"
#include "app/workspace/TabRow.h"
#include "app/workspace/WorkspaceView.h"
#include "core/TextFileAccess.h"

#include "../AppTestFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>

using namespace quorvel;
using quorvel::test::ScriptedDialogs;

namespace {

using Kind = SidebarModel::Kind;

// The helpers here rely on app, open, write, path and dialogs provided by AppTest.
class WorkspaceViewTest : public test::AppTest {
protected:
    EditorWindow* emptyWindow() {
        // Waits until the window is exposed so that later isVisible checks reflect what is on
        // screen.
        EditorWindow* window = app->newWindow({});
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }
    // These accessors dereference without checking, so each assumes the window already built its
    // workspace.
    static WorkspaceView& workspace(EditorWindow* window) { return *window->workspace(); }
    static SidebarView& sidebar(EditorWindow* window) { return *window->workspace()->sidebar(); }
    static SidebarModel& model(EditorWindow* window) { return sidebar(window).sidebarModel(); }
    static StatusBar& status(EditorWindow* window) { return *window->workspace()->documentView()->statusBar(); }

    // Sends one synchronous KeyPress per character, carrying the character as event text with
    // Key_unknown. No KeyRelease is sent.
    static void type(EditorDocument* document, const QString& text) {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(document->editor(), &press);
        }
    }
    // Returns the first action whose text matches exactly, or nullptr. Callers trigger the result
    // directly, so a missing title crashes the test rather than failing it.
    static QAction* item(QMenu* menu, const QString& title) {
        for (QAction* action : menu->actions())
            if (action->text() == title) return action;
        return nullptr;
    }
    static QStringList titles(QMenu* menu) {
        QStringList result;
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) result << (action->menu() ? action->menu()->title() : action->text());
        return result;
    }
    // Waits for a vault's first scan to reach the sidebar.
    static FolderVault* addVault(EditorWindow* window, const std::filesystem::path& folder) {
        // Assumes the newly added vault is the last in vaults(). The vault is polled for up to 5 s
        // until its scan stops refreshing.
        window->addVault(folder);
        FolderVault* vault = window->documents().vaults().back();
        EXPECT_TRUE(QTest::qWaitFor([vault] { return !vault->isRefreshing(); }, 5000));
        return vault;
    }
};

TEST_F(WorkspaceViewTest, AWindowWithoutTabsShowsThePlaceholderAndNoFoldersSection) {
    EditorWindow* window = emptyWindow();
    PlaceholderView* placeholder = workspace(window).placeholder();
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(workspace(window).documentView()->isVisible());
    EXPECT_EQ(placeholder->newDocumentButton()->text(), QStringLiteral("New Document"));
    EXPECT_TRUE(placeholder->newDocumentButton()->isDefault());
    EXPECT_EQ(placeholder->openButton()->text(), QStringLiteral("Open\u2026"));
    EXPECT_FALSE(model(window).foldersSection().isValid());
    // With no vault added, the model holds a single top-level row and no folders section.
    EXPECT_EQ(model(window).rowCount(), 1);

    // One click must create a tab and swap the placeholder for the document view.
    QTest::mouseClick(placeholder->newDocumentButton(), Qt::LeftButton);
    ASSERT_EQ(window->documents().tabs().size(), 1u);
    EXPECT_TRUE(workspace(window).documentView()->isVisible());
    EXPECT_FALSE(placeholder->isVisible());
}

TEST_F(WorkspaceViewTest, HidingTheSidebarAndShowingItAgainKeepsItsWidthInBounds) {
    EditorWindow* window = open({write("a.txt")});
    QToolButton* toggle = workspace(window).header()->button(QStringLiteral("Toggle Sidebar"));
    ASSERT_NE(toggle, nullptr);
    const int before = sidebar(window).width();
    EXPECT_GE(before, SidebarView::minimumWidth);
    EXPECT_LE(before, SidebarView::maximumWidth);

    // The toggle changes the stored showsSidebar flag as well as the widget's visibility.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(window->documents().showsSidebar());
    EXPECT_FALSE(sidebar(window).isVisible());

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(sidebar(window).isVisible());
    // Lets pending layout events run so the re-shown sidebar has its final width before it is
    // measured.
    QTest::qWait(0);
    EXPECT_GE(sidebar(window).width(), SidebarView::minimumWidth);
    EXPECT_LE(sidebar(window).width(), SidebarView::maximumWidth);
}

TEST_F(WorkspaceViewTest, TheMarkdownPickerFollowsTheSelectedTabsLanguage) {
    EditorWindow* window = open({write("notes.md", "# Notes\n"), write("plain.txt")});
    HeaderBar& header = *workspace(window).header();
    EditorDocument* notes = window->documents().tabs()[0];
    EditorDocument* plain = window->documents().tabs()[1];

    window->select(notes);
    EXPECT_TRUE(header.markdownPicker()->isVisible());
    EXPECT_EQ(header.markdownPicker()->accessibleName(), QStringLiteral("Markdown View"));
    EXPECT_TRUE(header.markdownSegment()->isChecked());
    // The two segments switch the document's preview flag both ways.
    QTest::mouseClick(header.previewSegment(), Qt::LeftButton);
    EXPECT_TRUE(notes->showsPreview());
    QTest::mouseClick(header.markdownSegment(), Qt::LeftButton);
    EXPECT_FALSE(notes->showsPreview());

    window->select(plain);
    EXPECT_FALSE(header.markdownPicker()->isVisible());
    // A language override alone makes the picker appear. Clearing it returns to the detected
    // plain-text language, which hides the picker again.
    plain->setLanguageOverride(SyntaxLanguage::markdown);
    EXPECT_TRUE(header.markdownPicker()->isVisible());
    plain->setLanguageOverride(std::nullopt);
    EXPECT_FALSE(header.markdownPicker()->isVisible());
}

TEST_F(WorkspaceViewTest, TheStatusMenusChangeLanguageAndFormatOnePartAtATime) {
    EditorWindow* window = open({write("script.js", "let x = 1\n")});
    EditorDocument* document = window->documents().selected();
    StatusBar& bar = status(window);
    EXPECT_EQ(bar.syntaxMenu()->accessibleName(), QStringLiteral("Syntax"));
    EXPECT_EQ(bar.syntaxMenu()->accessibleDescription(), QStringLiteral("JavaScript"));
    // Line and column are both 1-based.
    EXPECT_EQ(bar.caretLabel()->text(), QStringLiteral("Ln 1, Col 1"));

    QSignalSpy colored(document, &EditorDocument::coloringApplied);
    // "Automatic" with no override still triggers a recolouring, awaited through coloringApplied
    // for up to 5 s.
    item(bar.syntaxMenu()->menu(), QStringLiteral("Automatic"))->trigger();
    EXPECT_TRUE(colored.wait(5000)) << "Automatic without an override recolours";
    EXPECT_FALSE(document->languageOverride());

    item(bar.syntaxMenu()->menu(), QStringLiteral("CSS"))->trigger();
    EXPECT_EQ(document->languageOverride(), std::optional<SyntaxLanguage>(SyntaxLanguage::css));
    EXPECT_EQ(bar.syntaxMenu()->text(), QStringLiteral("CSS"));

    // Encoding and line ending are separate fields of format. Setting one must leave the other as
    // it was, checked in both orders below.
    item(bar.encodingMenu()->menu(), QStringLiteral("UTF-16 LE"))->trigger();
    item(bar.lineEndingMenu()->menu(), QStringLiteral("CRLF"))->trigger();
    EXPECT_EQ(document->format().encoding, TextEncoding::utf16LE) << "CRLF keeps the encoding";
    EXPECT_EQ(document->format().lineEnding, LineEnding::crlf);
    item(bar.encodingMenu()->menu(), QStringLiteral("UTF-8 with BOM"))->trigger();
    EXPECT_EQ(document->format().lineEnding, LineEnding::crlf) << "an encoding keeps the line ending";
    // The encoding menu's accessible description follows the chosen encoding.
    EXPECT_EQ(bar.encodingMenu()->accessibleDescription(), QStringLiteral("UTF-8 with BOM"));
    EXPECT_EQ(bar.lineEndingMenu()->text(), QStringLiteral("CRLF"));
}

TEST_F(WorkspaceViewTest, AnUntitledTabsRowHasNoColourMenu) {
    EditorWindow* window = emptyWindow();
    // The new untitled tab lands in the only window, here the empty one.
    EditorDocument* document = app->makeNewTab();
    TabRow* row = sidebar(window).tabRow(document);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name(), QStringLiteral("Untitled"));
    EXPECT_EQ(row->toolTip(), QStringLiteral("Untitled"));
    EXPECT_EQ(model(window).data(model(window).indexOf(document), SidebarModel::SymbolRole).toString(),
              QStringLiteral("doc.text"));
    // The menu is built with no parent, so unique_ptr owns and deletes it.
    std::unique_ptr<QMenu> menu(row->makeContextMenu(nullptr));
    // With no file on disk, the colour-label submenu is left out.
    EXPECT_EQ(titles(menu.get()), (QStringList{QStringLiteral("Move to New Window"), QStringLiteral("Close Tab")}));
    EXPECT_EQ(row->closeButton()->accessibleName(), QStringLiteral("Close Untitled"));

    const auto file = write("named.txt");
    app->openFiles({file}, window);
    // Once the tab has a file, "Color Labels" is the first entry.
    std::unique_ptr<QMenu> named(sidebar(window).tabRow(window->documents().selected())->makeContextMenu(nullptr));
    EXPECT_EQ(titles(named.get()), (QStringList{QStringLiteral("Color Labels"), QStringLiteral("Move to New Window"),
                                                QStringLiteral("Close Tab")}));
}

TEST_F(WorkspaceViewTest, TheUnsavedDotAndValueComeWithEditsAndGoWithTheSave) {
    EditorWindow* window = open({write("a.txt")});
    EditorDocument* document = window->documents().selected();
    TabRow* row = sidebar(window).tabRow(document);
    // The unsaved state is exposed through the select button's accessible Value, not only by a
    // visible dot.
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(row->selectButton());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(QAccessible::Value), QString());
    EXPECT_TRUE(button->state().selected);

    type(document, QStringLiteral("x"));
    ASSERT_TRUE(document->isDirty());
    EXPECT_EQ(button->text(QAccessible::Value), QStringLiteral("Unsaved changes"));
    EXPECT_TRUE(window->isWindowModified());

    // Saving must clear both the accessible Value and the window's modified flag.
    ASSERT_TRUE(window->save(document, EditorWindow::SaveKind::document));
    EXPECT_EQ(button->text(QAccessible::Value), QString());
    EXPECT_FALSE(window->isWindowModified());
}

TEST_F(WorkspaceViewTest, ClosingFromTheRowAsksAboutUnsavedEditsAndFocusesTheNextTab) {
    EditorWindow* window = open({write("a.txt"), write("b.txt")});
    EditorDocument* a = window->documents().tabs()[0];
    EditorDocument* b = window->documents().tabs()[1];
    window->select(a);
    type(a, QStringLiteral("x"));

    // The scripted dialog answers the unsaved-changes question with Cancel.
    dialogs.answers = {QStringLiteral("Cancel")};
    QTest::mouseClick(sidebar(window).tabRow(a)->closeButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(window->documents().tabs().size(), 2u) << "cancelling keeps the tab";

    QTest::mouseClick(sidebar(window).tabRow(b)->closeButton(), Qt::LeftButton);
    // The question count stays at one, because b had no edits.
    EXPECT_EQ(dialogs.questions.size(), 1u) << "a clean tab closes without asking";
    ASSERT_EQ(window->documents().tabs().size(), 1u);
    EXPECT_EQ(window->documents().selected(), a);
    // Focus is polled for up to 2 s rather than checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return a->editor()->hasFocus(); }, 2000));
}

TEST_F(WorkspaceViewTest, MovingADirtyTabToANewWindowAsksNothingAndKeepsItDirty) {
    EditorWindow* window = open({write("a.txt"), write("b.txt")});
    EditorDocument* a = window->documents().tabs()[0];
    window->select(a);
    type(a, QStringLiteral("edit "));
    // A selection is set so the move can be shown to preserve it.
    a->editor()->setSelectedRange({1, 2});

    std::unique_ptr<QMenu> menu(sidebar(window).tabRow(a)->makeContextMenu(nullptr));
    item(menu.get(), QStringLiteral("Move to New Window"))->trigger();
    EXPECT_TRUE(dialogs.questions.empty());
    ASSERT_EQ(app->windows().size(), 2u);
    EditorWindow* moved = app->windows().back();
    ASSERT_EQ(moved->documents().tabs().size(), 1u);
    // The same document object moves: dirty state, selection, undo history and the editor's parent
    // window all come with it.
    EXPECT_EQ(moved->documents().tabs().front(), a);
    EXPECT_TRUE(a->isDirty());
    EXPECT_EQ(a->editor()->selectedRange(), (TextRange{1, 2}));
    EXPECT_TRUE(a->history().canUndo());
    EXPECT_EQ(a->editor()->window(), moved);
    // The old window's sidebar no longer lists the document, and one tab remains there.
    EXPECT_FALSE(model(window).indexOf(a).isValid());
    EXPECT_EQ(window->documents().tabs().size(), 1u);
}

TEST_F(WorkspaceViewTest, AColourSetOutsideTheEditorShowsInTheRowWithinTwoSeconds) {
    // Colour labels live in user extended attributes, so file systems without them skip this test.
    if (!ExtendedAttributes::supportedIn(path(""))) GTEST_SKIP() << "no user extended attributes here";
    const auto file = write("tagged.txt");
    EditorWindow* window = open({file});
    TabRow* row = sidebar(window).tabRow(window->documents().selected());
    EXPECT_TRUE(row->finderColors().empty());
    // The label is written straight to the file, bypassing the editor.
    FinderColorLabel(FinderColorLabel::blue).toggle(file);
    // The row is polled for up to 3.5 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !row->finderColors().empty(); }, 3500));
    EXPECT_EQ(row->finderColors(), std::vector<FinderColorLabel>{FinderColorLabel::blue});
}

TEST_F(WorkspaceViewTest, AnUnavailableVaultOffersNoColourMenu) {
    const auto folder = path("vault");
    write("vault/a.txt");
    EditorWindow* window = open({write("x.txt")});
    FolderVault* vault = addVault(window, folder);
    const QModelIndex group = model(window).indexOf(vault);
    ASSERT_TRUE(group.isValid());
    // A vault group's tooltip is its full folder path.
    EXPECT_EQ(model(window).data(group, Qt::ToolTipRole).toString(), QString::fromStdString(folder.string()));
    std::unique_ptr<QMenu> available(sidebar(window).makeContextMenu(group, nullptr));
    EXPECT_EQ(titles(available.get()), (QStringList{QStringLiteral("Color Labels"), QStringLiteral("Show in File Manager"),
                                                    QStringLiteral("Remove from Sidebar")}));

    // Deleting the folder must be noticed without any user action; the vault is polled for up to 5
    // s.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vault->isAvailable(); }, 5000));
    // An unavailable vault collapses to one "Folder unavailable" child, and its menu drops "Color
    // Labels".
    ASSERT_EQ(model(window).rowCount(group), 1);
    EXPECT_EQ(model(window).data(model(window).index(0, 0, group)).toString(), QStringLiteral("Folder unavailable"));
    std::unique_ptr<QMenu> unavailable(sidebar(window).makeContextMenu(group, nullptr));
    EXPECT_EQ(titles(unavailable.get()),
              (QStringList{QStringLiteral("Show in File Manager"), QStringLiteral("Remove from Sidebar")}));

    item(unavailable.get(), QStringLiteral("Remove from Sidebar"))->trigger();
    // Removing the only vault removes the whole folders section.
    EXPECT_FALSE(model(window).foldersSection().isValid());
}

TEST_F(WorkspaceViewTest, ARefreshThatAddsAFileKeepsExpansionSelectionAndScrollPosition) {
    // Creates 80 files, file100 to file179, which is enough rows to scroll a 400 pixel tall
    // window.
    for (int i = 0; i < 80; ++i) write("vault/docs/file" + std::to_string(100 + i) + ".txt");
    write("vault/other/inner.txt");
    EditorWindow* window = open({write("x.txt")});
    window->resize(800, 400);
    FolderVault* vault = addVault(window, path("vault"));
    SidebarView& view = sidebar(window);
    SidebarModel& sidebarModel = model(window);
    const QModelIndex docs = sidebarModel.indexOf(vault, path("vault/docs"));
    const QModelIndex other = sidebarModel.indexOf(vault, path("vault/other"));
    ASSERT_TRUE(docs.isValid() && other.isValid());
    view.expand(docs);
    view.expand(other);
    const QModelIndex chosen = sidebarModel.indexOf(vault, path("vault/docs/file150.txt"));
    view.setCurrentIndex(chosen);
    // Scrolling file150 to the top must give a non-zero offset, or the scroll check below would
    // prove nothing.
    view.scrollTo(chosen, QAbstractItemView::PositionAtTop);
    const int scroll = view.verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);

    QSignalSpy resets(&sidebarModel, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&sidebarModel, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&sidebarModel, &QAbstractItemModel::rowsRemoved);
    // A file appears behind the editor's back. The model must insert exactly one row, with no
    // reset and no removal, so expansion, current row and scroll position survive.
    write("vault/docs/file199.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebarModel.indexOf(vault, path("vault/docs/file199.txt")).isValid(); },
                                5000));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_TRUE(view.isExpanded(sidebarModel.indexOf(vault, path("vault/docs"))));
    EXPECT_TRUE(view.isExpanded(sidebarModel.indexOf(vault, path("vault/other"))));
    EXPECT_EQ(sidebarModel.url(view.currentIndex()), path("vault/docs/file150.txt"));
    EXPECT_EQ(view.verticalScrollBar()->value(), scroll);

    // A removal keeps the rest as it was, too.
    std::filesystem::remove(path("vault/docs/file120.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sidebarModel.indexOf(vault, path("vault/docs/file120.txt")).isValid(); },
                                5000));
    // A removal must also avoid a model reset.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_TRUE(view.isExpanded(sidebarModel.indexOf(vault, path("vault/docs"))));
    EXPECT_EQ(sidebarModel.url(view.currentIndex()), path("vault/docs/file150.txt"));
}

TEST_F(WorkspaceViewTest, VaultExpansionIsWrittenBackAndFollowed) {
    write("vault/a.txt");
    EditorWindow* window = open({write("x.txt")});
    FolderVault* vault = addVault(window, path("vault"));
    const QModelIndex group = model(window).indexOf(vault);
    EXPECT_TRUE(sidebar(window).isExpanded(group));
    // Collapsing in the view writes back to the vault, and setExpanded on the vault is followed by
    // the view.
    sidebar(window).collapse(group);
    EXPECT_FALSE(vault->isExpanded());
    vault->setExpanded(true);
    EXPECT_TRUE(sidebar(window).isExpanded(group));
}

TEST_F(WorkspaceViewTest, AFileWhoseNameIsNotUTF8IsListedAndOpensTheRightFile) {
    const std::string odd = std::string("caf\xE9-") + "\n" + "line.txt"; // a Latin-1 byte and a line break
    write("vault/" + odd, "exact\n");
    // A lookalike name with different content, so opening the wrong file would show "other".
    write("vault/cafe-line.txt", "other\n");
    EditorWindow* window = open({write("x.txt")});
    FolderVault* vault = addVault(window, path("vault"));
    const QModelIndex row = model(window).indexOf(vault, path("vault/" + odd));
    ASSERT_TRUE(row.isValid());

    sidebar(window).scrollTo(row);
    // Clicks the centre of the row, as a user would, after scrolling it into view.
    QTest::mouseClick(sidebar(window).viewport(), Qt::LeftButton, {}, sidebar(window).visualRect(row).center());
    EditorDocument* opened = window->documents().selected();
    ASSERT_TRUE(opened->url());
    // The opened path must be byte-identical to the name on disk.
    EXPECT_EQ(opened->url()->native(), path("vault/" + odd).native());
    EXPECT_EQ(opened->text(), u"exact\n");
}

TEST_F(WorkspaceViewTest, HostileNamesStayOnOneLineWithinTheSidebar) {
    std::string longName(255, 'n'); // the longest name a Linux file system takes
    // Overwrites the last 4 of the 255 characters, leaving 251 'n' followed by ".txt".
    longName.replace(251, 4, ".txt");
    const std::vector<std::string> names{
        "two\nlines.txt",
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D.txt", // Hebrew, right to left
        longName,
        "bad\xFF\xFE" "bytes.txt",
    };
    std::vector<std::filesystem::path> files;
    for (const std::string& name : names) files.push_back(write("vault/" + name));
    write("vault/plain.txt");
    EditorWindow* window = open(files);
    FolderVault* vault = addVault(window, path("vault"));
    // Lets the sidebar lay out the new rows before heights are measured.
    QTest::qWait(0);
    SidebarView& view = sidebar(window);
    // Reference heights come from an ordinary name in the tree and from the first tab row.
    const int rowHeight = view.visualRect(model(window).indexOf(vault, path("vault/plain.txt"))).height();
    const int tabHeight = view.tabRow(window->documents().tabs().front())->height();
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        const QModelIndex row = model(window).indexOf(vault, files[i]);
        ASSERT_TRUE(row.isValid());
        EXPECT_EQ(view.visualRect(row).height(), rowHeight);
        // Whatever the model returns for the name, oneLine must leave no line break in it.
        EXPECT_FALSE(FinderLabeledName::oneLine(model(window).data(row).toString()).contains(u'\n'));
        TabRow* tab = view.tabRow(window->documents().tabs()[i]);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->height(), tabHeight);
        // A tab's minimum width must fit the sidebar's maximum, so a long name cannot force the
        // sidebar wider.
        EXPECT_LE(tab->minimumSizeHint().width(), SidebarView::maximumWidth);
    }
    EXPECT_LE(view.width(), SidebarView::maximumWidth);
}

TEST_F(WorkspaceViewTest, AColourToggleThatFailsShowsTheErrorAndChangesNothing) {
    if (!ExtendedAttributes::supportedIn(path(""))) GTEST_SKIP() << "no user extended attributes here";
    const auto file = write("corrupt.txt");
    const std::string garbage = "not a property list";
    // The tags attribute is filled with text that is not a property list, so reading or rewriting
    // it must fail.
    ExtendedAttributes::set(file, FinderColorLabel::tagsAttribute, garbage);
    EditorWindow* window = open({file});
    std::unique_ptr<QMenu> menu(sidebar(window).tabRow(window->documents().selected())->makeContextMenu(nullptr));
    // The first action of a named tab's menu is the colour submenu.
    QMenu* colours = menu->actions().front()->menu();
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(colours->title(), QStringLiteral("Color Labels"));
    item(colours, QStringLiteral("Red"))->trigger();
    EXPECT_EQ(dialogs.errors.size(), 1u);
    // After the error the attribute still holds exactly the original bytes.
    EXPECT_EQ(ExtendedAttributes::get(file, FinderColorLabel::tagsAttribute), std::optional<std::string>(garbage));
}

TEST_F(WorkspaceViewTest, EveryControlAUserCanReachHasAnAccessibleName) {
    write("vault/sub/inner.md");
    write("vault/b.txt");
    EditorWindow* window = open({write("a.md"), write("b.txt")});
    addVault(window, path("vault"));
    app->makeNewTab();
    // Dirties the new tab, then selects the first, so both dirty and clean, selected and
    // unselected rows are present.
    type(window->documents().selected(), QStringLiteral("dirty"));
    window->select(window->documents().tabs().front());

    QStringList unnamed;
    // Collects every visible button and item view that has no accessible interface or an empty
    // name, recorded by class name and object name.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window)) continue;
        if (!qobject_cast<QAbstractButton*>(widget) && !qobject_cast<QAbstractItemView*>(widget)) continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        if (!accessible || accessible->text(QAccessible::Name).isEmpty())
            unnamed << QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral(" ") + widget->objectName();
    }
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(&sidebar(window));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->text(QAccessible::Name), QStringLiteral("Open files and folders"));
    // Every accessible child of the sidebar tree except column headers must carry a name.
    for (int i = 0; i < tree->childCount(); ++i) {
        QAccessibleInterface* child = tree->child(i);
        if (child && child->role() != QAccessible::ColumnHeader && child->text(QAccessible::Name).isEmpty())
            unnamed << QStringLiteral("sidebar item %1").arg(i);
    }
    // On failure, the message lists every unnamed control.
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QStringLiteral(", ")).toStdString();
}

} // namespace

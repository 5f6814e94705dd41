// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/EditorDocument.h"
#include "app/editor/EditorWindow.h"
#include "app/editor/QuorvelApplication.h"
#include "app/settings/UserDefaults.h"
#include "app/vaults/FolderVault.h"
#include "core/TextFileAccess.h"
#include "core/TextFileError.h"

#include "../TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <csignal>

using namespace quorvel;
using quorvel::test::ScriptedDialogs;

namespace {

// Each test gets a fresh temporary folder, a settings store inside it, scripted dialogs and an
// application built over both. Declaration order matters because each initializer uses the members
// declared above it, and destruction runs in reverse, so the application goes before the store and
// dialogs it refers to.
class QuorvelApplicationTest : public testing::Test {
protected:
    // Deleted with its contents when the fixture is destroyed, so files and settings written by
    // one test never reach another.
    QTemporaryDir dir;
    // Tests that relaunch replace only `app` and keep this store, so remembered vaults and recent
    // paths carry over to the new application.
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir.filePath("Quorvel.conf"));
    // Records every question, error and save panel the application raises, and hands back the
    // queued answers and destinations in order, so no user is needed.
    ScriptedDialogs dialogs;
    std::unique_ptr<QuorvelApplication> app = std::make_unique<QuorvelApplication>(*defaults, dialogs);

    // Joins a relative name onto the temporary folder; a name with slashes such as "a/notes.txt"
    // gives a nested path.
    std::filesystem::path path(const std::string& name) const {
        return std::filesystem::path(dir.path().toStdString()) / name;
    }
    // Creates any missing parent folders before writing and returns the full path. Writing again
    // to a name that is already open stands in for a change made on disk by someone else.
    std::filesystem::path write(const std::string& name, const Bytes& bytes) {
        std::filesystem::create_directories(path(name).parent_path());
        TextFileAccess::write(bytes, path(name));
        return path(name);
    }
    // Sends one key press per character, carrying the character as event text with no key code.
    // The editor takes it as typed input, so the document becomes dirty just as it would for a
    // user.
    static void type(EditorDocument* document, const QString& text) {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(document->editor(), &press);
        }
    }
    // Records a failure without stopping the test unless exactly one window exists, then returns
    // the first window or null when there is none, so a caller that dereferences the result should
    // check it first.
    EditorWindow* onlyWindow() {
        EXPECT_EQ(app->windows().size(), 1u);
        return app->windows().empty() ? nullptr : app->windows().front();
    }
};

} // namespace

// Exercises the tab model on its own, with three untitled documents and no application or window.
TEST(WindowDocuments, SelectionFollowsRemovalAndCycles) {
    std::vector<EditorDocument*> documents;
    for (int i = 0; i < 3; ++i) documents.push_back(new EditorDocument(std::nullopt, std::nullopt));
    WindowDocuments window(documents);
    window.setSelectedID(documents[1]->id());
    window.remove(documents[1]);
    EXPECT_EQ(window.selected(), documents[2]); // the tab that took its place
    window.remove(documents[2]);
    EXPECT_EQ(window.selected(), documents[0]); // the new last tab
    // This leaves two tabs: documents[0] and the new one. The check after cycle(1) depends on add
    // selecting the new tab, which is the last of the two.
    window.add(new EditorDocument(std::nullopt, std::nullopt));
    window.cycle(1);
    EXPECT_EQ(window.selected(), documents[0]); // wrapped from the last to the first
    window.cycle(-1);
    EXPECT_EQ(window.selected(), window.tabs().back());
    window.remove(window.tabs().back());
    window.cycle(1);
    EXPECT_EQ(window.selected(), documents[0]); // one tab: nothing moves
    window.remove(documents[0]);
    EXPECT_TRUE(window.selectedID().isNull());
}

// Closing the only clean tab asks no question and keeps the window open; its title falls back to
// the application name.
TEST_F(QuorvelApplicationTest, LaunchWithoutFilesMakesAnUntitledTabAndClosingItLeavesAnEmptyWindow) {
    app->finishLaunching();
    EditorWindow* window = onlyWindow();
    ASSERT_EQ(window->documents().tabs().size(), 1u);
    EXPECT_EQ(window->title(), "Untitled");
    window->closeTab(window->documents().tabs().front());
    EXPECT_TRUE(window->documents().tabs().empty());
    EXPECT_EQ(window->title(), "Quorvel");
    EXPECT_EQ(app->windows().size(), 1u);
    EXPECT_TRUE(dialogs.questions.empty());
}

TEST_F(QuorvelApplicationTest, LaunchWithFilesOpensThemAloneAndRestoresVaultsInPathOrder) {
    const auto a = write("a.txt", "alpha\n");
    std::filesystem::create_directories(path("v2"));
    std::filesystem::create_directories(path("v1"));
    // Stored in the settings store. The application constructed on the next line reads the vaults
    // back even though they were remembered in the order v2, v1.
    app->rememberVaults({path("v2"), path("v1")});
    app = std::make_unique<QuorvelApplication>(*defaults, dialogs); // a relaunch over the same store
    app->finishLaunching({a});
    EditorWindow* window = onlyWindow();
    ASSERT_EQ(window->documents().tabs().size(), 1u);
    EXPECT_EQ(window->documents().tabs().front()->url(), a);
    ASSERT_EQ(window->documents().vaults().size(), 2u);
    // v1 comes before v2 although it was remembered second, so restored vaults are ordered by
    // path.
    EXPECT_EQ(window->documents().vaults()[0]->url(), path("v1"));
    EXPECT_EQ(window->documents().vaults()[1]->url(), path("v2"));
    // Adding a vault that is already present leaves the count at two.
    window->addVault(path("v1"));
    EXPECT_EQ(window->documents().vaults().size(), 2u);

    window->removeVault(window->documents().vaults()[0]);
    // Removing v1 rewrites the stored list so that only v2 remains.
    EXPECT_EQ(defaults->stringList("vaultPaths"), QStringList{QString::fromStdString(path("v2").string())});
}

TEST_F(QuorvelApplicationTest, OpeningReplacesOnlyAnUntouchedStarterTabAndReportsEachFailure) {
    app->finishLaunching();
    const auto a = write("a.txt", "a\n");
    const auto bad = write("bad.txt", "mixed\r\nbreaks\n");
    const auto c = write("c.txt", "c\n");
    // In a fresh launch, a.txt takes the untouched starter tab's place, bad.txt fails with one
    // mixed-line-endings error, and c.txt opens as a second tab and is selected. The window ends
    // with two tabs, not three.
    app->openFiles({a, bad, c});
    EditorWindow* window = onlyWindow();
    ASSERT_EQ(window->documents().tabs().size(), 2u);
    EXPECT_EQ(window->documents().tabs()[0]->url(), a);
    EXPECT_EQ(window->documents().selected()->url(), c);
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], TextFileError(TextFileError::mixedLineEndings).what());

    // A starter tab that was typed in and emptied again stays.
    auto* typed = app->makeNewTab();
    type(typed, "x");
    QTest::keyClick(typed->editor(), Qt::Key_Backspace);
    // Removing a.txt and c.txt leaves the typed-then-emptied tab alone, so opening d.txt adds a
    // tab beside it instead of replacing it.
    window->documents().remove(window->documents().tabs()[0]);
    window->documents().remove(window->documents().tabs()[0]);
    const auto d = write("d.txt", "d\n");
    app->openFiles({d});
    EXPECT_EQ(window->documents().tabs().size(), 2u);
}

TEST_F(QuorvelApplicationTest, OpeningAnOpenFileThroughALinkSelectsItsTabWithoutReadingAgain) {
    const auto target = write("real.txt", "real\n");
    std::filesystem::create_symlink(target, path("link.txt"));
    app->finishLaunching({target});
    // Opening a second file changes the recent list, so the snapshot taken next already reflects
    // both opens.
    app->openFiles({write("other.txt", "o\n")});
    const QStringList recent = app->recentPaths();
    // The file now differs on disk, so a fresh read would show "changed on disk" instead of the
    // tab's text.
    write("real.txt", "changed on disk\n");
    // The link resolves to the tab already showing real.txt. That tab is selected, its text is
    // unchanged, and the recent list is not reordered.
    app->openFiles({path("link.txt")});
    EditorWindow* window = onlyWindow();
    EXPECT_EQ(window->documents().tabs().size(), 2u);
    EXPECT_EQ(window->documents().selected()->url(), target);
    EXPECT_EQ(window->documents().selected()->text(), u"real\n");
    EXPECT_EQ(app->recentPaths(), recent);
}

TEST_F(QuorvelApplicationTest, RecentFilesAreCappedAndDeduplicated) {
    // Notes f0 through f13, fourteen paths in all, with the newest first.
    for (int i = 0; i < 14; ++i) app->noteRecent(path("f" + std::to_string(i) + ".txt"));
    // Noting f5 again moves it to the front instead of duplicating it. The capped list of 12 is
    // f5, then f13 down to f6, then f4, f3 and f2; f1 and f0 fall off.
    app->noteRecent(path("f5.txt"));
    const QStringList recent = app->recentPaths();
    ASSERT_EQ(recent.size(), 12);
    EXPECT_EQ(recent.front(), QString::fromStdString(path("f5.txt").string()));
    EXPECT_EQ(recent.count(QString::fromStdString(path("f5.txt").string())), 1);
    EXPECT_EQ(recent.back(), QString::fromStdString(path("f2.txt").string()));
    EXPECT_EQ(app->recentMenu()->actions().back()->text(), "Clear Menu");
    // Clearing leaves only a single disabled placeholder action in the menu.
    app->clearRecent();
    ASSERT_EQ(app->recentMenu()->actions().size(), 1);
    EXPECT_EQ(app->recentMenu()->actions()[0]->text(), "No Recent Files");
    EXPECT_FALSE(app->recentMenu()->actions()[0]->isEnabled());
}

TEST_F(QuorvelApplicationTest, ClosingADirtyUntitledTabAsksAndACancelledPanelKeepsIt) {
    app->finishLaunching();
    EditorWindow* window = onlyWindow();
    EditorDocument* document = window->documents().selected();
    type(document, "draft");
    // No destination is queued, so the save panel that follows is cancelled and the tab stays
    // open.
    dialogs.answers = {"Save"};
    window->closeTab(document);
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].message, "Save changes to \u201CUntitled\u201D?");
    EXPECT_EQ(dialogs.questions[0].buttons, (QStringList{"Save", "Cancel", "Discard"}));
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    EXPECT_EQ(dialogs.savePanels[0].proposedName, "Untitled.txt");
    EXPECT_EQ(dialogs.savePanels[0].title, "Save Document");
    EXPECT_EQ(window->documents().tabs().size(), 1u);

    // With a markdown override, the proposed name takes the .md extension instead of .txt.
    document->setLanguageOverride(SyntaxLanguage::markdown);
    dialogs.answers = {"Save"};
    // With a destination queued this time, the save succeeds, the tab closes and the file holds
    // exactly the typed text.
    dialogs.destinations = {path("draft.md")};
    window->closeTab(document);
    EXPECT_EQ(dialogs.savePanels.back().proposedName, "Untitled.md");
    EXPECT_TRUE(window->documents().tabs().empty());
    EXPECT_EQ(TextFileAccess::read(path("draft.md")), "draft");
}

TEST_F(QuorvelApplicationTest, ClosingAWindowAsksTabByTabAndStopsAtCancel) {
    app->finishLaunching({write("1.txt", ""), write("2.txt", ""), write("3.txt", "")});
    EditorWindow* window = onlyWindow();
    for (EditorDocument* tab : window->documents().tabs()) type(tab, "edit");
    // The first tab's question is answered Discard and the second Cancel. Closing stops there
    // after two questions, the second tab is left selected and the window stays.
    dialogs.answers = {"Discard", "Cancel"};
    EXPECT_FALSE(window->close());
    EXPECT_EQ(dialogs.questions.size(), 2u);
    EXPECT_EQ(window->documents().selected(), window->documents().tabs()[1]);
    EXPECT_EQ(app->windows().size(), 1u);

    dialogs.answers = {"Cancel"};
    // Quitting asks again and is refused by Cancel.
    EXPECT_FALSE(app->approveQuit());
}

TEST_F(QuorvelApplicationTest, SaveOntoAFileOpenInAnotherTabIsRefusedBeforeWriting) {
    const auto a = write("a.txt", "a\n");
    const auto b = write("b.txt", "b\n");
    app->finishLaunching({a, b});
    EditorWindow* window = onlyWindow();
    EditorDocument* docA = window->documents().tabs()[0];
    // The destination is b.txt, which is open in another tab. The save is refused with an error
    // and b.txt keeps its old contents.
    dialogs.destinations = {b};
    EXPECT_FALSE(window->save(docA, EditorWindow::SaveKind::copy));
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], "That file is already open in Quorvel. Choose another destination.");
    EXPECT_EQ(TextFileAccess::read(b), "b\n");
    // A copy of notes.txt is proposed as "notes copy.txt" in its folder; "Makefile" as "Makefile copy".
    EXPECT_EQ(dialogs.savePanels[0].proposedName, "a copy.txt");
    EXPECT_EQ(dialogs.savePanels[0].directory, std::filesystem::path(dir.path().toStdString()));
    // A document that belongs to no window, used only to see the copy name proposed for a path
    // without an extension.
    auto makefile = std::make_unique<EditorDocument>(path("Makefile"), Bytes("all:\n"));
    window->chooseDestination(makefile.get(), EditorWindow::SaveKind::copy);
    EXPECT_EQ(dialogs.savePanels.back().proposedName, "Makefile copy");
}

TEST_F(QuorvelApplicationTest, ConflictAlertReplacesOrSavesACopyLeavingTheOtherVersion) {
    const auto notes = write("notes.txt", "mine\n");
    app->finishLaunching({notes});
    EditorWindow* window = onlyWindow();
    EditorDocument* document = window->documents().selected();
    type(document, "+");
    // The file changes behind the dirty document, so the next save raises the conflict question
    // instead of writing.
    write("notes.txt", "theirs\n");
    dialogs.answers = {"Cancel"};
    EXPECT_FALSE(window->save(document, EditorWindow::SaveKind::document));
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].message, "\u201Cnotes.txt\u201D changed on disk");
    EXPECT_EQ(dialogs.questions[0].buttons, (QStringList{"Save a Copy\u2026", "Cancel", "Replace File"}));
    EXPECT_TRUE(document->isDirty());

    // Saving a copy writes the edited text to the new path, leaves the outside version in
    // notes.txt, and moves the document to the copy, as its title shows.
    dialogs.answers = {"Save a Copy\u2026"};
    dialogs.destinations = {path("notes 2.txt")};
    EXPECT_TRUE(window->save(document, EditorWindow::SaveKind::document));
    EXPECT_EQ(TextFileAccess::read(path("notes 2.txt")), "+mine\n");
    EXPECT_EQ(TextFileAccess::read(notes), "theirs\n");
    EXPECT_EQ(window->title(), "notes 2.txt");

    type(document, "!");
    write("notes 2.txt", "theirs again\n");
    // Replace File overwrites the outside change with the document's text and leaves the document
    // clean.
    dialogs.answers = {"Replace File"};
    EXPECT_TRUE(window->save(document, EditorWindow::SaveKind::document));
    EXPECT_EQ(TextFileAccess::read(path("notes 2.txt")), "+!mine\n");
    EXPECT_FALSE(document->isDirty());
}

TEST_F(QuorvelApplicationTest, MovingATabTakesItsTextHistoryAndDirtyStateAlong) {
    app->finishLaunching({write("a.txt", "a\n"), write("b.txt", "b\n")});
    EditorWindow* first = onlyWindow();
    EditorDocument* moving = first->documents().selected();
    type(moving, "typed ");
    // Moves the selected tab, b.txt (the last file opened), into a new second window. The same
    // document object travels, so its dirty state and undo history go with it.
    app->moveTab();
    ASSERT_EQ(app->windows().size(), 2u);
    EditorWindow* second = app->windows()[1];
    EXPECT_EQ(second->documents().selected(), moving);
    EXPECT_EQ(first->documents().tabs().size(), 1u);
    EXPECT_TRUE(moving->isDirty());
    EXPECT_EQ(moving->text(), u"typed b\n");
    // A single undo brings back the text from disk, so the characters typed before the move form
    // one undo step.
    moving->history().undo();
    EXPECT_EQ(moving->text(), u"b\n");
    EXPECT_EQ(first->title(), "a.txt");
}

TEST(QuorvelProgram, StartsWithAFileAndEndsCleanlyOnTerminate) {
    QTemporaryDir home;
    const QString file = home.filePath("hello.txt");
    quorvel::TextFileAccess::write("hello\n", file.toStdString());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Home, config and data folders all point into the temporary folder, so the program's settings
    // land there and not in the real user's.
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    // A runtime folder of its own: no other editor of the test user's to hand the file to.
    QTemporaryDir runtime;
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    // Renders without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.start(QUORVEL_BINARY, {file});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Opening the file records it among the recent files: then the event loop is running.
    const QString settings = home.filePath("config/Zelvani/Quorvel.conf");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QFile file(settings);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("hello.txt");
        },
        20000));
    EXPECT_EQ(program.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(QuorvelApplicationTest, FolderChangesReloadOnlyCleanTabsInsideThatFolder) {
    const auto inside = write("a/notes.txt", "one\n");
    // A sibling folder whose name begins with "a", used to catch a plain prefix match on "a".
    const auto sibling = write("ab/notes.txt", "one\n");
    app->finishLaunching({inside, sibling});
    EditorWindow* window = onlyWindow();
    EditorDocument* insideTab = window->documents().tabs()[0];
    EditorDocument* siblingTab = window->documents().tabs()[1];
    write("a/notes.txt", "two\n");
    write("ab/notes.txt", "two\n");
    app->refreshDocuments(path("a")); // no trailing slash: still never matches the folder "ab"
    // The reload happens off the calling thread, so the test waits for the new text instead of
    // checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return insideTab->text() == u"two\n"; }, 5000));
    // Drains background work and queued events, so any wrongly scheduled reload of the sibling tab
    // would have landed before the check.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(siblingTab->text(), u"one\n");

    // A vanished file and a vanished folder leave the tab as it was.
    std::filesystem::remove_all(path("a"));
    app->refreshDocuments(path("a"));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(insideTab->text(), u"two\n");
    EXPECT_FALSE(insideTab->isDirty());
}

TEST_F(QuorvelApplicationTest, ClosingAWindowWithWorkPendingReleasesEverything) {
    std::filesystem::create_directories(path("vault"));
    const auto file = write("vault/a.js", "let a = 1\n");
    app->finishLaunching({file});
    EditorWindow* window = onlyWindow();
    // Adding a vault gives the window folder work of its own that must also be released on close.
    window->addVault(path("vault"));
    EditorDocument* tab = window->documents().selected();
    type(tab, "x"); // colouring and dirty state pending
    dialogs.answers = {"Discard"};
    // Becomes null only once the window object is actually deleted. The wait below shows deletion
    // follows close rather than happening inside it.
    QPointer<EditorWindow> closing(window);
    // The single Discard answer is enough, and close returns true with the window already gone
    // from the list.
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(app->windows().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 5000));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    app->reopen(); // no visible window: a new one with an untitled tab
    ASSERT_EQ(app->windows().size(), 1u);
    EXPECT_EQ(app->windows().front()->title(), "Untitled");
}

TEST(QuorvelProgram, BridgeModeWithoutAnEditorWritesOnlyItsFailureText) {
    QProcess program;
    // Run without the isolated environment of the other program test and with no editor to connect
    // to.
    program.start(QUORVEL_BINARY, {"--mcp-stdio"});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 1);
    // Standard output stays empty; the failure text goes only to standard error.
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    const QByteArray failure = program.readAllStandardError();
    // The count is in bytes, so the arrows and the apostrophe each count as several UTF-8 bytes.
    EXPECT_EQ(failure.size(), 170);
    EXPECT_EQ(failure, QByteArray("Open Quorvel, enable MCP access in Settings \xE2\x86\x92 Integrations \xE2\x86\x92 MCP, and "
                                  "restart this server in your agent. If macOS asks, approve Quorvel\xE2\x80\x99s existing "
                                  "Keychain access.\n"));
}

TEST_F(QuorvelApplicationTest, ALaterLaunchOpensItsFilesOrBringsTheEditorForward) {
    // Acts as a later launch handing over its paths. With no window at all, an empty request
    // creates one with an untitled tab.
    app->openRequested({}); // no window at all: one with an untitled tab
    EditorWindow* window = onlyWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), "Untitled");
    window->hide();
    app->openRequested({}); // a hidden window comes back, nothing new opens
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->documents().tabs().size(), 1u);
    // A file name containing a newline checks that unusual paths pass through unchanged.
    const auto file = write("two\nlines.txt", "handed over\n");
    // The handed-over file replaces the untouched starter tab, so the count stays at one, and it
    // becomes the newest recent path.
    app->openRequested({file}); // the file takes the untouched starter tab's place
    ASSERT_EQ(window->documents().tabs().size(), 1u);
    EXPECT_EQ(window->documents().selected()->url(), std::optional(file));
    EXPECT_EQ(app->recentPaths().front(), QString::fromStdString(file.string()));
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/EditorSettingsPage.h"
#include "app/settings/FontSizeStepper.h"
#include "app/settings/QuorvelUpdates.h"
#include "app/settings/SettingsView.h"
#include "app/workspace/SettingsActionButton.h"
#include "app/workspace/SwitchBox.h"
#include "core/TextFileAccess.h"

#include "app/editor/QuorvelMenu.h"

#include "../AppTestFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <thread>

using namespace quorvel;

namespace {

// Builds on the application fixture and its app, defaults and scripted dialogs. updates is made
// with an empty factory, so it has no controller.
class SettingsViewTest : public test::AppTest {
protected:
    Preferences& preferences() { return app->preferences(); }
    QuorvelUpdates updates{{}};

    // The page is shown and waited on until exposed, so clicks and key presses reach real widgets.
    std::unique_ptr<EditorSettingsPage> shownPage() {
        auto page = std::make_unique<EditorSettingsPage>(preferences(), updates, dialogs);
        page->resize(600, 500);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return page;
    }
    std::filesystem::path backup(const std::string& text) { return write("backup.json", text); }
    // Returns null when no action button on the page has that title.
    static SettingsActionButton* button(QWidget* page, const QString& title) {
        for (auto* button : page->findChildren<SettingsActionButton*>())
            if (button->text() == title) return button;
        return nullptr;
    }
};

// Each case removes the stored record before the key press, so its presence afterwards shows
// whether the stepper wrote. Steps keep the fraction (12.5 up gives 13.5). A step that would pass
// a bound lands on it (31.5 up gives 32). A press at a bound writes nothing.
TEST_F(SettingsViewTest, TheStepperMovesByOnePointWithinTheRangeAndWritesNothingAtTheBounds) {
    struct Case {
        double stored;
        int direction;
        std::optional<double> written; // none: nothing is written
    };
    const Case cases[] = {{13, +1, 14}, {13, -1, 12}, {12.5, +1, 13.5}, {12.5, -1, 11.5}, {31.5, +1, 32},
                          {9.5, -1, 9},  {32, +1, {}}, {9, -1, {}}};
    auto page = shownPage();
    for (const Case& c : cases) {
        preferences().setFontSize(c.stored);
        defaults->remove(Preferences::storedRecordKey);
        // The arrow key only reaches the stepper while it has focus.
        page->fontSize()->setFocus();
        QTest::keyClick(page->fontSize(), c.direction > 0 ? Qt::Key_Up : Qt::Key_Down);
        if (c.written) {
            EXPECT_EQ(preferences().editor().fontSize, *c.written) << c.stored << " " << c.direction;
            EXPECT_TRUE(defaults->contains(Preferences::storedRecordKey));
        } else {
            EXPECT_EQ(preferences().editor().fontSize, c.stored);
            EXPECT_FALSE(defaults->contains(Preferences::storedRecordKey)) << c.stored << " " << c.direction;
        }
    }
}

// The label drops the fraction, so 12.5 shows as "12 pt", while the value keeps it: one click on +
// gives 13.5, read out as "13 points".
TEST_F(SettingsViewTest, TheStepperShowsWholePointsAndTellsAssistiveTechnologyThePointSize) {
    auto page = shownPage();
    preferences().setFontSize(12.5);
    FontSizeStepper* stepper = page->fontSize();
    EXPECT_EQ(stepper->findChild<QLabel*>()->text(), QStringLiteral("12 pt"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(stepper);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::SpinBox);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Font size"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("12 points"));
    // The + button, clicked as a user would.
    QList<QToolButton*> buttons = stepper->findChildren<QToolButton*>();
    // Index 1 is the + button, as the checks at 32 show: it is disabled there while index 0 stays
    // enabled.
    ASSERT_EQ(buttons.size(), 2);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_EQ(preferences().editor().fontSize, 13.5);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("13 points"));
    preferences().setFontSize(32);
    EXPECT_FALSE(buttons[1]->isEnabled());
    EXPECT_TRUE(buttons[0]->isEnabled());
}

TEST_F(SettingsViewTest, TogglesWriteThroughAndChangesFromElsewhereShowWithoutWritingBack) {
    auto page = shownPage();
    // Each click flips its setting from the default, turning wrap on and line numbers off.
    QTest::mouseClick(page->wrap(), Qt::LeftButton);
    QTest::mouseClick(page->lineNumbers(), Qt::LeftButton);
    EXPECT_TRUE(preferences().editor().wrap);
    EXPECT_FALSE(preferences().editor().lineNumbers);

    // A restore lands in the controls; the page must not store anything of its own meanwhile.
    // (Connected before the page's own refresh would be, via a second page made now.)
    const auto file = backup(R"({"version":1,"editor":{"fontSize":20,"wrap":false,"lineNumbers":true}})");
    page.reset();
    // This handler removes the record on every change. If the page wrote back while showing the
    // restored values, the record would reappear and the check below would fail.
    QObject::connect(&preferences(), &Preferences::editorChanged, [this] { defaults->remove(Preferences::storedRecordKey); });
    page = shownPage();
    // The scripted dialogs answer in order: the file panel returns this file, and the question
    // returns Restore.
    dialogs.chosenFiles.push_back(file);
    dialogs.answers.push_back(QStringLiteral("Restore"));
    page->importSettings();
    EXPECT_FALSE(defaults->contains(Preferences::storedRecordKey));
    EXPECT_EQ(preferences().editor(), (EditorPreferences{20, false, true}));
    EXPECT_EQ(page->fontSize()->value(), 20);
    EXPECT_FALSE(page->wrap()->isChecked());
    EXPECT_TRUE(page->lineNumbers()->isChecked());
}

// Every unusable backup must produce exactly one error carrying the message from Preferences. The
// values and the stored bytes must stay as they were.
TEST_F(SettingsViewTest, ImportAsksFirstAndAnUnusableBackupShowsItsMessageAndChangesNothing) {
    auto page = shownPage();
    const EditorPreferences before{15, true, false};
    preferences().setEditor(before);
    // The raw stored bytes are kept to show that a failed import does not even rewrite the record.
    const QByteArray record = *defaults->data(Preferences::storedRecordKey);
    const std::pair<std::string, QString> cases[] = {
        {"not json", QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.")},
        {R"({"version":2,"editor":{"fontSize":40,"wrap":false,"lineNumbers":true}})",
         QStringLiteral("This settings backup uses an unsupported version.")},
        {R"({"version":1,"editor":{"fontSize":40,"wrap":false,"lineNumbers":true}})",
         QStringLiteral("The editor font size must be between 9 and 32.")},
        {R"({"version":1,"editor":{"fontSize":12,"lineNumbers":true}})",
         QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.")},
    };
    for (const auto& [text, message] : cases) {
        dialogs.errors.clear();
        dialogs.chosenFiles.push_back(backup(text));
        dialogs.answers.push_back(QStringLiteral("Restore"));
        page->importSettings();
        ASSERT_EQ(dialogs.errors.size(), 1u) << text;
        EXPECT_EQ(dialogs.errors.front(), message) << text;
        EXPECT_EQ(preferences().editor(), before);
        EXPECT_EQ(*defaults->data(Preferences::storedRecordKey), record);
    }
    ASSERT_FALSE(dialogs.questions.empty());
    EXPECT_EQ(dialogs.questions.back().message, QStringLiteral("Restore Quorvel settings?"));
    EXPECT_EQ(dialogs.questions.back().informativeText, QStringLiteral("This will replace your current editor settings."));
    EXPECT_EQ(dialogs.questions.back().buttons, (QStringList{QStringLiteral("Restore"), QStringLiteral("Cancel")}));

    // "Cancel" in the question, or in the panel, reads and changes nothing.
    dialogs.chosenFiles.push_back(backup(R"({"version":1,"editor":{"fontSize":20,"wrap":false,"lineNumbers":true}})"));
    dialogs.answers.push_back(QStringLiteral("Cancel"));
    page->importSettings();
    // Counts the questions after the Cancel answer, so the next import can be shown to ask none.
    const std::size_t asked = dialogs.questions.size();
    page->importSettings(); // the panel is cancelled: no question
    EXPECT_EQ(dialogs.questions.size(), asked);
    EXPECT_EQ(preferences().editor(), before);
    EXPECT_EQ(dialogs.openPanels.back().nameFilter, QStringLiteral("JSON (*.json)"));
}

// The button is found by its exact title, including the ellipsis character. The file written must
// equal backupText of the current values, byte for byte.
TEST_F(SettingsViewTest, ExportWritesTheBackupWhereChosenAndShowsAWriteFailure) {
    auto page = shownPage();
    dialogs.destinations.push_back(path("Quorvel Settings.json"));
    QTest::mouseClick(button(page.get(), QStringLiteral("Export Settings\u2026")), Qt::LeftButton);
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    EXPECT_EQ(dialogs.savePanels.front().proposedName, QStringLiteral("Quorvel Settings.json"));
    const Bytes written = TextFileAccess::read(path("Quorvel Settings.json"));
    EXPECT_EQ(std::string(written.begin(), written.end()), Preferences::backupText(preferences().editor()));

    // A folder that does not exist makes the write fail, which shows exactly one error; a
    // cancelled panel (nullopt) adds none.
    dialogs.destinations.push_back(path("no such folder/Quorvel Settings.json"));
    page->exportSettings();
    EXPECT_EQ(dialogs.errors.size(), 1u);
    dialogs.destinations.push_back(std::nullopt); // cancelled: nothing at all
    page->exportSettings();
    EXPECT_EQ(dialogs.errors.size(), 1u);
}

// A framework whose state the test sets, counting what the editor asks of it.
class ScriptedUpdater final : public SoftwareUpdater {
public:
    // Read back through canCheckForUpdates; the test sets it to false to stand for a check already
    // running.
    bool canCheck = true;
    bool automatic = false;
    int starts = 0;
    int checks = 0;
    // The handler that QuorvelUpdates installs; the test calls it to imitate a change made inside
    // the framework.
    std::function<void()> changed;
    void start() override { ++starts; }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyDownloadsUpdates() const override { return automatic; }
    void setAutomaticallyDownloadsUpdates(bool value) override { automatic = value; }
    void checkForUpdates() override { ++checks; }
    void setChangeHandler(std::function<void()> handler) override { changed = std::move(handler); }
};

// Without an updater, the switch shows off, and both it and the check button are disabled. The
// menu item stays disabled even after launching finishes.
TEST_F(SettingsViewTest, WithoutAnUpdaterTheUpdateControlsShowOffAndDisabled) {
    updates.start();
    EXPECT_FALSE(updates.hasController());
    auto page = shownPage();
    EXPECT_FALSE(page->automaticUpdates()->isChecked());
    EXPECT_FALSE(page->automaticUpdates()->isEnabled());
    EXPECT_FALSE(page->checkForUpdates()->isEnabled());
    app->finishLaunching();
    EXPECT_FALSE(app->menu().action(QStringLiteral("Check for Updates\u2026"))->isEnabled());
}

TEST_F(SettingsViewTest, AnUpdaterPlugsInStartsOnceAndIsFollowed) {
    ScriptedUpdater* framework = nullptr;
    int made = 0;
    // The factory is counted to show that two start calls build and start the updater only once.
    QuorvelUpdates plugged([&] {
        ++made;
        auto updater = std::make_unique<ScriptedUpdater>();
        framework = updater.get();
        return updater;
    });
    plugged.start();
    plugged.start();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(framework->starts, 1);
    app->setUpdates(plugged);
    QAction* check = app->menu().action(QStringLiteral("Check for Updates\u2026"));
    EXPECT_TRUE(check->isEnabled());
    check->trigger();
    EXPECT_EQ(framework->checks, 1);

    // The framework's own dialog changes a setting, or a check starts, on another thread.
    framework->automatic = true;
    framework->canCheck = false;
    QSignalSpy automaticChanged(&plugged, &QuorvelUpdates::automaticUpdatesChanged);
    // The handler is called and joined on another thread. The spy only sees the signal during
    // wait, so the change reaches this thread through its event loop.
    std::thread([&] { framework->changed(); }).join();
    EXPECT_TRUE(automaticChanged.wait());
    EXPECT_TRUE(plugged.automaticUpdates());
    EXPECT_FALSE(check->isEnabled());
    // canCheck is now false, so the check is ignored and the count stays at 1.
    app->checkForUpdates(); // busy: ignored
    EXPECT_EQ(framework->checks, 1);

    EditorSettingsPage page(preferences(), plugged, dialogs);
    EXPECT_TRUE(page.automaticUpdates()->isChecked());
    // Clicking the switch turns automatic downloads off in the framework, and the switch follows.
    page.automaticUpdates()->click();
    EXPECT_FALSE(framework->automatic);
    EXPECT_FALSE(page.automaticUpdates()->isChecked());
}

// The window has a fixed 760 by 596 size and Ctrl+comma as its shortcut. Escape only hides it, and
// showing it again returns the same window on the page last chosen.
TEST_F(SettingsViewTest, TheWindowIsMadeOnceAndComesBackOnThePageLeftOpen) {
    app->menu().action(QStringLiteral("Settings\u2026"))->trigger();
    QWidget* window = app->settingsWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvel Settings"));
    EXPECT_EQ(window->size(), QSize(760, 596));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(app->menu().action(QStringLiteral("Settings\u2026"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    auto* view = qobject_cast<SettingsView*>(window);
    ASSERT_NE(view, nullptr);
    auto* sections = view->findChild<QGroupBox*>();
    ASSERT_NE(sections, nullptr);
    EXPECT_EQ(sections->accessibleName(), QStringLiteral("Settings sections"));
    EXPECT_EQ(view->selection(), SettingsView::Page::editor);

    QTest::mouseClick(view->pageButton(SettingsView::Page::integrations), Qt::LeftButton);
    EXPECT_EQ(view->selection(), SettingsView::Page::integrations);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    app->showSettings();
    EXPECT_EQ(app->settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(view->selection(), SettingsView::Page::integrations);

    // Back on the Editor page the preferences read as they are.
    preferences().setFontSize(21);
    QTest::mouseClick(view->pageButton(SettingsView::Page::editor), Qt::LeftButton);
    auto* page = qobject_cast<EditorSettingsPage*>(view->page());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->fontSize()->value(), 21);
}

} // namespace

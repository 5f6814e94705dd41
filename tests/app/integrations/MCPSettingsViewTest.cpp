// SPDX-License-Identifier: GPL-3.0-or-later
// The integrations page driven as a user would, over a real service on a free port: what access
// off disables, the message line, the copy actions and what they mark as secret, the enable switch
// after a failed start, a page that goes away mid-operation, and token rotation against real HTTP
// requests.
#include "app/agent/QuorvelMCPToken.h"
#include "app/integrations/AgentSkillSection.h"
#include "app/integrations/MCPSettingsView.h"
#include "app/integrations/QuorvelMCPDesktopSetup.h"
#include "app/platform/Clipboard.h"
#include "app/workspace/SegmentedPicker.h"
#include "app/workspace/SwitchBox.h"
#include "mcp/HTTPClient.h"

#include "../AppTestFixture.h"
#include "../agent/MCPServiceTestSupport.h"
#include "IntegrationTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLocale>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace quorvel::test {
namespace {

namespace Setup = QuorvelMCPDesktopSetup;

// Stands in for the system clipboard. Every copy is recorded with its kind. With `available`
// false, every copy fails and nothing is recorded.
class RecordingClipboard final : public Clipboard {
public:
    struct Copy {
        QString text;
        Content content;
    };
    std::vector<Copy> copies;
    bool available = true;

    // Returning false is the failure path MCPSettingsView reports through dialogs.errors.
    bool copy(const QString& text, Content content) override {
        if (!available) return false;
        copies.push_back({text, content});
        return true;
    }
};

// A page over the given service, shown, with the skill and reveals kept inside a temporary folder.
class PageDriver {
public:
    // Writes a skill resource and an empty home into the driver's own folder, and passes both in
    // the page's environment. Reveals are recorded instead of performed. The page is then shown
    // and waited for, so isVisible checks reflect the screen.
    PageDriver(QuorvelMCPService& service, Dialogs& dialogs, Clipboard& clipboard) {
        put(root / "resources" / "AgentSkill.md", "skill\n");
        fs::create_directories(root / "home");
        page = std::make_unique<MCPSettingsView>(
            service, dialogs, clipboard,
            MCPSettingsView::Environment{ResourceLocator({root / "resources"}), root / "home",
                                         [this](const fs::path& path) { revealed.push_back(path); }});
        page->resize(760, 900);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }

    // Declared before `root`, which is built from its path, and before `page`.
    QTemporaryDir dir;
    fs::path root = fs::path(dir.path().toStdString());
    std::vector<fs::path> revealed;
    std::unique_ptr<MCPSettingsView> page;

    // Unlike the skill test's helper, this one matches only visible text, not accessible names.
    QAbstractButton* button(const QString& text) const {
        for (QAbstractButton* candidate : page->findChildren<QAbstractButton*>())
            if (candidate->text() == text && candidate->isVisible()) return candidate;
        ADD_FAILURE() << "no visible button " << text.toStdString();
        return nullptr;
    }
    void click(const QString& text) const {
        if (QAbstractButton* target = button(text)) QTest::mouseClick(target, Qt::LeftButton);
    }
    // Looks the switch up by object name, and is null when no such switch exists.
    SwitchBox* toggle(const char* name) const { return page->findChild<SwitchBox*>(QLatin1String(name)); }
    // Clicks the segment whose text matches. An unknown client clicks nothing, and the tests that
    // follow then fail on the buttons they expect.
    void chooseClient(const QString& client) const {
        auto* picker = page->findChild<SegmentedPicker*>();
        EXPECT_EQ(picker->accessibleName(), "Client");
        for (int index = 0; index < picker->count(); ++index)
            if (picker->segment(index)->text() == client) QTest::mouseClick(picker->segment(index), Qt::LeftButton);
    }
    // Exact text of a visible label; hidden labels don't count.
    bool shows(const QString& text) const {
        for (const QLabel* label : page->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == text) return true;
        return false;
    }
};

// The page is built lazily through open(), so a test can enable the service before or after the
// page exists.
class MCPSettingsViewTest : public testing::Test {
protected:
    ServiceFixture fixture;
    ScriptedDialogs dialogs;
    RecordingClipboard clipboard;
    std::unique_ptr<PageDriver> driver;

    PageDriver& open() {
        driver = std::make_unique<PageDriver>(*fixture.service, dialogs, clipboard);
        return *driver;
    }
    // The page refers to the service, dialogs and clipboard, so it is destroyed before any of
    // them.
    void TearDown() override { driver.reset(); }
};

TEST_F(MCPSettingsViewTest, AccessOffDisablesWhatNeedsItAndSaysHowToTurnItOn) {
    PageDriver& page = open();
    const QString hint = "Turn on MCP access to test the connection and use the setup actions below.";
    const struct {
        const char* client;
        QStringList buttons;
    } clients[] = {
        {"Claude Code", {"Save Project Connection…"}},
        {"Codex", {"Copy Command", "Copy Argument"}},
        {"Claude chat", {"Save Claude Extension…", "Copy Access Token"}},
    };
    const QStringList always = {"Test Connection", "Rotate Access Token…", "Copy HTTP Configuration"};
    // The same checks run with access off and then on. Each client's buttons are checked inside
    // its own pane, since the others are hidden.
    for (const bool on : {false, true}) {
        // Enabled through the service, not the page: the switch must follow.
        if (on) fixture.setEnabled(true);
        EXPECT_EQ(page.toggle("mcpEnableToggle")->isChecked(), on);
        EXPECT_EQ(page.toggle("mcpWriteToggle")->isEnabled(), on);
        EXPECT_EQ(page.toggle("mcpWriteToggle")->accessibleName(), "Allow MCP to write");
        EXPECT_EQ(page.shows(hint), !on);
        EXPECT_EQ(page.shows(on ? "Listening on this computer" : "Off"), true);
        EXPECT_EQ(page.shows("Read only"), on);
        for (const auto& client : clients) {
            page.chooseClient(client.client);
            for (const QString& title : client.buttons) EXPECT_EQ(page.button(title)->isEnabled(), on) << title.toStdString();
        }
        for (const QString& title : always) EXPECT_EQ(page.button(title)->isEnabled(), on) << title.toStdString();
    }
    // The page follows the permission, whoever changes it.
    fixture.service->setAllowsWriting(true);
    // Changed on the service directly; the switch and status text both update.
    EXPECT_TRUE(page.toggle("mcpWriteToggle")->isChecked());
    EXPECT_TRUE(page.shows("Read & write"));
}

TEST_F(MCPSettingsViewTest, MessageLineClearsOnAClientSwitchOrCancelAndStaysAfterAFailedSave) {
    fixture.setEnabled(true);
    PageDriver& page = open();
    page.chooseClient("Codex");
    page.click("Copy Argument");
    EXPECT_EQ(page.page->message(), "Argument copied.");
    EXPECT_TRUE(page.shows("Argument copied."));
    // Switching client clears the message line.
    page.chooseClient("Claude Code");
    EXPECT_EQ(page.page->message(), "");
    EXPECT_FALSE(page.shows("Argument copied."));

    const fs::path project = page.root / "project";
    fs::create_directories(project);
    const fs::path unsafe = page.root / "unsafe";
    // A directory named .mcp.json, which saving refuses.
    fs::create_directories(unsafe / ".mcp.json");
    // Consumed in order: the first save gets `project`, the second `unsafe`, and the third finds
    // none left, which acts as a cancel.
    dialogs.chosenFolders = {project, unsafe};
    page.click("Save Project Connection…");
    const QString saved = "Connection saved for project. Open that folder in Claude’s Code tab and start a new local "
                          "session. Keep this copy of Quorvel in its current location.";
    EXPECT_EQ(page.page->message(), saved);
    EXPECT_TRUE(fs::is_regular_file(project / ".mcp.json"));
    page.click("Save Project Connection…");
    // The refusal goes to an error dialog, while the message line keeps the earlier success.
    EXPECT_EQ(dialogs.errors,
              std::vector<QString>{"Choose a project with a regular .mcp.json file, rather than a link or directory."});
    EXPECT_EQ(page.page->message(), saved);
    EXPECT_TRUE(page.shows(saved));
    page.click("Save Project Connection…"); // the folder chooser is cancelled
    // Cancelling clears the line and adds no error.
    EXPECT_EQ(page.page->message(), "");
    EXPECT_EQ(dialogs.errors.size(), 1u);
}

TEST_F(MCPSettingsViewTest, CopiesPutTheTextOnTheClipboardMarkingSecrets) {
    fixture.setEnabled(true);
    PageDriver& page = open();
    using Content = Clipboard::Content;
    const struct {
        // A null client means the button sits outside the client panes, so no switch is made.
        const char* client; // none: the button is outside the client's pane
        const char* button;
        QString text;
        Content content;
        const char* message;
    } cases[] = {
        {"Codex", "Copy Command", QString::fromStdString(Setup::command()), Content::plain, "Command copied."},
        {"Codex", "Copy Argument", "--mcp-stdio", Content::plain, "Argument copied."},
        {"Claude chat", "Copy Access Token", *fixture.service->token(), Content::secret, "Access token copied."},
        {nullptr, "Copy HTTP Configuration", *fixture.service->clientConfiguration(), Content::secret,
         "HTTP configuration copied."},
    };
    for (const auto& c : cases) {
        if (c.client) page.chooseClient(c.client);
        // Cleared before each click, so a size of one means exactly one copy.
        clipboard.copies.clear();
        page.click(c.button);
        ASSERT_EQ(clipboard.copies.size(), 1u) << c.button;
        EXPECT_EQ(clipboard.copies[0].text, c.text) << c.button;
        EXPECT_EQ(clipboard.copies[0].content, c.content) << c.button;
        EXPECT_EQ(page.page->message(), c.message) << c.button;
    }
    // Guards against the first case passing by comparing empty with empty.
    EXPECT_FALSE(Setup::command().empty());

    // A clipboard that takes nothing: an error, never part of the secret, and the message line
    // as it was.
    clipboard.copies.clear();
    clipboard.available = false;
    page.click("Copy Access Token");
    page.click("Copy HTTP Configuration");
    EXPECT_TRUE(clipboard.copies.empty());
    // Each failed copy raises the same fixed error and leaves the message line at the last
    // success.
    EXPECT_EQ(dialogs.errors, std::vector<QString>(2, MCPSettingsView::clipboardFailure));
    EXPECT_EQ(page.page->message(), "HTTP configuration copied.");

    // With access off there is no token or configuration to copy: nothing is copied or said.
    clipboard.available = true;
    // With access off, the two copies add no copy and no further error.
    fixture.setEnabled(false);
    page.click("Copy Access Token");
    page.click("Copy HTTP Configuration");
    EXPECT_TRUE(clipboard.copies.empty());
    EXPECT_EQ(dialogs.errors.size(), 2u);
    EXPECT_EQ(page.page->message(), "HTTP configuration copied.");
}

TEST_F(MCPSettingsViewTest, ActivityShowsTheNameAndTimeOfDay) {
    fixture.setEnabled(true);
    PageDriver& page = open();
    EXPECT_FALSE(page.shows("Last agent"));
    // Reports a client and then a successful tool call, both under the current generation.
    fixture.service->receivedClient("Claude Code", fixture.service->generation());
    fixture.call({{"name", "list_tabs"}, {"arguments", nlohmann::json::object()}}, fixture.service->generation());
    // Only the time of day, in the default locale's short format.
    const auto at = [](const QDateTime& date) { return QLocale().toString(date.time(), QLocale::ShortFormat); };
    EXPECT_TRUE(page.shows("Last agent"));
    EXPECT_TRUE(page.shows("Claude Code · " + at(fixture.service->lastClientDate())));
    EXPECT_TRUE(page.shows("Last successful call"));
    EXPECT_TRUE(page.shows("list_tabs · " + at(fixture.service->lastToolDate())));
    // Turning access off hides both activity lines.
    fixture.setEnabled(false);
    EXPECT_FALSE(page.shows("Last agent"));
    EXPECT_FALSE(page.shows("Last successful call"));
}

TEST(MCPSettingsViewStart, AFailedStartLeavesTheSwitchOffAndSaysWhy) {
    QTcpServer occupant;
    // Holds a local port so the service, given the same port, cannot start.
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost));
    // A fixed 64-character token and the occupied port.
    ServiceFixture fixture(QString(64, u'7'), occupant.serverPort());
    ScriptedDialogs dialogs;
    RecordingClipboard clipboard;
    PageDriver page(*fixture.service, dialogs, clipboard);
    SwitchBox* toggle = page.toggle("mcpEnableToggle");
    EXPECT_EQ(toggle->accessibleName(), "Enable MCP access");
    QTest::mouseClick(toggle, Qt::LeftButton);
    // Starting runs asynchronously; isChanging turns false once the attempt is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.service->isChanging(); }, 30'000));
    EXPECT_FALSE(toggle->isChecked());
    // The switch is back off but still enabled, so the user can try again.
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_TRUE(page.shows("Unavailable"));
    // The service's own error text, checked non-empty below so the match means something.
    EXPECT_TRUE(page.shows(fixture.service->errorMessage()));
    EXPECT_FALSE(fixture.service->errorMessage().isEmpty());
    EXPECT_FALSE(page.toggle("mcpWriteToggle")->isEnabled());
}

TEST_F(MCPSettingsViewTest, APageThatGoesAwayMidOperationIsLeftAlone) {
    fixture.setEnabled(true);
    PageDriver& page = open();
    const fs::path home = page.root / "home";
    const QString token = *fixture.service->token();
    // An install, a connection check and a rotation started, then the page closed before any
    // of them finished.
    page.click("Install");
    // The install is queued, not done.
    ASSERT_TRUE(page.page->skillSection()->busy().has_value());
    page.click("Test Connection");
    // Scripted so the rotation question is confirmed.
    dialogs.answers = {"Rotate Token"};
    page.click("Rotate Access Token…");
    ASSERT_TRUE(fixture.service->isChanging());
    // Destroys the page while all three operations are pending.
    page.page.reset();
    // The service must still finish testing and rotating and end up enabled again.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !fixture.service->isTesting() && !fixture.service->isChanging() && fixture.service->enabled();
    }, 30'000));
    // Flushes anything queued for the page after it is gone.
    QCoreApplication::processEvents();
    EXPECT_NE(*fixture.service->token(), token);
    // The install was to run on the page's own turn of the event loop, which never came.
    EXPECT_FALSE(fs::exists(home / ".claude"));
}

// The editor itself with its keyring-backed token: rotating through the page locks out the old
// token for real requests and lets the new one in.
class MCPSettingsRotationTest : public KeychainTest {
protected:
    QTemporaryDir dir;
    // Settings live in a file inside the temporary folder.
    UserDefaults defaults{dir.filePath("Quorvel.conf")};
    ScriptedDialogs dialogs;
    RecordingClipboard clipboard;
    std::unique_ptr<QuorvelEditor> editor = std::make_unique<QuorvelEditor>(defaults, dialogs, 0);

    // Objects left for deleteLater are deleted before the keychain fixture tears down.
    void TearDown() override {
        editor.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KeychainTest::TearDown();
    }

    // The HTTP status of a tool listing sent with `token`.
    int listToolsWith(const QString& token) {
        // A bad endpoint is reported here, and the dereference below relies on it having parsed.
        const auto endpoint = mcp::HTTPEndpoint::parse(editor->mcp().endpoint().toStdString());
        EXPECT_TRUE(endpoint.has_value());
        // The blocking request runs through offMainThread, and only its HTTP status is returned.
        return offMainThread([endpoint, bearer = "Bearer " + token.toStdString()] {
            return mcp::HTTPClient(*endpoint)
                .post({{"Authorization", bearer}, {"Content-Type", "application/json"},
                       {"Accept", "application/json, text/event-stream"}},
                      R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})")
                .status;
        });
    }
};

TEST_F(MCPSettingsRotationTest, RotatingThroughThePageRefusesTheOldTokenAndAdmitsTheNewOne) {
    editor->application().finishLaunching();
    // The page needs the token store, which appears only after launching finishes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->mcp().store() != nullptr; }, 30'000));
    PageDriver page(editor->mcp(), dialogs, clipboard);
    QTest::mouseClick(page.toggle("mcpEnableToggle"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->mcp().enabled(); }, 30'000));
    const QString first = *editor->mcp().token();
    // The service is enabled through the page's switch, and the first token is accepted.
    EXPECT_EQ(listToolsWith(first), 200);

    // An unscripted answer cancels: no change starts, and the first token still works.
    page.click("Rotate Access Token…"); // unscripted: "Cancel"
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].message, "Rotate the Quorvel MCP token?");
    EXPECT_EQ(dialogs.questions[0].informativeText,
              "Existing connections will need to reconnect. Claude chat and direct HTTP clients need the new token.");
    EXPECT_EQ(dialogs.questions[0].buttons, (QStringList{"Rotate Token", "Cancel"}));
    EXPECT_FALSE(editor->mcp().isChanging());
    EXPECT_EQ(*editor->mcp().token(), first);
    EXPECT_EQ(listToolsWith(first), 200);

    dialogs.answers = {"Rotate Token"};
    page.click("Rotate Access Token…");
    // Waits for the service to be enabled again with a different token.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->mcp().enabled() && editor->mcp().token() != first; }, 30'000));
    const QString second = *editor->mcp().token();
    EXPECT_TRUE(QuorvelMCPToken::isWellFormed(second));
    // The new token is well formed and is the one saved in the keyring.
    EXPECT_TRUE(QuorvelMCPToken::loadExisting() == second);
    // After rotation, real requests with the old token are refused with 401, and the new one gets
    // 200.
    EXPECT_EQ(listToolsWith(first), 401);
    EXPECT_EQ(listToolsWith(second), 200);
    // The switch stays on through the rotation.
    EXPECT_TRUE(page.page->findChild<SwitchBox*>("mcpEnableToggle")->isChecked());
}

} // namespace
} // namespace quorvel::test

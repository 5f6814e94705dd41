// SPDX-License-Identifier: GPL-3.0-or-later
// The skill rows of the integrations page, driven as a user would on a throw-away home folder:
// what each row says and offers in every state, one install at a time, replacing only after the
// question, and rows that follow changes made while the user was elsewhere.
#include "app/integrations/AgentSkillSection.h"

#include "../TestSupport.h"
#include "IntegrationTestSupport.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {
namespace {

using Kind = SkillState::Kind;

// Text the installer is built with and the shipped resource holds. A copy with exactly these bytes
// counts as installed. Other text counts as older when a marker sits beside it, and as foreign
// when no marker does.
const std::string ours = "---\nname: quorvel-mcp\n---\nThe current text.\n";
// Marker written beside a copy so it reads as one this app installed. Paired with text other than
// `ours`, the rows offer Update rather than Replace…, as the second case of
// EachRowShowsItsStateAndControl expects.
const std::string ourMarker = R"({"app":"Quorvel","sha256":"00","skillID":"quorvel-mcp","version":"1.0"})";

using Shown = std::vector<std::string>;

// What a person sees in a widget, in reading order: texts, [buttons] (marked when disabled) and
// <progress indicators> by their accessible names.
Shown shown(const QWidget* widget) {
    // The expected vectors below list entries in the order findChildren yields them, so that order
    // is part of what the tests pin.
    Shown items;
    // findChildren searches recursively, so labels and buttons nested inside row widgets are
    // included.
    for (const QWidget* child : widget->findChildren<QWidget*>()) {
        // Only what is on screen counts, so a control hidden in the current state drops out. An
        // example is the install button while the progress bar is showing.
        if (!child->isVisible()) continue;
        // The checks exclude one another, so each widget adds at most one entry. Containers and
        // labels with empty text add nothing.
        if (const auto* progress = qobject_cast<const QProgressBar*>(child))
            items.push_back("<" + progress->accessibleName().toStdString() + ">");
        else if (const auto* button = qobject_cast<const QAbstractButton*>(child))
            items.push_back("[" + button->text().toStdString() + "]" + (button->isEnabled() ? "" : " disabled"));
        else if (const auto* label = qobject_cast<const QLabel*>(child); label && !label->text().isEmpty())
            items.push_back(label->text().toStdString());
    }
    return items;
}

// Each test gets its own temporary folder holding a fake home and the shipped skill file.
// XDG_DATA_HOME points inside that folder during the test, so the Trash is the test's own.
class AgentSkillSectionTest : public testing::Test {
protected:
    // Members are initialised in declaration order, so `dir` must come before `home` and
    // `shipped`, which are built from its path.
    QTemporaryDir dir;
    fs::path home = fs::path(dir.path().toStdString()) / "home";
    fs::path shipped = fs::path(dir.path().toStdString()) / "resources" / "AgentSkill.md";
    // Saved before SetUp overwrites it. qgetenv gives a null array for an unset variable, which
    // TearDown tells apart from a set but empty one.
    QByteArray previousData = qgetenv("XDG_DATA_HOME");
    // Records every question asked. An unscripted question is cancelled, and `answers` supplies
    // the button to press.
    ScriptedDialogs dialogs;
    // Paths handed to the reveal callback, kept instead of opening a file manager.
    std::vector<fs::path> revealed;
    // Held by pointer so each test builds it through open(), and TearDown can destroy it before
    // the environment is put back.
    std::unique_ptr<AgentSkillSection> section;

    // Runs before any section exists. The shipped file must be present for open(), and the data
    // folder fixes where trashed() looks.
    void SetUp() override {
        fs::create_directories(home);
        put(shipped, ours);
        // The Trash of this test's own data folder.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((fs::path(dir.path().toStdString()) / "data").string()));
    }
    // The section goes first, while XDG_DATA_HOME still points at the temporary folder. The
    // variable is then restored exactly: unset if it was unset, else the saved value.
    void TearDown() override {
        section.reset();
        if (previousData.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", previousData);
    }

    // With `withSkill` false, the installer stays empty, which is the state
    // WithoutTheSkillTextOnlySaysSo checks. Calling open again replaces the previous section.
    // Waiting for exposure makes isVisible in shown() reflect the screen.
    AgentSkillSection& open(bool withSkill = true) {
        std::optional<AgentSkillInstaller> installer;
        if (withSkill) installer.emplace(ours, std::nullopt, home, "2.0");
        section = std::make_unique<AgentSkillSection>(std::move(installer), shipped, dialogs,
                                                      [this](const fs::path& path) { revealed.push_back(path); });
        section->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(section.get()));
        return *section;
    }
    // The row whose first line is the agent's name.
    QWidget* row(const QString& agent) const {
        for (QLabel* label : section->findChildren<QLabel*>())
            if (label->text() == agent) return label->parentWidget();
        ADD_FAILURE() << "no row for " << agent.toStdString();
        return section.get();
    }
    // Matches the visible text or the accessible name, so buttons labelled only for accessibility
    // are found. Hidden buttons are ignored, and a miss records a failure and gives nullptr.
    QAbstractButton* button(const QWidget* within, const QString& text) const {
        for (QAbstractButton* candidate : within->findChildren<QAbstractButton*>())
            if (candidate->isVisible() && (candidate->text() == text || candidate->accessibleName() == text))
                return candidate;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    void click(const QWidget* within, const QString& text) {
        // A missing button is already reported by button(), so nothing is clicked.
        if (QAbstractButton* target = button(within, text)) QTest::mouseClick(target, Qt::LeftButton);
    }
    // busy() is empty while no install runs. This helper polls for up to 30 000 ms. A timeout
    // fails the test, but ASSERT only returns from this helper.
    void waitForInstall() { ASSERT_TRUE(QTest::qWaitFor([&] { return !section->busy(); }, 30'000)); }
    // put creates any missing folders. The marker file is written only when `markerText` is given,
    // which turns a copy from foreign into one of ours.
    void skillAt(const fs::path& relative, const std::string& text, std::optional<std::string> markerText = {}) {
        put(home / relative / "quorvel-mcp" / "SKILL.md", text);
        if (markerText) put(home / relative / "quorvel-mcp" / ".zelvani-skill.json", *markerText);
    }
    // Follows the Trash layout under the test's data folder. It yields an empty string when
    // nothing was moved there, so comparing with "" means nothing was trashed.
    std::string trashed() const {
        const fs::path files = fs::path(dir.path().toStdString()) / "data" / "Trash" / "files" / "quorvel-mcp";
        return fs::exists(files / "SKILL.md") ? bytesOf(files / "SKILL.md") : std::string();
    }
};

// Shows that a tilde replaces the home only when it matches whole leading path components.
// `/home/al` does not shorten `/home/alice/...`, and a trailing slash on the home still matches. A
// root or empty home leaves the path whole. Being shared appends the other agent, and an agent
// that is not found is prefixed as such only while folders are reachable.
TEST(AgentSkillSectionCaption, WritesTheHomeFolderAsTildeOnlyForWholeLeadingComponents) {
    // `shared` defaults to false and `found` to true, so most cases describe a found agent with
    // its own folder.
    const auto status = [](SkillAgent agent, Kind kind, std::string location, bool shared = false, bool found = true) {
        return SkillStatus{agent, SkillState::of(kind), location, shared, found};
    };
    const struct {
        const char* name;
        SkillStatus status;
        const char* home;
        bool reachable;
        std::string caption;
    } cases[] = {
        {"under the home", status(SkillAgent::claudeCode, Kind::installed, "/home/al/.claude/skills/quorvel-mcp"),
         "/home/al", true, "~/.claude/skills/quorvel-mcp"},
        {"home written with a slash", status(SkillAgent::claudeCode, Kind::installed, "/home/al/.claude/skills/quorvel-mcp"),
         "/home/al/", true, "~/.claude/skills/quorvel-mcp"},
        {"beside the home, same prefix",
         status(SkillAgent::claudeCode, Kind::installed, "/home/alice/.claude/skills/quorvel-mcp"), "/home/al", true,
         "/home/alice/.claude/skills/quorvel-mcp"},
        {"home inside another path", status(SkillAgent::claudeCode, Kind::installed, "/srv/home/al/.claude/skills/quorvel-mcp"),
         "/home/al", true, "/srv/home/al/.claude/skills/quorvel-mcp"},
        {"the root as home", status(SkillAgent::claudeCode, Kind::installed, "/home/al/.claude/skills/quorvel-mcp"), "/",
         true, "/home/al/.claude/skills/quorvel-mcp"},
        {"no home", status(SkillAgent::claudeCode, Kind::installed, "/home/al/.claude/skills/quorvel-mcp"), "", true,
         "/home/al/.claude/skills/quorvel-mcp"},
        {"Codex in the shared folder", status(SkillAgent::codex, Kind::installed, "/home/al/.agents/skills/quorvel-mcp", true),
         "/home/al", true, "~/.agents/skills/quorvel-mcp · shared with Gemini CLI"},
        {"Gemini CLI in the shared folder",
         status(SkillAgent::gemini, Kind::updateAvailable, "/home/al/.agents/skills/quorvel-mcp", true), "/home/al", true,
         "~/.agents/skills/quorvel-mcp · shared with Codex"},
        {"agent missing", status(SkillAgent::codex, Kind::notInstalled, "/home/al/.agents/skills/quorvel-mcp", true, false),
         "/home/al", true, "Not found on this computer · ~/.agents/skills/quorvel-mcp"},
        {"agent missing, folders out of reach",
         status(SkillAgent::claudeCode, Kind::notInstalled, "/home/al/.claude/skills/quorvel-mcp", false, false),
         "/home/al", false, "~/.claude/skills/quorvel-mcp"},
        {"plugin", {SkillAgent::claudeCode, SkillState::plugin("zelvani-quorvel-mcp"), "/home/al/.claude/skills/quorvel-mcp"},
         "/home/al", true, "Claude plugin zelvani-quorvel-mcp"},
    };
    // Each case is reported by its name, so one failing caption does not hide the others.
    for (const auto& c : cases)
        EXPECT_EQ(AgentSkillSection::caption(c.status, c.home, c.reachable).toStdString(), c.caption) << c.name;
}

// Each case wipes and refills the home, then opens a fresh section. The first entry of each
// expected row names the row to look up.
TEST_F(AgentSkillSectionTest, EachRowShowsItsStateAndControl) {
    const struct {
        const char* name;
        std::function<void()> make;
        std::vector<Shown> rows;
    } cases[] = {
        {"nothing anywhere", [] {},
         {{"Claude Code", "Not found on this computer · ~/.claude/skills/quorvel-mcp", "[Install]"},
          {"Codex", "Not found on this computer · ~/.agents/skills/quorvel-mcp", "[Install]"},
          {"Gemini CLI", "Not found on this computer · ~/.agents/skills/quorvel-mcp", "[Install]"}}},
        {"plugin and an older copy of ours",
         [&] {
             // The plugin key's part before '@' is what the caption shows, so "quorvel-mcp@market"
             // becomes "quorvel-mcp". The first row then reports the plugin with no button.
             put(home / ".claude/plugins/installed_plugins.json", R"({"plugins":{"quorvel-mcp@market":[]}})");
             // An older copy with our marker in the shared folder makes both rows that share it
             // offer Update.
             skillAt(".agents/skills", "older", ourMarker);
         },
         {{"Claude Code", "Claude plugin quorvel-mcp", "Installed by Claude plugin"},
          {"Codex", "~/.agents/skills/quorvel-mcp · shared with Gemini CLI", "[Update]"},
          {"Gemini CLI", "~/.agents/skills/quorvel-mcp · shared with Codex", "[Update]"}}},
        {"ours, a foreign copy, and an agent without it",
         [&] {
             // An exact copy of `ours` reads as Installed and offers no button.
             skillAt(".claude/skills", ours);
             // Foreign text with no marker gets a notice and a Replace… button instead of Install.
             skillAt(".codex/skills", "someone else's");
             // The third agent's folder exists but holds no skill, so its row offers Install at
             // the shared path.
             fs::create_directories(home / ".gemini");
         },
         {{"Claude Code", "~/.claude/skills/quorvel-mcp", "Installed"},
          {"Codex", "~/.codex/skills/quorvel-mcp", "Different version found", "[Replace…]"},
          {"Gemini CLI", "~/.agents/skills/quorvel-mcp · shared with Codex", "[Install]"}}},
    };
    for (const auto& c : cases) {
        // Removes whatever the previous case wrote.
        fs::remove_all(home);
        fs::create_directories(home);
        c.make();
        open();
        for (const Shown& expected : c.rows)
            EXPECT_EQ(shown(row(QString::fromStdString(expected.front()))), expected) << c.name;
    }
}

TEST_F(AgentSkillSectionTest, WithoutTheSkillTextOnlySaysSo) {
    // With no installer, the whole section shows only the heading, description and a note: no rows
    // and no buttons.
    open(false);
    EXPECT_EQ(shown(section.get()), (Shown{"Agent skill", "Teaches your agent Quorvel’s tools and when to use them.",
                                                 "This build doesn’t include the skill."}));
}

TEST_F(AgentSkillSectionTest, OneInstallAtATimeWithFailuresInTheirRow) {
    // The folder makes the first agent found.
    fs::create_directories(home / ".claude");
    // A regular file where the shared folder belongs makes the later install into it fail.
    put(home / ".agents", "a file where the shared folder belongs");
    open();
    // Nothing installed yet: the shipped text is what there is to show.
    click(section.get(), "Show in File Manager");
    // Before anything is installed, the reveal targets the shipped resource.
    EXPECT_EQ(revealed, std::vector<fs::path>{shipped});

    click(row("Claude Code"), "Install the Quorvel skill for Claude Code");
    // While installing, the button gives way to a progress indicator named "Installing".
    EXPECT_EQ(shown(row("Claude Code")), (Shown{"Claude Code", "~/.claude/skills/quorvel-mcp", "<Installing>"}));
    // One install at a time: the other rows' buttons stay visible but disabled.
    EXPECT_FALSE(button(row("Codex"), "Install the Quorvel skill for Codex")->isEnabled());
    EXPECT_FALSE(button(row("Gemini CLI"), "Install the Quorvel skill for Gemini CLI")->isEnabled());
    waitForInstall();
    EXPECT_EQ(bytesOf(home / ".claude/skills/quorvel-mcp/SKILL.md"), ours);
    EXPECT_EQ(shown(row("Claude Code")), (Shown{"Claude Code", "~/.claude/skills/quorvel-mcp", "Installed"}));
    // ranges::count is nonzero when the sentence appears anywhere in the section.
    EXPECT_TRUE(std::ranges::count(shown(section.get()), "New agent sessions will load it."));
    click(section.get(), "Show in File Manager");
    // After an install, reveal targets the installed SKILL.md rather than the shipped file.
    EXPECT_EQ(revealed.back(), home / ".claude/skills/quorvel-mcp/SKILL.md");

    // The shared folder cannot be made: the failure stays in the row, until the next attempt.
    click(row("Codex"), "Install the Quorvel skill for Codex");
    waitForInstall();
    // A failed row has four entries: name, caption, an error whose wording is not pinned, and
    // Install again. The other shared row keeps three, so the error stays where it happened.
    const Shown codex = shown(row("Codex"));
    ASSERT_EQ(codex.size(), 4u);
    EXPECT_FALSE(codex[2].empty());
    EXPECT_EQ(codex[3], "[Install]");
    EXPECT_EQ(shown(row("Gemini CLI")).size(), 3u);
    fs::remove(home / ".agents");
    click(row("Codex"), "Install the Quorvel skill for Codex");
    // Right after the new click and before the install ends, the old error is gone: name, caption
    // and progress.
    EXPECT_EQ(shown(row("Codex")).size(), 3u);
    waitForInstall();
    EXPECT_EQ(shown(row("Codex")).back(), "Installed");
    // One install into the shared folder marks both rows that use it.
    EXPECT_EQ(shown(row("Gemini CLI")), (Shown{"Gemini CLI", "~/.agents/skills/quorvel-mcp · shared with Codex",
                                                     "Installed"}));
}

TEST_F(AgentSkillSectionTest, ReplacingAForeignCopyAsksFirst) {
    // Foreign text in the shared folder, so both rows that use it offer Replace….
    skillAt(".agents/skills", "someone else's");
    open();
    const Shown before = shown(row("Codex"));

    click(row("Codex"), "Replace…"); // the unscripted question is cancelled
    // Exactly one question, with the message, explanation and buttons below.
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].message, "Replace the quorvel-mcp skill?");
    EXPECT_EQ(dialogs.questions[0].informativeText, "The existing folder moves to the Trash.");
    EXPECT_EQ(dialogs.questions[0].buttons, (QStringList{"Replace", "Cancel"}));
    // Cancelling starts no install.
    EXPECT_FALSE(section->busy());
    // Lets queued work run, so the unchanged file and empty Trash mean nothing happened, not
    // merely that nothing has happened yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(bytesOf(home / ".agents/skills/quorvel-mcp/SKILL.md"), "someone else's");
    EXPECT_EQ(trashed(), "");
    EXPECT_EQ(shown(row("Codex")), before);

    // Scripted this time. Clicking on the other shared row shows the replacement works from either
    // row.
    dialogs.answers = {"Replace"};
    click(row("Gemini CLI"), "Replace…");
    waitForInstall();
    EXPECT_EQ(bytesOf(home / ".agents/skills/quorvel-mcp/SKILL.md"), ours);
    // The old copy is not deleted but moved to the test's Trash.
    EXPECT_EQ(trashed(), "someone else's");
    EXPECT_EQ(shown(row("Codex")).back(), "Installed");
    EXPECT_EQ(shown(row("Gemini CLI")).back(), "Installed");
}

// Rows are re-read when the application becomes active. The test writes a skill behind the
// section's back, then emits that signal itself.
TEST_F(AgentSkillSectionTest, RowsFollowChangesMadeWhileTheUserWasElsewhere) {
    open();
    EXPECT_EQ(shown(row("Claude Code")).back(), "[Install]");
    skillAt(".claude/skills", ours);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(shown(row("Claude Code")).back(), "Installed");
}

} // namespace
} // namespace quorvel::test

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/integrations/AgentSkillSection.h"

#include "app/platform/Dialogs.h"
#include "app/platform/PlatformTexts.h"
#include "app/workspace/BusyIndicator.h"
#include "app/workspace/ElidedLabel.h"
#include "app/workspace/QuorvelIcons.h"
#include "app/workspace/QuorvelTheme.h"
#include "app/workspace/SettingsActionButton.h"
#include "app/workspace/SettingsForm.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace quorvel {

namespace fs = std::filesystem;
using Kind = SkillState::Kind;

namespace {

// Separator between the "not found" note and the path in caption.
const QString middleDot = QStringLiteral(" · ");

// The length is passed explicitly, so a string_view without a terminating NUL converts correctly.
QString utf8(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }
QString text(const fs::path& path) { return QString::fromStdString(path.string()); }
QString nameOf(SkillAgent agent) { return utf8(foldersOf(agent).displayName); }

// The font is taken by value and the altered copy returned, so the widget's own font is unchanged.
QFont sized(QFont font, int pixels, QFont::Weight weight = QFont::Normal) {
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Callouts are one pixel and captions three pixels smaller than the form's text.
constexpr int calloutPixels = SettingsForm::fontPixels - 1;
constexpr int captionPixels = SettingsForm::fontPixels - 3;

} // namespace

AgentSkillSection::AgentSkillSection(std::optional<AgentSkillInstaller> installer,
                                     std::optional<fs::path> shippedInstructions, Dialogs& dialogs, Reveal reveal,
                                     QWidget* parent)
    : QWidget(parent),
      installer_(std::move(installer)),
      shippedInstructions_(std::move(shippedInstructions)),
      dialogs_(dialogs),
      reveal_(std::move(reveal)) {
    // No outer margins: the page around the section provides the spacing.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* heading = new ToneLabel(QStringLiteral("Agent skill"), ToneLabel::Tone::primary, this);
    heading->setFont(sized(font(), SettingsForm::fontPixels, QFont::DemiBold));
    layout->addWidget(heading);
    auto* summary = new ToneLabel(QStringLiteral("Teaches your agent Quorvel’s tools and when to use them."),
                                  ToneLabel::Tone::secondary, this);
    summary->setFont(sized(font(), calloutPixels));
    layout->addWidget(summary);

    // Without an installer the section ends after this note. There are no rows, no reveal button
    // and no activation hook, so rows_ stays empty and loadsNote_ stays null.
    if (!installer_) {
        auto* missing = new ToneLabel(QStringLiteral("This build doesn’t include the skill."), ToneLabel::Tone::secondary, this);
        missing->setFont(sized(font(), calloutPixels));
        layout->addWidget(missing);
        return;
    }

    buildRows(layout);
    // Hidden until an install succeeds in this session. updateRows shows it from
    // installedThisSession_.
    loadsNote_ = new ToneLabel(QStringLiteral("New agent sessions will load it."), ToneLabel::Tone::secondary, this);
    loadsNote_->setFont(sized(font(), calloutPixels));
    loadsNote_->hide();
    layout->addWidget(loadsNote_);
    // The label passes through PlatformTexts::text before display.
    auto* show = new SettingsActionButton(PlatformTexts::text(QStringLiteral("Show in Finder")), this);
    connect(show, &QPushButton::clicked, this, &AgentSkillSection::revealSkill);
    auto* revealRow = new QHBoxLayout;
    revealRow->addWidget(show);
    revealRow->addStretch(1);
    layout->addLayout(revealRow);
    // A skill an agent's own installer added, or one the user deleted, shows when they come back.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Whenever the application becomes active again, all folders are read anew.
        if (state == Qt::ApplicationActive) refreshStatuses();
    });
    // statuses_ is still empty here, so updateRow hides every row line until the first refresh,
    // which showEvent triggers.
    updateRows();
}

void AgentSkillSection::buildRows(QVBoxLayout* layout) {
    // Captions show paths, so they use the system fixed-width font.
    const QFont captionFont = sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), captionPixels);
    for (SkillAgent agent : allSkillAgents()) {
        // A divider above each row. The one after the loop closes the last row.
        layout->addWidget(QuorvelTheme::divider(this));
        auto* line = new QWidget(this);
        auto* columns = new QHBoxLayout(line);
        columns->setContentsMargins(0, 4, 0, 4);
        columns->setSpacing(10);

        // Row keeps plain pointers to widgets owned by their Qt parents, so copying it into rows_
        // copies only pointers.
        Row row{agent};
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        names->addWidget(new ToneLabel(nameOf(agent), ToneLabel::Tone::primary, line));
        row.caption = new ElidedLabel({}, ToneLabel::Tone::secondary, line);
        row.caption->setFont(captionFont);
        names->addWidget(row.caption);
        row.failure = new ElidedLabel({}, ToneLabel::Tone::failure, line);
        row.failure->setFont(sized(font(), captionPixels));
        names->addWidget(row.failure);
        columns->addLayout(names, 1);

        row.installing = new BusyIndicator(QStringLiteral("Installing"), line);
        columns->addWidget(row.installing);

        row.done = new QWidget(line);
        auto* doneLayout = new QHBoxLayout(row.done);
        doneLayout->setContentsMargins(0, 0, 0, 0);
        doneLayout->setSpacing(4);
        auto* check = new QLabel(row.done);
        // The checkmark is sized to the font's line height, e.g. 16 px lines give a 16×16 pixmap.
        const int side = fontMetrics().height();
        check->setPixmap(QuorvelIcons::symbol(QStringLiteral("checkmark"), QuorvelTheme::secondaryText(palette()))
                             .pixmap(side, side));
        doneLayout->addWidget(check);
        row.doneText = new ToneLabel({}, ToneLabel::Tone::secondary, row.done);
        row.doneText->setWordWrap(false);
        doneLayout->addWidget(row.doneText);
        columns->addWidget(row.done);

        // Shown beside the action button only for a foreign skill.
        row.note = new ToneLabel(QStringLiteral("Different version found"), ToneLabel::Tone::secondary, line);
        row.note->setWordWrap(false);
        columns->addWidget(row.note);
        row.action = new SettingsActionButton(QStringLiteral("Install"), line);
        // The agent is captured by value, so each button acts for its own row even though every
        // row shares one slot.
        connect(row.action, &QPushButton::clicked, this, [this, agent] { act(agent); });
        columns->addWidget(row.action);

        layout->addWidget(line);
        rows_.push_back(row);
    }
    layout->addWidget(QuorvelTheme::divider(this));
}

void AgentSkillSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The base handler runs first. Then the folders are read each time the page becomes visible.
    refreshStatuses();
}

void AgentSkillSection::refreshStatuses() {
    // withAccess runs the body directly here, and with no installer the list is emptied.
    statuses_ = installer_ ? installer_->withAccess([this] { return installer_->statuses(); })
                           : std::vector<SkillStatus>();
    updateRows();
}

// Linear search over the few agents. Null means that agent has no status yet, e.g. before the
// first refresh.
const SkillStatus* AgentSkillSection::statusOf(SkillAgent agent) const {
    for (const SkillStatus& status : statuses_)
        if (status.agent == agent) return &status;
    return nullptr;
}

void AgentSkillSection::updateRows() {
    for (Row& row : rows_) updateRow(row);
    // loadsNote_ is null when the build has no skill.
    if (loadsNote_) loadsNote_->setVisible(installedThisSession_);
}

void AgentSkillSection::updateRow(Row& row) {
    const SkillStatus* status = statusOf(row.agent);
    // The caption's parent is the whole row line, so a row without a status disappears entirely.
    row.caption->parentWidget()->setVisible(status != nullptr);
    if (!status) return;
    // hasAccess is always true here, so the "not found" note depends only on state and agentFound.
    row.caption->setText(caption(*status, installer_->home(), installer_->hasAccess(row.agent)));
    row.caption->setToolTip(text(status->location));
    const auto failure = failures_.find(row.agent);
    row.failure->setVisible(failure != failures_.end());
    row.failure->setText(failure != failures_.end() ? failure->second : QString());
    row.failure->setToolTip(row.failure->text());

    const bool installing = busy_ == row.agent;
    const Kind kind = status->state.kind;
    row.installing->setVisible(installing);
    // While installing only the busy indicator shows. Otherwise installed or plugin shows the
    // check, and a foreign skill shows both the note and the button.
    row.done->setVisible(!installing && (kind == Kind::installed || kind == Kind::plugin));
    row.doneText->setText(kind == Kind::plugin ? QStringLiteral("Installed by Claude plugin") : QStringLiteral("Installed"));
    row.note->setVisible(!installing && kind == Kind::differentVersion);
    row.action->setVisible(!installing &&
                           (kind == Kind::notInstalled || kind == Kind::updateAvailable || kind == Kind::differentVersion));
    // For example, updateAvailable gives "Update", differentVersion "Replace…", and notInstalled
    // "Install".
    const QString title = kind == Kind::updateAvailable    ? QStringLiteral("Update")
                          : kind == Kind::differentVersion ? QStringLiteral("Replace…")
                                                           : QStringLiteral("Install");
    row.action->setText(title);
    // Only the plain install button gets a longer name naming the agent. Otherwise the title is
    // read.
    row.action->setAccessibleName(kind == Kind::notInstalled
                                      ? QStringLiteral("Install the Quorvel skill for %1").arg(nameOf(row.agent))
                                      : title);
    // Every row's button is disabled while any install runs, not only the busy row's.
    row.action->setEnabled(!busy_);
}

void AgentSkillSection::act(SkillAgent agent) {
    const SkillStatus* status = statusOf(agent);
    if (!status) return;
    // Only a foreign skill asks first. Other kinds install with replacing false, and the installer
    // updates an older copy of ours without asking.
    if (status->state.kind == Kind::differentVersion) return askToReplace(*status);
    install(agent, false);
}

void AgentSkillSection::askToReplace(const SkillStatus& status) {
    // No dialog while an install is running.
    if (busy_) return;
    // A copy, because status points into statuses_, which an activation refresh during the dialog
    // can replace.
    replacing_ = status;
    // If the section is destroyed while the dialog is open, self turns null and nothing further is
    // touched.
    const QPointer<AgentSkillSection> self(this);
    const int answer = dialogs_.ask(this, {QStringLiteral("Replace the quorvel-mcp skill?"),
                                           QStringLiteral("The existing folder moves to the Trash."),
                                           {QStringLiteral("Replace"), QStringLiteral("Cancel")}});
    if (!self) return;
    const SkillAgent agent = replacing_->agent;
    replacing_.reset();
    // Answer 0 is the first button, "Replace". Cancel or dismissing gives another value and does
    // nothing.
    if (answer == 0) install(agent, true);
}

void AgentSkillSection::install(SkillAgent agent, bool replacing) {
    if (!installer_ || busy_) return;
    // A fresh attempt clears the row's earlier failure.
    failures_.erase(agent);
    // Folder grants exist only inside an application sandbox; without one the installer may
    // always write the agents' folders, so no chooser runs before the install.
    busy_ = agent;
    // Shows the busy indicator and disables every button before any work starts.
    updateRows();
    // A turn of the event loop later, so the row shows that it is installing first; bound to
    // this section, so an install whose page has gone never starts.
    QTimer::singleShot(0, this, [this, agent, replacing] {
        try {
            // Only std::exception is caught. Its text becomes the row's failure line until the
            // next attempt for that agent.
            installer_->withAccess([&] { return installer_->install(agent, replacing); });
            installedThisSession_ = true;
        } catch (const std::exception& error) {
            failures_[agent] = QString::fromUtf8(error.what());
        }
        // busy_ is cleared before the refresh, so updateRows re-enables the buttons and shows the
        // new state.
        busy_.reset();
        refreshStatuses();
    });
}

void AgentSkillSection::revealSkill() {
    // The first agent whose folder holds a skill, ours or foreign, in statuses_ order. Plugin and
    // notInstalled are skipped because their location holds no SKILL.md.
    for (const SkillStatus& status : statuses_) {
        const Kind kind = status.state.kind;
        if (kind == Kind::installed || kind == Kind::updateAvailable || kind == Kind::differentVersion)
            return reveal_(status.location / "SKILL.md");
    }
    // With no skill anywhere, the shipped copy is shown if known. Otherwise nothing happens.
    if (shippedInstructions_) reveal_(*shippedInstructions_);
}

// For example, a home of "/home/al/" trims to "/home/al". Then "/home/al/.claude/x" becomes
// "~/.claude/x", while "/home/alice/x" stays whole.
QString AgentSkillSection::homeRelative(const fs::path& path, const fs::path& home) {
    const QString full = text(path);
    QString base = text(home);
    while (base.endsWith(u'/')) base.chop(1);
    // The root as home would turn every path into one under "~".
    if (base.isEmpty()) return full;
    // The home folder itself is written as a bare "~".
    if (full == base) return QStringLiteral("~");
    // Only whole leading components: a home of /home/al says nothing about /home/alice.
    if (full.startsWith(base + u'/')) return u'~' + full.mid(base.size());
    return full;
}

QString AgentSkillSection::caption(const SkillStatus& status, const fs::path& home, bool foldersReachable) {
    // A plugin row names the plugin instead of a path, e.g. "Claude plugin acme-quorvel-mcp".
    if (status.state.kind == Kind::plugin) return QStringLiteral("Claude plugin ") + utf8(status.state.pluginName);
    const QString path = homeRelative(status.location, home);
    // The note appears only when nothing is installed and none of the agent's presence paths
    // exists.
    if (foldersReachable && status.state.kind == Kind::notInstalled && !status.agentFound)
        return PlatformTexts::text(QStringLiteral("Not found on this Mac")) + middleDot + path;
    if (status.shared)
        return path + QStringLiteral(" · shared with ") +
               nameOf(status.agent == SkillAgent::codex ? SkillAgent::gemini : SkillAgent::codex);
    return path;
}

} // namespace quorvel

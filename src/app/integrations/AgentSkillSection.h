// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The skill part of the integrations page: one row per coding agent telling how the editor's
// skill stands in that agent's folders, with the control that installs, updates or replaces it.
// Installs run one at a time, a turn of the event loop after the click, so the row shows that it
// is installing first; a failure stays in its agent's row until the next attempt there.

#include "app/integrations/AgentSkillInstaller.h"

#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace quorvel {

class BusyIndicator;
class Dialogs;
class ElidedLabel;
class SettingsActionButton;
class ToneLabel;

class AgentSkillSection : public QWidget {
    Q_OBJECT
public:
    using Reveal = std::function<void(const std::filesystem::path&)>;

    // `installer` none: this build has no skill text, and the section says so and nothing else.
    // `shippedInstructions` is what "Show in File Manager" shows when no agent has the skill yet.
    AgentSkillSection(std::optional<AgentSkillInstaller> installer,
                      std::optional<std::filesystem::path> shippedInstructions, Dialogs& dialogs, Reveal reveal,
                      QWidget* parent = nullptr);

    const std::vector<SkillStatus>& statuses() const { return statuses_; }
    std::optional<SkillAgent> busy() const { return busy_; }

    // Reads the agents' folders again.
    void refreshStatuses();
    // Starts an install for `agent` (ignored without a skill or while another install runs).
    void install(SkillAgent agent, bool replacing);

    // The row's second line: where the skill is or would go, with the home folder written "~".
    // `foldersReachable`: there is a skill and the installer may write the agent's folders.
    static QString caption(const SkillStatus& status, const std::filesystem::path& home, bool foldersReachable);
    // `path` with a leading `home` (whole components only) written as "~"; any other path, and
    // every path when the home is the root or unknown, unchanged.
    static QString homeRelative(const std::filesystem::path& path, const std::filesystem::path& home);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        SkillAgent agent;
        ElidedLabel* caption = nullptr;
        ElidedLabel* failure = nullptr;
        BusyIndicator* installing = nullptr;
        QWidget* done = nullptr;
        ToneLabel* doneText = nullptr;
        ToneLabel* note = nullptr;
        SettingsActionButton* action = nullptr;
    };

    void buildRows(QVBoxLayout* layout);
    void updateRows();
    void updateRow(Row& row);
    void act(SkillAgent agent);
    void askToReplace(const SkillStatus& status);
    void revealSkill();
    const SkillStatus* statusOf(SkillAgent agent) const;

    std::optional<AgentSkillInstaller> installer_;
    std::optional<std::filesystem::path> shippedInstructions_;
    Dialogs& dialogs_;
    Reveal reveal_;

    std::vector<SkillStatus> statuses_;
    std::optional<SkillAgent> busy_;
    std::map<SkillAgent, QString> failures_;
    bool installedThisSession_ = false;
    std::optional<SkillStatus> replacing_;

    std::vector<Row> rows_;
    ToneLabel* loadsNote_ = nullptr;
};

} // namespace quorvel

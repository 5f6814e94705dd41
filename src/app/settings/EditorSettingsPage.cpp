// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/EditorSettingsPage.h"

#include "app/platform/Dialogs.h"
#include "app/settings/FontSizeStepper.h"
#include "app/settings/Preferences.h"
#include "app/settings/QuorvelUpdates.h"
#include "app/workspace/SettingsActionButton.h"
#include "app/workspace/SettingsForm.h"
#include "app/workspace/SwitchBox.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quorvel {

// Controls send the user's changes to preferences_ and updates_. Their change signals lead back to
// refresh, which is the only place the controls receive values. The refresh at the end shows the
// state as it is when the page opens.
EditorSettingsPage::EditorSettingsPage(Preferences& preferences, QuorvelUpdates& updates, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), preferences_(preferences), updates_(updates), dialogs_(dialogs) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    layout->addWidget(form);

    SettingsSection* display = form->addSection(QStringLiteral("Text display"));
    fontSize_ = new FontSizeStepper;
    display->addLabelledRow(QStringLiteral("Font size"), fontSize_);
    lineNumbers_ = new SwitchBox(QStringLiteral("Show line numbers"));
    display->addRow(lineNumbers_);
    wrap_ = new SwitchBox(QStringLiteral("Soft wrap"));
    display->addRow(wrap_);

    SettingsSection* backup = form->addSection(QStringLiteral("Backup"));
    QHBoxLayout* backupRow = backup->addRow();
    auto* exportButton = new SettingsActionButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("Export Settings\u2026"));
    auto* importButton = new SettingsActionButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("Import Settings\u2026"));
    backupRow->addWidget(exportButton);
    backupRow->addWidget(importButton);
    backupRow->addStretch(1);

    SettingsSection* updatesSection = form->addSection(QStringLiteral("Updates"));
    automaticUpdates_ = new SwitchBox(QStringLiteral("Automatically install updates"));
    updatesSection->addRow(automaticUpdates_);
    checkForUpdates_ = new SettingsActionButton(QStringLiteral("Check for Updates\u2026"));
    QHBoxLayout* checkRow = updatesSection->addRow();
    checkRow->addWidget(checkForUpdates_);
    checkRow->addStretch(1);

    // Every control only forwards a request. What it then displays comes from refresh, after
    // editorChanged or an updater signal.
    connect(fontSize_, &FontSizeStepper::valueRequested, this, [this](double size) { preferences_.setFontSize(size); });
    connect(lineNumbers_, &SwitchBox::toggled, this, [this](bool on) { preferences_.setLineNumbers(on); });
    connect(wrap_, &SwitchBox::toggled, this, [this](bool on) { preferences_.setWrap(on); });
    connect(exportButton, &SettingsActionButton::clicked, this, &EditorSettingsPage::exportSettings);
    connect(importButton, &SettingsActionButton::clicked, this, &EditorSettingsPage::importSettings);
    connect(automaticUpdates_, &SwitchBox::toggled, this, [this](bool on) { updates_.setAutomaticUpdates(on); });
    connect(checkForUpdates_, &SettingsActionButton::clicked, this, [this] { updates_.check(); });

    // All three signals run the whole refresh, whichever value actually changed.
    connect(&preferences_, &Preferences::editorChanged, this, &EditorSettingsPage::refresh);
    connect(&updates_, &QuorvelUpdates::canCheckChanged, this, &EditorSettingsPage::refresh);
    connect(&updates_, &QuorvelUpdates::automaticUpdatesChanged, this, &EditorSettingsPage::refresh);
    refresh();
}

void EditorSettingsPage::refresh() {
    const EditorPreferences& editor = preferences_.editor();
    // No blocker is needed here: setValue sends out no valueRequested, so showing the size cannot
    // be taken for a request.
    fontSize_->setValue(editor.fontSize);
    // A change shown here must not travel back as if the user had made it.
    const QSignalBlocker lineNumbersQuiet(lineNumbers_), wrapQuiet(wrap_), automaticQuiet(automaticUpdates_);
    lineNumbers_->setChecked(editor.lineNumbers);
    wrap_->setChecked(editor.wrap);
    // The toggle shows the framework's actual value; without one it cannot change anything.
    automaticUpdates_->setChecked(updates_.automaticUpdates());
    // Without a controller the switch is disabled, so the user cannot toggle a value that nothing
    // would carry out.
    automaticUpdates_->setEnabled(updates_.hasController());
    // The button follows canCheck, so it becomes clickable again only when canCheckChanged reports
    // it and refresh runs.
    checkForUpdates_->setEnabled(updates_.canCheck());
}

// Cancelling the save panel returns before anything is written.
void EditorSettingsPage::exportSettings() {
    SavePanel panel;
    panel.title = QStringLiteral("Export Settings");
    panel.proposedName = QString::fromUtf8(Preferences::backupFileName);
    panel.nameFilter = QStringLiteral("JSON (*.json)");
    panel.defaultSuffix = QStringLiteral("json");
    const auto destination = dialogs_.chooseSaveDestination(window(), panel);
    if (!destination) return;
    try {
        // Any std::exception from the export is caught here and shown with its what() text, so a
        // failed write never leaves this method.
        preferences_.exportTo(*destination);
    } catch (const std::exception& error) {
        dialogs_.presentError(window(), QString::fromUtf8(error.what()));
    }
}

void EditorSettingsPage::importSettings() {
    // Cancelling the open panel returns before the question is asked.
    const auto chosen = dialogs_.chooseFile(window(), OpenPanel{QStringLiteral("Import Settings"), QStringLiteral("JSON (*.json)")});
    if (!chosen) return;
    const Question question{QStringLiteral("Restore Quorvel settings?"),
                            QStringLiteral("This will replace your current editor settings."),
                            {QStringLiteral("Restore"), QStringLiteral("Cancel")}};
    // ask returns the index of the chosen button. Only 0, "Restore", continues; "Cancel" (1) or
    // any other answer ends without touching the preferences.
    if (dialogs_.ask(window(), question) != 0) return;
    try {
        // A failure is shown in the same kind of alert as an export failure. On success,
        // editorChanged updates the controls through refresh.
        preferences_.restore(*chosen);
    } catch (const std::exception& error) {
        dialogs_.presentError(window(), QString::fromUtf8(error.what()));
    }
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Editor" page of the settings window: the three editor preferences, changed live, the
// settings backup (export and import) and the software-update controls.

#include <QWidget>

namespace quorvel {

class Dialogs;
class FontSizeStepper;
class Preferences;
class QuorvelUpdates;
class SettingsActionButton;
class SwitchBox;

class EditorSettingsPage : public QWidget {
    Q_OBJECT
public:
    EditorSettingsPage(Preferences& preferences, QuorvelUpdates& updates, Dialogs& dialogs, QWidget* parent = nullptr);

    // "Export Settings…": a save panel for "Quorvel Settings.json", then the backup; a failure
    // is shown in an alert.
    void exportSettings();
    // "Import Settings…": an open panel for one JSON file, the question, then the restore; a
    // failure is shown in an alert and changes nothing.
    void importSettings();

    FontSizeStepper* fontSize() const { return fontSize_; }
    SwitchBox* lineNumbers() const { return lineNumbers_; }
    SwitchBox* wrap() const { return wrap_; }
    SwitchBox* automaticUpdates() const { return automaticUpdates_; }
    SettingsActionButton* checkForUpdates() const { return checkForUpdates_; }

private:
    // Shows the preferences and the updater's state; writes nothing back.
    void refresh();

    Preferences& preferences_;
    QuorvelUpdates& updates_;
    Dialogs& dialogs_;
    FontSizeStepper* fontSize_;
    SwitchBox* lineNumbers_;
    SwitchBox* wrap_;
    SwitchBox* automaticUpdates_;
    SettingsActionButton* checkForUpdates_;
};

} // namespace quorvel

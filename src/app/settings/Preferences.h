// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editor preferences of the running editor: persisted in the user-defaults store on every
// assignment, exported to and restored from the "Quorvel Settings.json" backup.

#include "app/settings/EditorPreferences.h"

#include <QObject>

#include <filesystem>

namespace quorvel {

class UserDefaults;

class Preferences : public QObject {
    Q_OBJECT
public:
    static inline const char* const storedRecordKey = "editorPreferences";
    static inline const char* const backupFileName = "Quorvel Settings.json";

    // Loads the stored record; an absent, undecodable or invalid one gives the defaults as a
    // whole, silently, and is left as it is until the next assignment.
    explicit Preferences(UserDefaults& defaults, QObject* parent = nullptr);

    const EditorPreferences& editor() const { return editor_; }
    // Stores and persists the value; notifies only when it differs, but always rewrites the record.
    void setEditor(const EditorPreferences& value);
    void setFontSize(double size);
    void setWrap(bool wrap);
    void setLineNumbers(bool lineNumbers);

    UserDefaults& defaults() const { return defaults_; }

    // Writes the backup (replacing a file already there). File errors propagate.
    void exportTo(const std::filesystem::path& path) const;
    // Replaces `editor` with the backup's value; on any failure nothing changes.
    // Throws PreferencesError for an unusable backup, file errors as they are.
    void restore(const std::filesystem::path& path);

    static std::string backupText(const EditorPreferences& value);

signals:
    void editorChanged();

private:
    UserDefaults& defaults_;
    EditorPreferences editor_;
};

} // namespace quorvel

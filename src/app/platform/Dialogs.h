// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every alert and file panel the editor shows goes through this interface, so that tests can
// answer them with a script instead of a person.

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <vector>

class QWidget;

namespace quorvel {

struct Question {
    QString message;
    QString informativeText;
    QStringList buttons;       // in the order shown; the first is the default
    int destructiveButton = -1; // index of the button marked destructive, or -1
};

struct SavePanel {
    QString title;
    std::filesystem::path directory; // empty: the panel's default folder
    QString proposedName;
    QString message;                 // shown above the files; empty: none
    QString nameFilter;              // e.g. "Claude extensions (*.mcpb)"; empty: all files
    QString defaultSuffix;           // added to a name typed without one; empty: none
};

// A panel that chooses one existing file (never a folder).
struct OpenPanel {
    QString title;
    QString nameFilter; // e.g. "JSON (*.json)"; empty: all files
};

// A panel that chooses one folder.
struct FolderPanel {
    QString title;
    QString message;                 // shown above the folders; empty: none
    QString prompt;                  // the confirm button
    std::filesystem::path directory; // where it starts; empty: the panel's default folder
    bool canCreateFolders = false;
    bool showsHidden = false;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A modal warning alert; the index of the chosen button.
    virtual int ask(QWidget* parent, const Question& question) = 0;
    // A modal save panel; none when cancelled. The panel itself asks before replacing a file.
    virtual std::optional<std::filesystem::path> chooseSaveDestination(QWidget* parent, const SavePanel& panel) = 0;
    // Modal open panels; empty when cancelled.
    virtual std::vector<std::filesystem::path> chooseFiles(QWidget* parent, const QString& title) = 0;
    virtual std::vector<std::filesystem::path> chooseFolders(QWidget* parent, const QString& title,
                                                             const QString& prompt) = 0;
    // A modal panel choosing one folder; none when cancelled.
    virtual std::optional<std::filesystem::path> chooseFolder(QWidget* parent, const FolderPanel& panel) = 0;
    // A modal panel choosing one file; none when cancelled.
    virtual std::optional<std::filesystem::path> chooseFile(QWidget* parent, const OpenPanel& panel) = 0;
    // The standard error alert showing the error's own description.
    virtual void presentError(QWidget* parent, const QString& description) = 0;
    // The "Go to Line" alert: the field's text on "Go", none on "Cancel".
    virtual std::optional<QString> askLineNumber(QWidget* parent) = 0;
};

// Qt's standard message boxes and file dialogs.
class QtDialogs final : public Dialogs {
public:
    int ask(QWidget* parent, const Question& question) override;
    std::optional<std::filesystem::path> chooseSaveDestination(QWidget* parent, const SavePanel& panel) override;
    std::vector<std::filesystem::path> chooseFiles(QWidget* parent, const QString& title) override;
    std::vector<std::filesystem::path> chooseFolders(QWidget* parent, const QString& title, const QString& prompt) override;
    std::optional<std::filesystem::path> chooseFolder(QWidget* parent, const FolderPanel& panel) override;
    std::optional<std::filesystem::path> chooseFile(QWidget* parent, const OpenPanel& panel) override;
    void presentError(QWidget* parent, const QString& description) override;
    std::optional<QString> askLineNumber(QWidget* parent) override;
};

} // namespace quorvel

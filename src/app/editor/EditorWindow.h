// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One editor window: keeps the platform window in step with the selected tab, asks about
// unsaved edits before anything is lost, and runs the save dialogues, including the conflict
// dialogue when a file changed on disk.

#include "app/editor/EditorDocument.h"
#include "app/editor/WindowDocuments.h"

#include <QMainWindow>
#include <QPointer>

#include <filesystem>
#include <optional>
#include <vector>

class QUndoStack;

namespace quorvel {

class Dialogs;
class EditorDocument;
class FolderVault;
class QuorvelApplication;
class WorkspaceView;

class EditorWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1000;
    static constexpr int defaultHeight = 650;

    EditorWindow(QuorvelApplication& application, std::vector<EditorDocument*> documents, QWidget* parent = nullptr);
    ~EditorWindow() override;

    WindowDocuments& documents() { return *documents_; }
    const WindowDocuments& documents() const { return *documents_; }
    QuorvelApplication& application() const { return application_; }

    // "Quorvel" without a selected tab, "Untitled" for a tab without a file, else the file name.
    QString title() const;
    void syncWindow();
    void focusActive();
    void select(EditorDocument* document);
    void closeTab(EditorDocument* document);
    // Hands a tab to a new window without asking anything: its text, history and dirty state
    // go along.
    void moveTabToNewWindow(EditorDocument* document);
    bool approveClosing(EditorDocument* document);
    bool approveClosingWindow();
    // The interactive save (or save as, for a document without a file) and save a copy; true
    // when the document ended up written.
    enum class SaveKind { document, copy };
    bool save(EditorDocument* document, SaveKind kind);
    std::optional<std::filesystem::path> chooseDestination(EditorDocument* document, SaveKind kind);
    void addVault(const std::filesystem::path& url);
    void removeVault(FolderVault* vault);
    // The selected tab's own history, so undo never crosses from one tab to another.
    QUndoStack* undoStack() const;
    WorkspaceView* workspace() const { return workspace_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool writeAndNote(EditorDocument* document, const std::filesystem::path& destination,
                      const EditorDocument::SaveOptions& options);
    void presentError(const std::exception& error);

    QuorvelApplication& application_;
    WindowDocuments* documents_;
    WorkspaceView* workspace_;
};

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/EditorWindow.h"

#include "app/editor/EditorDocument.h"
#include "app/editor/FilePaths.h"
#include "app/editor/QuorvelApplication.h"
#include "app/editor/QuorvelMenu.h"
#include "app/platform/Dialogs.h"
#include "app/settings/Preferences.h"
#include "app/vaults/FolderVault.h"
#include "app/workspace/WorkspaceView.h"
#include "core/TextFileError.h"

#include <QCloseEvent>
#include <QTimer>

namespace quorvel {

namespace {

// A document with a file shows its file name, for example "notes.md"; one without a file shows
// "Untitled".
QString displayName(const EditorDocument& document) {
    return document.url() ? QString::fromStdString(document.url()->filename().string()) : QStringLiteral("Untitled");
}

// The exception's message is read as UTF-8.
QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

} // namespace

// workspace_ starts as null and is built in the body, after documents_ exists, because
// WorkspaceView is given this window. The documents are handed to a WindowDocuments whose parent
// is this window.
EditorWindow::EditorWindow(QuorvelApplication& application, std::vector<EditorDocument*> documents, QWidget* parent)
    : QMainWindow(parent), application_(application),
      documents_(new WindowDocuments(std::move(documents), this)), workspace_(nullptr) {
    setAttribute(Qt::WA_DeleteOnClose, false); // the controller decides when a window goes
    resize(defaultWidth, defaultHeight);
    setMinimumSize(590, 350);
    workspace_ = new WorkspaceView(*this, this);
    setCentralWidget(workspace_);
    setMenuBar(application_.menu().makeMenuBar(this));
}

EditorWindow::~EditorWindow() {
    // The content goes first: it hands the editing view back to its document and never sees a
    // document half torn down.
    delete workspace_;
}

QString EditorWindow::title() const {
    const EditorDocument* selected = documents_->selected();
    return selected ? displayName(*selected) : QStringLiteral("Quorvel");
}

void EditorWindow::syncWindow() {
    const EditorDocument* selected = documents_->selected();
    // "[*]" is the placeholder where Qt shows the modified mark when setWindowModified(true) is
    // set. A tab without a file clears the window file path.
    setWindowTitle(title() + QStringLiteral("[*]"));
    setWindowFilePath(selected && selected->url() ? QString::fromStdString(selected->url()->string()) : QString());
    setWindowModified(selected && selected->isDirty());
}

void EditorWindow::focusActive() {
    // After one turn of the event loop, so the views have caught up with the selection.
    QTimer::singleShot(0, this, [this] {
        EditorDocument* selected = documents_->selected();
        // When the Markdown preview is showing, the editor is not focused.
        if (selected && !selected->isShowingMarkdownPreview()) selected->editor()->setFocus();
    });
}

void EditorWindow::select(EditorDocument* document) {
    // Selection goes by the document's id, and focus follows once the views have caught up.
    documents_->setSelectedID(document->id());
    focusActive();
}

void EditorWindow::closeTab(EditorDocument* document) {
    // If the user cancels, or the save fails, the tab stays open.
    if (!approveClosing(document)) return;
    documents_->remove(document);
    focusActive();
}

void EditorWindow::moveTabToNewWindow(EditorDocument* document) {
    // take gives null when the document is not in this window, and then nothing happens.
    EditorDocument* moved = documents_->take(document);
    if (!moved) return;
    // The editor is hidden and detached from this window's widgets before the new window is made
    // for it. The title then follows whichever tab is selected now.
    if (QWidget* editor = moved->editor(); editor && editor->window() == this) {
        editor->hide();
        editor->setParent(nullptr);
    }
    application_.newWindow({moved});
    syncWindow();
}

bool EditorWindow::approveClosing(EditorDocument* document) {
    if (!document->isDirty()) return true;
    // Buttons are indexed 0 Save, 1 Cancel and 2 Discard. Save approves only if the save succeeds;
    // Discard approves; any other answer refuses.
    const int answer = application_.dialogs().ask(
        this, {QStringLiteral("Save changes to \u201C%1\u201D?").arg(displayName(*document)),
               QStringLiteral("Save your changes before closing this document."),
               {QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Discard")},
               2});
    if (answer == 0) return save(document, SaveKind::document);
    return answer == 2;
}

bool EditorWindow::approveClosingWindow() {
    // The tabs are walked over a copy. Each dirty tab is selected before its question so the user
    // sees which document is meant. The first refusal stops the walk, and tabs saved before it
    // stay saved.
    const std::vector<EditorDocument*> tabs = documents_->tabs(); // a save may change the list
    for (EditorDocument* tab : tabs) {
        if (!tab->isDirty()) continue;
        documents_->setSelectedID(tab->id());
        focusActive();
        if (!approveClosing(tab)) return false;
    }
    return true;
}

void EditorWindow::presentError(const std::exception& error) { application_.dialogs().presentError(this, errorText(error)); }

bool EditorWindow::writeAndNote(EditorDocument* document, const std::filesystem::path& destination,
                                const EditorDocument::SaveOptions& options) {
    // save throws on failure, so the recent list and the window are updated only after a
    // successful write. Returning true lets callers return the result directly.
    document->save(destination, options);
    application_.noteRecent(destination);
    syncWindow();
    return true;
}

bool EditorWindow::save(EditorDocument* document, SaveKind kind) {
    const bool copy = kind == SaveKind::copy;
    std::optional<std::filesystem::path> destination;
    // A plain save of a document with a file writes back to that file. An untitled document, or a
    // copy, goes through the save dialogue.
    if (document->url() && !copy)
        destination = *document->url();
    else
        destination = chooseDestination(document, kind);
    if (!destination) return false;

    // The destination must not be open in another document. A plain save passes the document
    // itself, so writing back to its own file is allowed; a copy passes nothing.
    if (application_.owner(*destination, copy ? nullptr : document)) {
        presentError(TextFileError(TextFileError::openDestination));
        return false;
    }
    try {
        return writeAndNote(document, *destination, {.asCopy = copy});
    } catch (const TextFileError& error) {
        // Only a disk-changed error falls through to the conflict dialogue below; any other error
        // is shown and the save fails.
        if (error.errorCase() != TextFileError::diskChanged) {
            presentError(error);
            return false;
        }
    } catch (const std::exception& error) {
        presentError(error);
        return false;
    }

    // The file changed on disk since it was read or written.
    const int answer = application_.dialogs().ask(
        this, {QStringLiteral("\u201C%1\u201D changed on disk").arg(displayName(*document)),
               QStringLiteral("Save a copy to keep both versions, or replace the file with your edits."),
               {QStringLiteral("Save a Copy\u2026"), QStringLiteral("Cancel"), QStringLiteral("Replace File")},
               2});
    try {
        // Buttons are indexed 0 Save a Copy, 1 Cancel and 2 Replace File. Replace rewrites the
        // same file with overwriteChanges set.
        if (answer == 2) return writeAndNote(document, *destination, {.overwriteChanges = true});
        if (answer != 0) return false;
        const auto copyDestination = chooseDestination(document, SaveKind::copy);
        if (!copyDestination) return false;
        if (application_.owner(*copyDestination, nullptr)) {
            presentError(TextFileError(TextFileError::openDestination));
            return false;
        }
        // The document now belongs to the new file; the old one keeps the other program's text.
        return writeAndNote(document, *copyDestination, {});
    } catch (const std::exception& error) {
        presentError(error);
        return false;
    }
}

std::optional<std::filesystem::path> EditorWindow::chooseDestination(EditorDocument* document, SaveKind kind) {
    SavePanel panel;
    panel.title = kind == SaveKind::copy ? QStringLiteral("Save a Copy") : QStringLiteral("Save Document");
    if (!document->url()) {
        // An untitled Markdown document is offered "Untitled.md", and any other untitled document
        // "Untitled.txt".
        panel.proposedName = document->effectiveLanguage() == SyntaxLanguage::markdown ? QStringLiteral("Untitled.md")
                                                                                       : QStringLiteral("Untitled.txt");
    } else {
        const std::filesystem::path& url = *document->url();
        panel.directory = url.parent_path();
        const QString name = QString::fromStdString(url.filename().string());
        if (kind != SaveKind::copy) {
            panel.proposedName = name;
        } else {
            const QString stem = QString::fromStdString(url.stem().string());
            const QString extension = QString::fromStdString(url.extension().string()); // with its dot
            // A copy of "notes.md" is offered as "notes copy.md" in the same folder.
            panel.proposedName = stem + QStringLiteral(" copy") + extension;
        }
    }
    const auto chosen = application_.dialogs().chooseSaveDestination(this, panel);
    if (!chosen) return std::nullopt;
    // The chosen path is normalized before it is used, so it can be compared with the paths of
    // open documents.
    return normalizedFilePath(*chosen);
}

void EditorWindow::addVault(const std::filesystem::path& url) {
    // A folder that is already a vault, compared by path, is not added again.
    for (FolderVault* vault : documents_->vaults())
        if (vault->url() == url) return;
    // The callback may run after this window is gone, so it holds a QPointer and does nothing once
    // the window is destroyed.
    QPointer<EditorWindow> window(this);
    documents_->addVault(new FolderVault(url, [window](const std::filesystem::path& folder) {
        if (window) window->application().refreshDocuments(folder);
    }));
}

void EditorWindow::removeVault(FolderVault* vault) {
    // The vault is stopped and its path copied before it is taken, because deleteLater frees it
    // once control returns to the event loop.
    vault->stop();
    const std::filesystem::path url = vault->url();
    if (FolderVault* taken = documents_->takeVault(vault)) taken->deleteLater();
    application_.forgetVault(url);
}

QUndoStack* EditorWindow::undoStack() const {
    EditorDocument* selected = documents_->selected();
    return selected ? &selected->history() : nullptr;
}

void EditorWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open when a tab's closing is refused.
    if (!approveClosingWindow()) {
        event->ignore();
        return;
    }
    event->accept();
    // The window is removed only after every dirty tab was approved.
    application_.removeWindow(this);
}

void EditorWindow::changeEvent(QEvent* event) {
    // Only a change to active is reported; the base class sees every change event.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) application_.noteActivated(this);
    QMainWindow::changeEvent(event);
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editor's commands as one set of actions, shown in every window's menu bar ("File",
// "Edit", "Text", "View", "Window", "Help"), so that shortcuts and enabled states are the same
// everywhere. Enabling and check marks are recomputed whenever what they read changes: a
// shortcut fires only for an enabled action, so a stale state would swallow or misfire a key.

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QUndoStack;
class QWidget;

namespace quorvel {

class EditorDocument;
class EditorWindow;
class QuorvelApplication;

class QuorvelMenu : public QObject {
    Q_OBJECT
public:
    explicit QuorvelMenu(QuorvelApplication& application);

    // A window's menu bar over the shared actions; owned by `window`.
    QMenuBar* makeMenuBar(QWidget* window);
    // The action with this title ("Save", "Red", ...), for tests and the platform's menus.
    QAction* action(const QString& title) const;
    QList<QAction*> colorActions() const { return colorActions_; }

    // Recomputes every enabled state and check mark that needs no file access.
    void validate();
    // Reads the selected file's colour labels and checks the colour items; when the File menu opens.
    void refreshColorChecks();
    // "Check for Updates…" follows the application's update object (again after it is replaced).
    void followUpdates();

private:
    QAction* add(const QString& title, const QKeySequence& shortcut, std::function<void()> command);
    void build();
    void follow();
    QUndoStack* focusedHistory() const;
    void routeEdit(const char* method);

    QuorvelApplication& application_;
    QHash<QString, QAction*> actions_;
    QList<QAction*> colorActions_;
    QList<QAction*> cleanupActions_;
    QPointer<EditorWindow> followedWindow_;
    QPointer<EditorDocument> followedDocument_;
    QPointer<QUndoStack> followedHistory_;
    QMetaObject::Connection updatesFollowed_;
};

} // namespace quorvel

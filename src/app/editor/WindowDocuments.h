// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The observable model of one editor window: its ordered tabs, the selected tab, the sidebar
// switch and the window's folders. It owns the documents and vaults it holds.

#include <QObject>
#include <QUuid>

#include <vector>

namespace quorvel {

class EditorDocument;
class FolderVault;

class WindowDocuments : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUuid selectedID READ selectedID WRITE setSelectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(bool showsSidebar READ showsSidebar WRITE setShowsSidebar NOTIFY showsSidebarChanged)
public:
    // Takes the documents; the first one is selected.
    explicit WindowDocuments(std::vector<EditorDocument*> documents, QObject* parent = nullptr);

    const std::vector<EditorDocument*>& tabs() const { return tabs_; }
    QUuid selectedID() const { return selectedID_; }
    EditorDocument* selected() const;
    EditorDocument* tab(const QUuid& id) const;
    bool showsSidebar() const { return showsSidebar_; }
    const std::vector<FolderVault*>& vaults() const { return vaults_; }

    void setSelectedID(const QUuid& id);
    void setShowsSidebar(bool shows);

    // Appends a document (taking it) and selects it.
    void add(EditorDocument* document);
    // Removes and deletes the tab; the selection moves to its right-hand neighbour, or to the
    // new last tab. A document that is not a tab here is left alone.
    void remove(EditorDocument* document);
    // Removes the tab without deleting it and hands it to the caller (moving it elsewhere).
    EditorDocument* take(EditorDocument* document);
    // Selects the tab `direction` places to the right (left when negative), wrapping around.
    void cycle(int direction);

    void addVault(FolderVault* vault);
    // Removes the vault and hands it to the caller.
    FolderVault* takeVault(FolderVault* vault);

signals:
    void tabsChanged();
    void selectedIDChanged();
    void showsSidebarChanged();
    void vaultsChanged();

private:
    std::vector<EditorDocument*> tabs_;
    QUuid selectedID_;
    bool showsSidebar_ = true;
    std::vector<FolderVault*> vaults_;
};

} // namespace quorvel

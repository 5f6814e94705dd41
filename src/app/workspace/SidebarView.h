// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sidebar of one window: open tabs as rows with their own buttons, then each vault's tree.
// Clicking a file opens it in this window; vault groups write their expansion back to the vault.

#include <QTreeView>

#include <filesystem>

class QMenu;

namespace quorvel {

class EditorDocument;
class EditorWindow;
class SidebarModel;
class TabRow;

class SidebarView : public QTreeView {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 155;
    static constexpr int idealWidth = 205;
    static constexpr int maximumWidth = 260;

    explicit SidebarView(EditorWindow& window, QWidget* parent = nullptr);

    SidebarModel& sidebarModel() const { return *model_; }
    TabRow* tabRow(const EditorDocument* document) const;
    // The context menu of a vault, folder or file row (none for other rows), owned by the caller.
    QMenu* makeContextMenu(const QModelIndex& index, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void openRow(const QModelIndex& index);
    void showContextMenu(const QPoint& position);
    void presentError(const QString& message);

    EditorWindow& window_;
    SidebarModel* model_;
};

} // namespace quorvel

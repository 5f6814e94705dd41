// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sidebar of one window as an item model: the "Open Files" section with a row per tab, and
// the "Folders" section with a group per vault and its tree. It follows the window's tabs and
// vaults through their signals and applies every change as row insertions, removals and data
// changes, never a reset, so the view keeps its expansion, selection and scroll position.

#include "app/vaults/FinderColorLabel.h"

#include <QAbstractItemModel>
#include <QPointer>

#include <filesystem>
#include <memory>
#include <vector>

namespace quorvel {

class EditorDocument;
class FolderVault;
struct FolderEntry;
class WindowDocuments;

class SidebarModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Kind { section, tab, vault, folder, file, unavailable };
    enum Role {
        KindRole = Qt::UserRole + 1,
        SymbolRole, // the symbol name shown before the text
        ColorsRole, // QVariantList of FinderColorLabel case values
    };

    explicit SidebarModel(WindowDocuments& documents, QObject* parent = nullptr);
    ~SidebarModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    Kind kind(const QModelIndex& index) const;
    EditorDocument* document(const QModelIndex& index) const;
    FolderVault* vault(const QModelIndex& index) const;
    // The file or folder a vault, folder or file row stands for; empty otherwise.
    std::filesystem::path url(const QModelIndex& index) const;
    std::vector<FinderColorLabel> colors(const QModelIndex& index) const;

    QModelIndex openFilesSection() const;
    // Invalid while the window has no vault.
    QModelIndex foldersSection() const;
    QModelIndex indexOf(const EditorDocument* document) const;
    QModelIndex indexOf(const FolderVault* vault) const;
    // The row of a vault's file or folder, when the tree holds it.
    QModelIndex indexOf(const FolderVault* vault, const std::filesystem::path& url) const;

    struct Node;

private:
    Node* node(const QModelIndex& index) const;
    QModelIndex indexOf(const Node* node) const;
    template <typename Object, typename Add>
    void syncObjects(Node* parent, const std::vector<Object*>& wanted, Object* Node::*member, const Add& add);
    void syncTabs();
    void syncVaults();
    // `whole`: the rows may stand for any earlier tree, so every folder is compared.
    void syncVaultContent(Node* vaultNode, bool whole);
    // `deep`: also the matching sub-folders' rows, all the way down.
    void syncEntries(Node* parent, const std::vector<FolderEntry>& entries, bool deep);
    Node* find(Node* from, const std::filesystem::path& url) const;
    static std::unique_ptr<Node> makeNode(const FolderEntry& entry, Node* parent, int row);
    void insertNode(Node* parent, int row, std::unique_ptr<Node> child);
    void removeNodes(Node* parent, int first, int last);
    void watch(FolderVault* vault);

    WindowDocuments& documents_;
    std::unique_ptr<Node> root_;
    Node* openFiles_ = nullptr;
    Node* folders_ = nullptr;
};

} // namespace quorvel

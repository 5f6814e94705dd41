// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/SidebarModel.h"

#include "app/editor/EditorDocument.h"
#include "app/editor/WindowDocuments.h"
#include "app/platform/FileTypes.h"
#include "app/vaults/FinderLabeledName.h"
#include "app/vaults/FolderVault.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace quorvel {

// Each model item is one Node, carried in its QModelIndex as the internal pointer. Tabs use
// document; vault rows use vault, url, name and colors; folder and file rows use url, name and
// colors; files also use isImage.
struct SidebarModel::Node {
    Kind kind = Kind::section;
    Node* parent = nullptr;
    // Position among the parent's children, renumbered after each insertion or removal because
    // indexOf(Node*) builds indexes from it.
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
    QString name;
    std::filesystem::path url;
    std::vector<FinderColorLabel> colors;
    bool isImage = false;
    // Compared and read only while the tab or vault belongs to the window.
    EditorDocument* document = nullptr;
    FolderVault* vault = nullptr;
};

namespace {

QString fileName(const std::filesystem::path& url) {
    // Any bytes are a valid Linux name; what is not UTF-8 shows as replacement characters while
    // the row keeps the exact path.
    return QString::fromUtf8(url.filename().native());
}

// A trailing '/' for folders and a NUL for files keeps a file and a folder at the same path apart,
// matching how `same` compares kind and path.
std::string keyOf(const std::filesystem::path& url, bool folder) { return url.native() + (folder ? '/' : '\0'); }

QString documentName(const EditorDocument& document) {
    return document.url() ? fileName(*document.url()) : QStringLiteral("Untitled");
}

} // namespace

// The root has the invalid index; under it "Open Files" sits at row 0 and "Folders", present only
// while there are vaults, at row 1.
SidebarModel::SidebarModel(WindowDocuments& documents, QObject* parent)
    : QAbstractItemModel(parent), documents_(documents), root_(std::make_unique<Node>()) {
    auto openFiles = std::make_unique<Node>();
    openFiles->name = QStringLiteral("Open Files");
    openFiles->parent = root_.get();
    openFiles_ = openFiles.get();
    root_->children.push_back(std::move(openFiles));
    connect(&documents_, &WindowDocuments::tabsChanged, this, &SidebarModel::syncTabs);
    connect(&documents_, &WindowDocuments::vaultsChanged, this, &SidebarModel::syncVaults);
    // Fills the tree with the tabs and vaults already present when the model is built.
    syncTabs();
    syncVaults();
}

SidebarModel::~SidebarModel() = default;

SidebarModel::Node* SidebarModel::node(const QModelIndex& index) const {
    // The invalid index stands for the root, so top-level lookups need no special case.
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

QModelIndex SidebarModel::indexOf(const Node* node) const {
    // Both null and the root map to the invalid index.
    if (!node || node == root_.get()) return {};
    return createIndex(node->row, 0, const_cast<Node*>(node));
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex& parent) const {
    const Node* owner = node(parent);
    // Only column 0 exists; anything out of range gives the invalid index.
    if (column != 0 || row < 0 || row >= int(owner->children.size())) return {};
    return createIndex(row, 0, owner->children[std::size_t(row)].get());
}

QModelIndex SidebarModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return indexOf(node(child)->parent);
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
    // Cells in other columns have no children.
    if (parent.isValid() && parent.column() != 0) return 0;
    return int(node(parent)->children.size());
}

int SidebarModel::columnCount(const QModelIndex&) const { return 1; }

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Node* item = node(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // Tab names are read live from the document; the urlChanged connection made in syncTabs
        // emits dataChanged so views refresh them.
        if (item->kind == Kind::tab) return documentName(*item->document);
        return item->name;
    case Qt::ToolTipRole:
        if (item->kind == Kind::tab)
            return item->document->url() ? QString::fromUtf8(item->document->url()->native()) : QStringLiteral("Untitled");
        if (item->kind == Kind::vault || item->kind == Kind::file) return QString::fromUtf8(item->url.native());
        return {};
    case Qt::AccessibleDescriptionRole:
        // Tabs describe unsaved changes; every other row describes its colour labels.
        if (item->kind == Kind::tab) return item->document->isDirty() ? QStringLiteral("Unsaved changes") : QString();
        return FinderColorDots::description(item->colors);
    case KindRole:
        return int(item->kind);
    case SymbolRole:
        switch (item->kind) {
        case Kind::tab: return item->document->isImage() ? QStringLiteral("photo") : QStringLiteral("doc.text");
        case Kind::vault:
        case Kind::folder: return QStringLiteral("folder");
        case Kind::file: return item->isImage ? QStringLiteral("photo") : QStringLiteral("doc.text");
        // Sections and the unavailable note have no symbol.
        default: return {};
        }
    case ColorsRole: {
        QVariantList colors;
        // Each colour label travels as the int of its value().
        for (FinderColorLabel color : item->colors) colors << int(color.value());
        return colors;
    }
    default:
        return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    switch (node(index)->kind) {
    case Kind::section:
    // Section headers and the unavailable note can't be selected.
    case Kind::unavailable: return Qt::ItemIsEnabled;
    default: return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
}

// The invalid index reports the root's default kind, section.
SidebarModel::Kind SidebarModel::kind(const QModelIndex& index) const { return node(index)->kind; }

EditorDocument* SidebarModel::document(const QModelIndex& index) const {
    return index.isValid() ? node(index)->document : nullptr;
}

FolderVault* SidebarModel::vault(const QModelIndex& index) const { return index.isValid() ? node(index)->vault : nullptr; }

std::filesystem::path SidebarModel::url(const QModelIndex& index) const {
    return index.isValid() ? node(index)->url : std::filesystem::path();
}

std::vector<FinderColorLabel> SidebarModel::colors(const QModelIndex& index) const {
    return index.isValid() ? node(index)->colors : std::vector<FinderColorLabel>();
}

QModelIndex SidebarModel::openFilesSection() const { return indexOf(openFiles_); }
// Invalid while there are no vaults, since folders_ is then null.
QModelIndex SidebarModel::foldersSection() const { return indexOf(folders_); }

QModelIndex SidebarModel::indexOf(const EditorDocument* document) const {
    // Linear search over the open tabs; invalid when the document has no row.
    for (const auto& child : openFiles_->children)
        if (child->document == document) return indexOf(child.get());
    return {};
}

QModelIndex SidebarModel::indexOf(const FolderVault* vault) const {
    if (!folders_) return {};
    for (const auto& child : folders_->children)
        if (child->vault == vault) return indexOf(child.get());
    return {};
}

namespace {

// The item at `target` below `items` (a tree of rows or of scanned entries), walking down by
// path prefix: at each level the child that is the target or one of its folders.
template <typename Items, typename UrlOf, typename ChildrenOf>
auto descend(const Items* items, const std::string& target, const UrlOf& urlOf, const ChildrenOf& childrenOf)
    -> decltype(&*items->begin()) {
    // Only one child is followed per level, the first that equals the target or is a proper prefix
    // of it. For /v/a/b.txt below /v: /v/a matches as a prefix and is entered, then /v/a/b.txt
    // matches exactly. Null when no child matches or the matching child has no children.
    while (items) {
        const Items* next = nullptr;
        for (const auto& item : *items) {
            const std::string& path = urlOf(item).native();
            if (path == target) return &item;
            // Requiring '/' after the prefix stops /v/a from matching /v/ab.
            if (target.size() > path.size() && target.compare(0, path.size(), path) == 0 && target[path.size()] == '/') {
                next = childrenOf(item);
                break;
            }
        }
        items = next;
    }
    return nullptr;
}

} // namespace

// Only folder rows are entered, so the walk never goes below a file row.
SidebarModel::Node* SidebarModel::find(Node* from, const std::filesystem::path& url) const {
    const auto* found = descend(
        &from->children, url.native(), [](const std::unique_ptr<Node>& item) -> const std::filesystem::path& { return item->url; },
        [](const std::unique_ptr<Node>& item) { return item->kind == Kind::folder ? &item->children : nullptr; });
    return found ? found->get() : nullptr;
}

QModelIndex SidebarModel::indexOf(const FolderVault* vault, const std::filesystem::path& url) const {
    const QModelIndex vaultIndex = indexOf(vault);
    if (!vaultIndex.isValid()) return {};
    return indexOf(find(node(vaultIndex), url));
}

void SidebarModel::insertNode(Node* parent, int row, std::unique_ptr<Node> child) {
    // The new child's own row number is set by the renumbering loop, not by the caller.
    beginInsertRows(indexOf(parent), row, row);
    child->parent = parent;
    parent->children.insert(parent->children.begin() + row, std::move(child));
    for (std::size_t i = std::size_t(row); i < parent->children.size(); ++i) parent->children[i]->row = int(i);
    endInsertRows();
}

void SidebarModel::removeNodes(Node* parent, int first, int last) {
    beginRemoveRows(indexOf(parent), first, last);
    // Removes the inclusive range first..last; destroying the nodes frees their whole subtrees.
    parent->children.erase(parent->children.begin() + first, parent->children.begin() + last + 1);
    for (std::size_t i = std::size_t(first); i < parent->children.size(); ++i) parent->children[i]->row = int(i);
    endRemoveRows();
}

// Makes `parent`'s rows stand for `wanted` in its order, by identity: rows whose object left go
// (after `left` let go of it), new objects get a row from `add` where they belong. Objects never
// change order otherwise, so nothing else moves.
template <typename Object, typename Add>
void SidebarModel::syncObjects(Node* parent, const std::vector<Object*>& wanted, Object* Node::*member,
                               const Add& add) {
    auto& rows = parent->children;
    // Walks backwards so erasing a row does not shift the ones still to be checked.
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
        Object* object = rows[std::size_t(i)].get()->*member;
        if (std::find(wanted.begin(), wanted.end(), object) != wanted.end()) continue;
        // Cuts every connection from the leaving object to this model before its row goes.
        disconnect(object, nullptr, this, nullptr);
        removeNodes(parent, i, i);
    }
    // After the removals the remaining rows keep wanted's order, so each mismatch is a new object:
    // rows [A, C], wanted [A, B, C] adds B at 1, after which C matches at 2.
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (i >= rows.size() || rows[i].get()->*member != wanted[i]) add(int(i), wanted[i]);
    // Drops any rows beyond the wanted count.
    if (rows.size() > wanted.size()) removeNodes(parent, int(wanted.size()), int(rows.size()) - 1);
}

void SidebarModel::syncTabs() {
    syncObjects(openFiles_, documents_.tabs(), &Node::document, [this](int at, EditorDocument* document) {
        auto row = std::make_unique<Node>();
        row->kind = Kind::tab;
        row->document = document;
        // Looks the row up when the signal arrives rather than capturing an index, because rows
        // shift as tabs come and go.
        const auto changed = [this, document] {
            const QModelIndex index = indexOf(document);
            if (index.isValid()) emit dataChanged(index, index);
        };
        connect(document, &EditorDocument::urlChanged, this, changed);
        connect(document, &EditorDocument::isDirtyChanged, this, changed);
        insertNode(openFiles_, at, std::move(row));
    });
}

void SidebarModel::syncVaults() {
    const std::vector<FolderVault*>& vaults = documents_.vaults();
    // With no vaults the whole Folders section goes, after each vault is disconnected so the
    // connections made by watch end.
    if (vaults.empty()) {
        if (!folders_) return;
        for (const auto& child : folders_->children) disconnect(child->vault, nullptr, this, nullptr);
        folders_ = nullptr;
        // Folders is always row 1 of the root.
        removeNodes(root_.get(), 1, 1);
        return;
    }
    if (!folders_) {
        auto section = std::make_unique<Node>();
        section->name = QStringLiteral("Folders");
        folders_ = section.get();
        // Row 1, right after Open Files.
        insertNode(root_.get(), 1, std::move(section));
    }
    syncObjects(folders_, vaults, &Node::vault, [this](int at, FolderVault* vault) {
        auto row = std::make_unique<Node>();
        row->kind = Kind::vault;
        row->vault = vault;
        row->url = vault->url();
        row->name = fileName(row->url);
        row->colors = vault->finderColors();
        Node* added = row.get();
        insertNode(folders_, at, std::move(row));
        // The vault row is in the model first, so its content has a valid parent index; whole
        // builds every level.
        syncVaultContent(added, true);
        // One set of connections per vault row; syncObjects disconnects them when the vault
        // leaves.
        watch(vault);
    });
}

void SidebarModel::watch(FolderVault* vault) {
    // Looks the row up at signal time and does nothing once it is gone.
    const auto content = [this, vault](bool whole) {
        const QModelIndex index = indexOf(vault);
        if (index.isValid()) syncVaultContent(node(index), whole);
    };
    // A change of entries syncs only the changed folders; a change of availability resyncs
    // everything.
    connect(vault, &FolderVault::entriesChanged, this, [content] { content(false); });
    connect(vault, &FolderVault::isAvailableChanged, this, [content] { content(true); });
    connect(vault, &FolderVault::finderColorsChanged, this, [this, vault] {
        const QModelIndex index = indexOf(vault);
        if (!index.isValid()) return;
        node(index)->colors = vault->finderColors();
        emit dataChanged(index, index);
    });
}

void SidebarModel::syncVaultContent(Node* vaultNode, bool whole) {
    FolderVault* vault = vaultNode->vault;
    auto& rows = vaultNode->children;
    // The unavailable state is shown as exactly one note row.
    const bool showsUnavailable = rows.size() == 1 && rows.front()->kind == Kind::unavailable;
    if (vault->isAvailable()) {
        if (showsUnavailable) removeNodes(vaultNode, 0, 0);
        const auto& changed = vault->changedFolders();
        // Full sync when asked, when coming back from unavailable (its rows were just removed), or
        // when the vault reports no list of changed folders.
        if (whole || showsUnavailable || !changed) {
            syncEntries(vaultNode, vault->entries(), true);
            return;
        }
        // Only the folders whose contents changed, parents first: new sub-folders arrive whole
        // with their parent, and the thousands of unchanged rows are not looked at.
        const std::vector<FolderEntry>* tree = &vault->entries();
        for (const std::filesystem::path& folder : *changed) {
            // The vault's own url maps to the vault row; any other folder is looked up, which
            // gives null when it has no row yet.
            Node* target = folder == vault->url() ? vaultNode : find(vaultNode, folder);
            const std::vector<FolderEntry>* entries = tree;
            if (folder != vault->url()) {
                // Finds the same folder in the scanned tree; entries stay null when it is gone or
                // has no children list.
                const FolderEntry* entry = descend(
                    tree, folder.native(), [](const FolderEntry& item) -> const std::filesystem::path& { return item.url; },
                    [](const FolderEntry& item) { return item.children ? &*item.children : nullptr; });
                entries = entry && entry->children ? &*entry->children : nullptr;
            }
            // find may land on a file row at that path, so only the vault or a folder row is
            // synced.
            if (target && entries && (target == vaultNode || target->kind == Kind::folder))
                syncEntries(target, *entries, false);
        }
        return;
    }
    // The note is already showing.
    if (showsUnavailable) return;
    // All content goes before the note is inserted.
    if (!rows.empty()) removeNodes(vaultNode, 0, int(rows.size()) - 1);
    auto note = std::make_unique<Node>();
    note->kind = Kind::unavailable;
    note->name = QStringLiteral("Folder unavailable");
    insertNode(vaultNode, 0, std::move(note));
}

// Builds a whole subtree for a new entry, numbering each level's children in order.
std::unique_ptr<SidebarModel::Node> SidebarModel::makeNode(const FolderEntry& entry, Node* parent, int row) {
    auto item = std::make_unique<Node>();
    item->kind = entry.isFolder() ? Kind::folder : Kind::file;
    item->parent = parent;
    item->row = row;
    item->url = entry.url;
    item->name = fileName(entry.url);
    item->colors = entry.finderColors;
    if (entry.isFolder()) {
        item->children.reserve(entry.children->size());
        for (const FolderEntry& child : *entry.children)
            item->children.push_back(makeNode(child, item.get(), int(item->children.size())));
    } else {
        // Decided once here, not on every data() call.
        item->isImage = FileTypes::isImage(entry.url);
    }
    return item;
}

void SidebarModel::syncEntries(Node* parent, const std::vector<FolderEntry>& entries, bool deep) {
    auto& rows = parent->children;
    // Folder-ness counts, so a file replaced by a folder of the same name gets a new row.
    const auto same = [](const Node& row, const FolderEntry& entry) {
        return (row.kind == Kind::folder) == entry.isFolder() && row.url.native() == entry.url.native();
    };

    // Most folders did not change: their rows match the entries one to one, and there is nothing
    // to look up.
    const bool aligned = rows.size() == entries.size() &&
                         std::equal(rows.begin(), rows.end(), entries.begin(),
                                    [&](const auto& row, const FolderEntry& entry) { return same(*row, entry); });
    // Otherwise rows whose file went away go first, in runs, so that the rows that stay keep
    // their nodes (and the view its expansion of them).
    std::unordered_set<std::string> keys;
    // The key set is built only when rows and entries differ; when aligned, the removal loop
    // starts at -1 and does not run.
    if (!aligned) {
        keys.reserve(entries.size());
        for (const FolderEntry& entry : entries) keys.insert(keyOf(entry.url, entry.isFolder()));
    }
    // From the end, each leaving row extends down to the start of its run and the run goes in one
    // removal: rows [a, b, c, d] with b and c gone remove rows 1..2 together.
    for (int i = aligned ? -1 : int(rows.size()) - 1; i >= 0; --i) {
        const auto stays = [&](int at) {
            const Node& row = *rows[std::size_t(at)];
            return keys.count(keyOf(row.url, row.kind == Kind::folder)) > 0;
        };
        if (stays(i)) continue;
        const int last = i;
        while (i > 0 && !stays(i - 1)) --i;
        removeNodes(parent, i, last);
    }

    // Both lists are in the same name order, so what stays is a subsequence of the new list:
    // walk it, inserting each run of new entries where it belongs.
    std::size_t i = 0;
    while (i < entries.size()) {
        // A kept row keeps its node; only its colours are refreshed, with a dataChanged when they
        // differ.
        if (i < rows.size() && same(*rows[i], entries[i])) {
            Node& row = *rows[i];
            if (row.colors != entries[i].finderColors) {
                row.colors = entries[i].finderColors;
                const QModelIndex index = indexOf(&row);
                emit dataChanged(index, index);
            }
            // Only a deep sync recurses; a partial sync reaches changed sub-folders through their
            // own entries in the changed list.
            if (deep && entries[i].isFolder()) syncEntries(&row, *entries[i].children, true);
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < entries.size() && !(i < rows.size() && same(*rows[i], entries[end]))) ++end;
        beginInsertRows(indexOf(parent), int(i), int(end) - 1);
        std::vector<std::unique_ptr<Node>> added;
        added.reserve(end - i);
        // The row given here is a placeholder; the loop below numbers them.
        for (std::size_t k = i; k < end; ++k) added.push_back(makeNode(entries[k], parent, 0));
        rows.insert(rows.begin() + std::ptrdiff_t(i), std::make_move_iterator(added.begin()),
                    std::make_move_iterator(added.end()));
        // Renumbers the inserted rows and every row after them.
        for (std::size_t k = i; k < rows.size(); ++k) rows[k]->row = int(k);
        endInsertRows();
        i = end;
    }
    // Left over only when the two orders disagreed (the name order's language changed).
    if (rows.size() > entries.size()) removeNodes(parent, int(entries.size()), int(rows.size()) - 1);
}

} // namespace quorvel

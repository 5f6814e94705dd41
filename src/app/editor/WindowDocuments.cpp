// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/WindowDocuments.h"

#include "app/editor/EditorDocument.h"
#include "app/vaults/FolderVault.h"

#include <algorithm>

namespace quorvel {

// Each document is reparented here, so Qt deletes it with this model; with no documents the
// selection stays a null id, and no signal is sent during construction.
WindowDocuments::WindowDocuments(std::vector<EditorDocument*> documents, QObject* parent)
    : QObject(parent), tabs_(std::move(documents)) {
    for (EditorDocument* document : tabs_) document->setParent(this);
    if (!tabs_.empty()) selectedID_ = tabs_.front()->id();
}

// A null id never matches, so selected() gives null when nothing is selected; otherwise this is a
// linear search by id.
EditorDocument* WindowDocuments::tab(const QUuid& id) const {
    if (id.isNull()) return nullptr;
    const auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](EditorDocument* d) { return d->id() == id; });
    return it == tabs_.end() ? nullptr : *it;
}

EditorDocument* WindowDocuments::selected() const { return tab(selectedID_); }

// Emits only on a real change, so setting the same id twice sends one signal.
void WindowDocuments::setSelectedID(const QUuid& id) {
    if (selectedID_ == id) return;
    selectedID_ = id;
    emit selectedIDChanged();
}

void WindowDocuments::setShowsSidebar(bool shows) {
    if (showsSidebar_ == shows) return;
    showsSidebar_ = shows;
    emit showsSidebarChanged();
}

// tabsChanged goes out before the selection moves, so listeners of selectedIDChanged already find
// the new tab in tabs().
void WindowDocuments::add(EditorDocument* document) {
    document->setParent(this);
    tabs_.push_back(document);
    emit tabsChanged();
    setSelectedID(document->id());
}

// Gives null and changes nothing for a document that is not a tab here. After the erase, `index`
// names the right-hand neighbour, clamped to the new last: removing selected C from A,B,C gives
// min(2,1)=1, selecting B.
EditorDocument* WindowDocuments::take(EditorDocument* document) {
    const auto it = std::find(tabs_.begin(), tabs_.end(), document);
    if (it == tabs_.end()) return nullptr;
    const auto index = static_cast<std::size_t>(it - tabs_.begin());
    const bool wasSelected = document->id() == selectedID_;
    tabs_.erase(it);
    document->setParent(nullptr);
    emit tabsChanged();
    if (wasSelected) {
        if (tabs_.empty())
            setSelectedID(QUuid());
        else
            setSelectedID(tabs_[std::min(index, tabs_.size() - 1)]->id());
    }
    return document;
}

void WindowDocuments::remove(EditorDocument* document) {
    // Deleted later: the caller (a menu action, a tool call) may still be on the stack with it.
    if (EditorDocument* taken = take(document)) taken->deleteLater();
}

// Fewer than two tabs, or a selection not among them, does nothing. The double modulo keeps
// negative steps in range: with 3 tabs, index 0 and direction -1, (-1 % 3 + 3) % 3 = 2.
void WindowDocuments::cycle(int direction) {
    const auto count = static_cast<int>(tabs_.size());
    if (count < 2) return;
    const auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](EditorDocument* d) { return d->id() == selectedID_; });
    if (it == tabs_.end()) return;
    const int index = static_cast<int>(it - tabs_.begin());
    const int next = ((index + direction) % count + count) % count;
    setSelectedID(tabs_[static_cast<std::size_t>(next)]->id());
}

void WindowDocuments::addVault(FolderVault* vault) {
    vault->setParent(this);
    vaults_.push_back(vault);
    emit vaultsChanged();
}

// As with take(): null when not held, otherwise detached so the caller owns it.
FolderVault* WindowDocuments::takeVault(FolderVault* vault) {
    const auto it = std::find(vaults_.begin(), vaults_.end(), vault);
    if (it == vaults_.end()) return nullptr;
    vaults_.erase(it);
    vault->setParent(nullptr);
    emit vaultsChanged();
    return vault;
}

} // namespace quorvel

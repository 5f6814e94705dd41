// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/vaults/FinderColorMenu.h"

#include "app/platform/PlatformTexts.h"
#include "app/vaults/FinderColorLabel.h"

namespace quorvel {

// Adds one checkable action per colour in allCases order, each capturing its own index, so
// refreshChecks can pair actions()[i] with allCases()[i].
FinderColorMenu::FinderColorMenu(std::filesystem::path url, ErrorPresenter presentError, QWidget* parent)
    : QMenu(PlatformTexts::text(QStringLiteral("Finder Color Labels")), parent), url_(std::move(url)),
      presentError_(std::move(presentError)) {
    const auto& colors = FinderColorLabel::allCases();
    for (std::size_t i = 0; i < colors.size(); ++i) {
        QAction* item = addAction(colors[i].displayName());
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, i] { toggle(int(i)); });
    }
    connect(this, &QMenu::aboutToShow, this, &FinderColorMenu::refreshChecks);
}

void FinderColorMenu::refreshChecks() {
    // Uses exact tag strings, the same test toggle uses to decide whether to remove a tag or add
    // one.
    const auto present = FinderColorLabel::standardColors(url_);
    const auto& colors = FinderColorLabel::allCases();
    const QList<QAction*> items = actions();
    for (std::size_t i = 0; i < colors.size() && i < std::size_t(items.size()); ++i)
        items[qsizetype(i)]->setChecked(present.count(colors[i]) > 0);
}

// A failure goes to presentError_ when one is set. Either way the checks are then reread, which
// undoes the check Qt flipped if the file did not change.
void FinderColorMenu::toggle(int index) {
    try {
        FinderColorLabel::allCases()[std::size_t(index)].toggle(url_);
    } catch (const std::exception& error) {
        if (presentError_) presentError_(QString::fromUtf8(error.what()));
    }
    refreshChecks();
}

} // namespace quorvel

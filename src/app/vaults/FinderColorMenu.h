// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The seven colour labels of one file or folder as checkable items; checks are read from the
// file each time the menu opens, and a toggle that fails is shown and changes nothing.

#include <QMenu>

#include <filesystem>
#include <functional>

namespace quorvel {

class FinderColorMenu : public QMenu {
    Q_OBJECT
public:
    // `presentError` shows a failed toggle's message (the window's error alert).
    using ErrorPresenter = std::function<void(const QString& message)>;
    FinderColorMenu(std::filesystem::path url, ErrorPresenter presentError, QWidget* parent = nullptr);

    const std::filesystem::path& url() const { return url_; }
    // Reads the file's tags and checks the items; done by itself when the menu is about to show.
    void refreshChecks();

private:
    void toggle(int index);

    std::filesystem::path url_;
    ErrorPresenter presentError_;
};

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings window's content: a sidebar choosing "Editor" or "Integrations", and the chosen
// page under its title. Every control takes effect at once; there is nothing to apply.

#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace quorvel {

class Dialogs;
class EditorSettingsPage;
class Preferences;
class QuorvelUpdates;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    enum class Page { editor, integrations };
    // Makes the Integrations page; it is made afresh each time that page is shown again.
    using PageMaker = std::function<QWidget*(QWidget* parent)>;

    static constexpr int windowWidth = 760;
    static constexpr int windowHeight = 596;
    static constexpr int sidebarWidth = 170;

    SettingsView(Preferences& preferences, QuorvelUpdates& updates, Dialogs& dialogs, PageMaker makeIntegrations,
                 QWidget* parent = nullptr);

    Page selection() const { return selection_; }
    void select(Page page);
    // The page's name, which is also its title: "Editor" or "Integrations".
    static QString title(Page page);

    // The page shown now (an EditorSettingsPage or the Integrations page).
    QWidget* page() const { return page_; }
    QAbstractButton* pageButton(Page page) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Preferences& preferences_;
    QuorvelUpdates& updates_;
    Dialogs& dialogs_;
    PageMaker makeIntegrations_;
    Page selection_ = Page::editor;
    QList<QAbstractButton*> buttons_;
    QLabel* title_;
    QVBoxLayout* content_;
    QWidget* page_ = nullptr;
};

} // namespace quorvel

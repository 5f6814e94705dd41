// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One tab in the sidebar's "Open Files" section: its labelled name, the unsaved-changes dot and
// a close button; its context menu closes the tab or moves it into a new window. While shown,
// it re-reads the file's colour labels every 2 seconds in the background.

#include "app/vaults/FinderColorLabel.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <vector>

class QMenu;
class QToolButton;

namespace quorvel {

class EditorDocument;
class EditorWindow;
class FinderLabeledName;

// The row's select button: carries the selected trait and the "Unsaved changes" value for
// assistive technologies.
class TabSelectButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TabSelectButton(QWidget* parent = nullptr);
    bool isSelectedTab() const { return selectedTab_; }
    void setSelectedTab(bool selected);
    QString value() const { return value_; }
    void setValue(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selectedTab_ = false;
    QString value_;
};

class TabRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int colorInterval = 2000;

    TabRow(EditorDocument* document, EditorWindow& window, QWidget* parent = nullptr);

    EditorDocument* document() const { return document_; }
    bool isSelected() const { return selected_; }
    const std::vector<FinderColorLabel>& finderColors() const { return finderColors_; }
    QString name() const;
    TabSelectButton* selectButton() const { return select_; }
    QToolButton* closeButton() const { return close_; }
    // The row's context menu, owned by the caller.
    QMenu* makeContextMenu(QWidget* parent);

    void closeTab();
    void moveToNewWindow();

signals:
    void finderColorsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void refreshSelection();
    void restartColors();
    void readColors();

    QPointer<EditorDocument> document_;
    EditorWindow& window_;
    TabSelectButton* select_;
    FinderLabeledName* label_;
    QWidget* dot_;
    QToolButton* close_;
    bool selected_ = false;
    std::vector<FinderColorLabel> finderColors_;
    QTimer colorTimer_;
    // Moves on whenever the reading restarts or stops; an older read's result is dropped.
    std::uint64_t colorGeneration_ = 0;
    bool reading_ = false;
};

} // namespace quorvel

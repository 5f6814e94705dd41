// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The whole content of one editor window: the header bar, then the sidebar beside the detail
// area (the selected tab, or "No File Open"). It holds no state of its own: it follows the
// window's tabs, selection, sidebar switch and vaults, and calls the window's and the
// application's operations.

#include <QPointer>
#include <QWidget>

class QSplitter;
class QStackedWidget;

namespace quorvel {

class DocumentView;
class EditorDocument;
class EditorWindow;
class HeaderBar;
class PlaceholderView;
class SidebarView;

class WorkspaceView : public QWidget {
    Q_OBJECT
public:
    static constexpr int detailMinimumWidth = 390;

    explicit WorkspaceView(EditorWindow& window, QWidget* parent = nullptr);

    HeaderBar* header() const { return header_; }
    SidebarView* sidebar() const { return sidebar_; }
    QSplitter* splitter() const { return splitter_; }
    PlaceholderView* placeholder() const { return placeholder_; }
    DocumentView* documentView() const { return document_; }

private:
    void showSelected();
    void showSidebar();
    void onPreviewChanged();

    EditorWindow& window_;
    HeaderBar* header_;
    QSplitter* splitter_;
    SidebarView* sidebar_;
    QStackedWidget* detail_;
    PlaceholderView* placeholder_;
    DocumentView* document_;
    QPointer<EditorDocument> selected_;
    bool wasShowingPreview_ = false;
};

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/WorkspaceView.h"

#include "app/editor/EditorDocument.h"
#include "app/editor/EditorWindow.h"
#include "app/workspace/DocumentView.h"
#include "app/workspace/HeaderBar.h"
#include "app/workspace/PlaceholderView.h"
#include "app/workspace/QuorvelTheme.h"
#include "app/workspace/SidebarView.h"

#include <QFrame>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvel {

// Members initialise in declaration order, so header_ and splitter_ exist before sidebar_ and
// detail_ are built with splitter_ as their parent, and detail_ exists before placeholder_ and
// document_ are built inside it; reordering the header's fields would break this.
WorkspaceView::WorkspaceView(EditorWindow& window, QWidget* parent)
    : QWidget(parent), window_(window), header_(new HeaderBar(window, this)), splitter_(new QSplitter(this)),
      sidebar_(new SidebarView(window, splitter_)), detail_(new QStackedWidget(splitter_)),
      placeholder_(new PlaceholderView(window.application(), detail_)),
      document_(new DocumentView(window.application(), detail_)) {
    setObjectName(QStringLiteral("workspace"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    layout->addWidget(QuorvelTheme::divider(this));
    layout->addWidget(splitter_, 1);

    detail_->setMinimumWidth(detailMinimumWidth);
    detail_->addWidget(placeholder_);
    detail_->addWidget(document_);
    // Dragging the handle can never shrink either pane to nothing; together with
    // detailMinimumWidth the detail area keeps at least 390 pixels.
    splitter_->setChildrenCollapsible(false);
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(detail_);
    // Only the detail area has a stretch factor, so when the window widens the extra width goes to
    // it and the sidebar keeps its width.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    // The detail's large share keeps it the bigger pane when the splitter first lays out, next to
    // the sidebar's ideal width.
    splitter_->setSizes({SidebarView::idealWidth, 10000});

    WindowDocuments& documents = window_.documents();
    connect(&documents, &WindowDocuments::selectedIDChanged, this, &WorkspaceView::showSelected);
    connect(&documents, &WindowDocuments::tabsChanged, this, &WorkspaceView::showSelected);
    connect(&documents, &WindowDocuments::showsSidebarChanged, this, &WorkspaceView::showSidebar);
    // Both are run once here so the view matches the current state before any signal arrives.
    showSidebar();
    showSelected();
}

void WorkspaceView::showSidebar() { sidebar_->setVisible(window_.documents().showsSidebar()); }

// Runs on both selection and tab-list changes; only a real change of document rewires the signals,
// so a tabs change that keeps the selection neither resyncs the window nor moves focus.
void WorkspaceView::showSelected() {
    EditorDocument* selected = window_.documents().selected();
    const bool changed = selected != selected_;
    if (changed) {
        // Every connection from the previous document to this view is dropped; selected_ is a
        // QPointer, so a document already destroyed reads as null and is skipped.
        if (selected_) disconnect(selected_, nullptr, this, nullptr);
        selected_ = selected;
        if (selected) {
            const auto sync = [this] { window_.syncWindow(); };
            connect(selected, &EditorDocument::isDirtyChanged, this, sync);
            connect(selected, &EditorDocument::urlChanged, this, sync);
            connect(selected, &EditorDocument::showsPreviewChanged, this, &WorkspaceView::onPreviewChanged);
            connect(selected, &EditorDocument::languageOverrideChanged, this, &WorkspaceView::onPreviewChanged);
            // A URL change both resyncs the window and rechecks the preview, hence the second
            // connection to the same signal.
            connect(selected, &EditorDocument::urlChanged, this, &WorkspaceView::onPreviewChanged);
        }
        // Reset to the new document's state so onPreviewChanged compares against it and not
        // against the previous tab.
        wasShowingPreview_ = selected && selected->isShowingMarkdownPreview();
    }
    document_->setDocument(selected);
    // The cast gives the two branches one pointer type.
    detail_->setCurrentWidget(selected ? static_cast<QWidget*>(document_) : placeholder_);
    if (changed) {
        window_.syncWindow();
        window_.focusActive();
    }
}

// Only a switch from showing to not showing refocuses: preview on then off, with find hidden,
// calls focusActive; off then off, or on then on, does nothing.
void WorkspaceView::onPreviewChanged() {
    const bool showing = selected_ && selected_->isShowingMarkdownPreview();
    const bool ended = wasShowingPreview_ && !showing;
    wasShowingPreview_ = showing;
    if (ended && !selected_->showsFind()) window_.focusActive();
}

} // namespace quorvel

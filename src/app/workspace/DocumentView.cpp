// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/DocumentView.h"

#include "app/editor/EditorDocument.h"
#include "app/editor/QuorvelApplication.h"
#include "app/workspace/EditorSurface.h"
#include "app/workspace/FindBar.h"
#include "app/workspace/ImageTab.h"
#include "app/workspace/MarkdownPane.h"
#include "app/workspace/QuorvelTheme.h"
#include "app/workspace/StatusBar.h"

#include <QFrame>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvel {

DocumentView::DocumentView(QuorvelApplication& application, QWidget* parent)
    : QWidget(parent), application_(application), findSlot_(new QVBoxLayout), findDivider_(QuorvelTheme::divider(this)),
      content_(new QStackedWidget(this)), surface_(new EditorSurface(content_)), image_(new ImageTab(content_)), statusDivider_(QuorvelTheme::divider(this)), status_(new StatusBar(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The find slot starts empty; showFindBar adds the bar to it and deletes the bar from it.
    findSlot_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(findSlot_);
    layout->addWidget(findDivider_);
    // Hidden until a find bar exists; from then on showFindBar sets its visibility.
    findDivider_->hide();
    // Stretch 1 gives the content all the height that the find slot, the dividers and the status
    // bar leave.
    layout->addWidget(content_, 1);
    layout->addWidget(statusDivider_);
    layout->addWidget(status_);

    content_->addWidget(surface_);
    content_->addWidget(image_);
    // Editor preference changes run showContent, which passes them to the editing surface.
    connect(&application_.preferences(), &Preferences::editorChanged, this, &DocumentView::showContent);
}

void DocumentView::setDocument(EditorDocument* document) {
    if (document != document_) {
        // Drops every connection from the old document to this view, the preview lambdas included.
        if (document_) disconnect(document_, nullptr, this, nullptr);
        document_ = document;
        if (document) {
            connect(document, &EditorDocument::showsPreviewChanged, this, &DocumentView::showContent);
            connect(document, &EditorDocument::languageOverrideChanged, this, &DocumentView::showContent);
            connect(document, &EditorDocument::urlChanged, this, &DocumentView::showContent);
            connect(document, &EditorDocument::isImageChanged, this, &DocumentView::showContent);
            connect(document, &EditorDocument::showsFindChanged, this, &DocumentView::showContent);
            // The preview follows the text, the assets beside the file and the file itself.
            for (auto changed : {&EditorDocument::changeChanged, &EditorDocument::previewRevisionChanged})
                connect(document, changed, this, [this] {
                    // document_ is a QPointer, so a deleted document reads as null here.
                    if (preview_ && document_ && document_->isShowingMarkdownPreview()) showPreview();
                });
        }
    }
    // Runs even when the document is the same one; image tabs give the status bar nothing.
    status_->setDocument(document && !document->isImage() ? document : nullptr);
    showContent();
}

void DocumentView::showFindBar() {
    // A bar per tab: nothing typed into one tab's bar shows in another's.
    const bool wanted = document_ && !document_->isImage() && !document_->isShowingMarkdownPreview() && document_->showsFind();
    // The "tab" property holds the id of the document the bar was made for, so selecting another
    // tab replaces the bar.
    if (findBar_ && (!wanted || findBar_->property("tab") != document_->id())) {
        delete findBar_;
        findBar_ = nullptr;
    }
    if (wanted && !findBar_) {
        findBar_ = new FindBar(*document_, this);
        findBar_->setProperty("tab", document_->id());
        findSlot_->addWidget(findBar_);
        findBar_->show();
    }
    findDivider_->setVisible(findBar_ != nullptr);
}

void DocumentView::showContent() {
    EditorDocument* document = document_;
    const bool image = document && document->isImage();
    const bool preview = document && !image && document->isShowingMarkdownPreview();
    // An image tab, or no document at all, hands the surface null, which releases the editing
    // view.
    surface_->show(document && !image ? document : nullptr, application_.preferences().editor());
    showFindBar();
    status_->setVisible(document && !image);
    statusDivider_->setVisible(document && !image);
    if (image) {
        content_->setCurrentWidget(image_);
        image_->setDocument(document);
    }
    // A pane per tab and per showing: leaving the preview drops its web view.
    if (preview_ && (!preview || preview_->property("tab") != document->id())) {
        delete preview_;
        preview_ = nullptr;
    }
    if (preview) {
        if (!preview_) {
            // Made only when first needed, inside the content stack, and tagged with its tab like
            // the find bar.
            preview_ = new MarkdownPane(content_);
            preview_->setProperty("tab", document->id());
            content_->addWidget(preview_);
        }
        content_->setCurrentWidget(preview_);
        // Fills the pane with the document's current state at once, rather than waiting for the
        // next change.
        showPreview();
    } else if (!image) {
        // Neither image nor preview, so the editing view shows.
        content_->setCurrentWidget(surface_);
    }
}

void DocumentView::showPreview() {
    // The pane gets the text snapshot, the change and preview revision, the file's location and
    // its links.
    preview_->update(document_->snapshot(), document_->change(), document_->previewRevision(), document_->url(),
                     document_->links());
}

} // namespace quorvel

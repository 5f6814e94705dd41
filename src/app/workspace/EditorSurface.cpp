// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/EditorSurface.h"

#include "app/editor/EditorDocument.h"
#include "app/workspace/LineNumberRuler.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace quorvel {

EditorSurface::EditorSurface(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

EditorSurface::~EditorSurface() { release(); }

void EditorSurface::release() {
    // The editing view goes back to its document, never down with this widget.
    if (hosted_ && hosted_->parentWidget() == this) {
        layout()->removeWidget(hosted_);
        hosted_->hide();
        hosted_->setParent(nullptr);
    }
    hosted_ = nullptr;
}

void EditorSurface::show(EditorDocument* document, const EditorPreferences& preferences) {
    document_ = document;
    EditorTextView* view = document ? document->editor() : nullptr;
    if (view && hosted_ == view && view->parentWidget() == this) {
        document->apply(preferences); // skipped by the document when unchanged
        return;
    }
    release();
    if (!view) return;
    // Reparenting may re-lay the text out; the position the user left it at comes back.
    const int vertical = view->verticalScrollBar()->value();
    const int horizontal = view->horizontalScrollBar()->value();
    LineNumberRuler::install(*document);
    layout()->addWidget(view);
    hosted_ = view;
    document->apply(preferences);
    view->show();
    view->verticalScrollBar()->setValue(vertical);
    view->horizontalScrollBar()->setValue(horizontal);
}

} // namespace quorvel

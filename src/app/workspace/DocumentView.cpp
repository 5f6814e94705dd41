// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/DocumentView.h"

#include "app/editor/EditorDocument.h"
#include "app/editor/QuorvelApplication.h"
#include "app/workspace/StatusBar.h"
#include "core/MarkdownPreview.h"

#include <QFrame>
#include <QLabel>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace quorvel {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

DocumentView::DocumentView(QuorvelApplication& application, QWidget* parent)
    : QWidget(parent), application_(application), findSlot_(new QVBoxLayout), content_(new QStackedWidget(this)),
      editorHost_(new QWidget(content_)), preview_(new QTextBrowser(content_)), image_(new QLabel(content_)),
      statusDivider_(divider(this)), status_(new StatusBar(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    findSlot_->setContentsMargins(0, 0, 0, 0);
    findSlot_->setSpacing(0);
    layout->addLayout(findSlot_);
    layout->addWidget(content_, 1);
    layout->addWidget(statusDivider_);
    layout->addWidget(status_);

    auto* hostLayout = new QVBoxLayout(editorHost_);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    content_->addWidget(editorHost_);
    // Links in the page are not followed from here: the page only shows the text.
    preview_->setOpenLinks(false);
    preview_->setOpenExternalLinks(false);
    preview_->setAccessibleName(QStringLiteral("Preview"));
    content_->addWidget(preview_);
    image_->setAlignment(Qt::AlignCenter);
    image_->setMinimumSize(1, 1);
    image_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    content_->addWidget(image_);

    previewTimer_.setSingleShot(true);
    previewTimer_.setInterval(previewDelayMs);
    connect(&previewTimer_, &QTimer::timeout, this, &DocumentView::renderPreview);
    connect(&application_.preferences(), &Preferences::editorChanged, this, &DocumentView::applyPreferences);
}

DocumentView::~DocumentView() { release(); }

void DocumentView::release() {
    // The editing view goes back to its document, never down with this widget.
    if (hosted_ && hosted_->parentWidget() == editorHost_) {
        editorHost_->layout()->removeWidget(hosted_);
        hosted_->hide();
        hosted_->setParent(nullptr);
    }
    hosted_ = nullptr;
}

void DocumentView::setDocument(EditorDocument* document) {
    if (document != document_) {
        if (document_) disconnect(document_, nullptr, this, nullptr);
        previewTimer_.stop();
        document_ = document;
        if (document) {
            connect(document, &EditorDocument::showsPreviewChanged, this, &DocumentView::showContent);
            connect(document, &EditorDocument::languageOverrideChanged, this, &DocumentView::showContent);
            connect(document, &EditorDocument::urlChanged, this, &DocumentView::showContent);
            connect(document, &EditorDocument::imageChanged, this, &DocumentView::refreshImage);
            connect(document, &EditorDocument::changeChanged, this, [this] {
                if (document_ && document_->isShowingMarkdownPreview()) previewTimer_.start();
            });
        }
    }
    status_->setDocument(document && !document->isImage() ? document : nullptr);
    showContent();
}

void DocumentView::showContent() {
    EditorDocument* document = document_;
    QWidget* editor = document && !document->isImage() ? document->editor() : nullptr;
    if (hosted_ != editor) {
        release();
        if (editor) {
            editorHost_->layout()->addWidget(editor);
            editor->show();
            hosted_ = editor;
        }
    }
    applyPreferences();
    const bool image = document && document->isImage();
    status_->setVisible(document && !image);
    statusDivider_->setVisible(document && !image);
    if (image) {
        content_->setCurrentWidget(image_);
        refreshImage();
    } else if (document && document->isShowingMarkdownPreview()) {
        content_->setCurrentWidget(preview_);
        renderPreview();
    } else {
        content_->setCurrentWidget(editorHost_);
    }
}

void DocumentView::applyPreferences() {
    if (document_ && !document_->isImage()) document_->apply(application_.preferences().editor());
}

void DocumentView::renderPreview() {
    if (!document_ || !document_->isShowingMarkdownPreview()) return;
    const std::string page = MarkdownPreview::html(document_->text(), document_->url());
    preview_->setHtml(QString::fromUtf8(page.data(), qsizetype(page.size())));
}

void DocumentView::refreshImage() {
    if (!document_ || !document_->isImage()) return;
    const QImage& picture = document_->image();
    image_->setAccessibleName(document_->url() ? QString::fromUtf8(document_->url()->filename().native())
                                               : QStringLiteral("Untitled"));
    if (picture.isNull()) {
        image_->setPixmap({});
        return;
    }
    const QSize room = content_->size() - QSize(24, 24);
    const QSize fitted = picture.size().scaled(room.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio).boundedTo(picture.size());
    image_->setPixmap(QPixmap::fromImage(picture.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void DocumentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (document_ && document_->isImage()) refreshImage();
}

} // namespace quorvel

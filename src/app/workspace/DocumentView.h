// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The detail area of a selected tab: for a text tab the find bar (while open) and the editing
// view, or the Markdown preview, above the status bar; for an image tab the picture.

#include <QPointer>
#include <QWidget>

class QStackedWidget;
class QVBoxLayout;

namespace quorvel {

class EditorDocument;
class EditorSurface;
class FindBar;
class ImageTab;
class MarkdownPane;
class QuorvelApplication;
class StatusBar;

class DocumentView : public QWidget {
    Q_OBJECT
public:
    explicit DocumentView(QuorvelApplication& application, QWidget* parent = nullptr);

    void setDocument(EditorDocument* document);
    EditorDocument* document() const { return document_; }
    StatusBar* statusBar() const { return status_; }
    EditorSurface* surface() const { return surface_; }
    ImageTab* imageTab() const { return image_; }
    // The selected tab's find bar while it is open.
    FindBar* findBar() const { return findBar_; }
    // The selected Markdown tab's preview while it shows.
    MarkdownPane* preview() const { return preview_; }

private:
    void showContent();
    void showFindBar();
    void showPreview();

    QuorvelApplication& application_;
    QPointer<EditorDocument> document_;
    QVBoxLayout* findSlot_;
    FindBar* findBar_ = nullptr; // a child, rebuilt per tab
    QWidget* findDivider_;
    QStackedWidget* content_;
    EditorSurface* surface_;
    MarkdownPane* preview_ = nullptr; // a child, made anew for each tab and each showing
    ImageTab* image_;
    QWidget* statusDivider_;
    StatusBar* status_;
};

} // namespace quorvel

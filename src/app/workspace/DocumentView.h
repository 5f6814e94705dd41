// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The detail area of a selected tab: for a text tab the find bar (while open) and the editing
// view, or the Markdown preview, above the status bar; for an image tab the picture.

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QStackedWidget;
class QTextBrowser;
class QVBoxLayout;

namespace quorvel {

class EditorDocument;
class EditorSurface;
class FindBar;
class ImageTab;
class QuorvelApplication;
class StatusBar;

class DocumentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int previewDelayMs = 180;

    explicit DocumentView(QuorvelApplication& application, QWidget* parent = nullptr);

    void setDocument(EditorDocument* document);
    EditorDocument* document() const { return document_; }
    StatusBar* statusBar() const { return status_; }
    EditorSurface* surface() const { return surface_; }
    ImageTab* imageTab() const { return image_; }
    // The selected tab's find bar while it is open.
    FindBar* findBar() const { return findBar_; }

private:
    void showContent();
    void showFindBar();
    void renderPreview();

    QuorvelApplication& application_;
    QPointer<EditorDocument> document_;
    QVBoxLayout* findSlot_;
    FindBar* findBar_ = nullptr; // a child, rebuilt per tab
    QWidget* findDivider_;
    QStackedWidget* content_;
    EditorSurface* surface_;
    QTextBrowser* preview_;
    ImageTab* image_;
    QWidget* statusDivider_;
    StatusBar* status_;
    QTimer previewTimer_;
};

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The detail area of a selected tab: for a text tab its editing view (or its Markdown preview)
// above the status bar; for an image tab the picture. The editing view belongs to its document
// and is only hosted here, so it keeps its text, undo history, selection and scroll position
// when the tab is shown again or moves to another window.

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QStackedWidget;
class QTextBrowser;
class QVBoxLayout;

namespace quorvel {

class EditorDocument;
class QuorvelApplication;
class StatusBar;

class DocumentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int previewDelayMs = 180;

    explicit DocumentView(QuorvelApplication& application, QWidget* parent = nullptr);
    ~DocumentView() override;

    void setDocument(EditorDocument* document);
    EditorDocument* document() const { return document_; }
    StatusBar* statusBar() const { return status_; }
    // Where the find bar goes, above the text.
    QVBoxLayout* findBarSlot() const { return findSlot_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void release();
    void showContent();
    void renderPreview();
    void refreshImage();
    void applyPreferences();

    QuorvelApplication& application_;
    QPointer<EditorDocument> document_;
    QPointer<QWidget> hosted_;
    QVBoxLayout* findSlot_;
    QStackedWidget* content_;
    QWidget* editorHost_;
    QTextBrowser* preview_;
    QLabel* image_;
    QWidget* statusDivider_;
    StatusBar* status_;
    QTimer previewTimer_;
};

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bar at the top of a window: "Toggle Sidebar", "New Document" and "Open Folder", and for a
// Markdown tab the "Markdown View" picker between its text and its preview.

#include <QPointer>
#include <QWidget>

class QButtonGroup;
class QToolButton;

namespace quorvel {

class EditorDocument;
class EditorWindow;

class HeaderBar : public QWidget {
    Q_OBJECT
public:
    explicit HeaderBar(EditorWindow& window, QWidget* parent = nullptr);

    QToolButton* button(const QString& title) const;
    // The two-segment picker; hidden unless the selected tab's language is Markdown.
    QWidget* markdownPicker() const { return picker_; }
    QToolButton* markdownSegment() const { return markdownSegment_; }
    QToolButton* previewSegment() const { return previewSegment_; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* addButton(const QString& title, const QString& symbol);
    void follow();
    void refreshPicker();
    void refreshIcons();

    EditorWindow& window_;
    QPointer<EditorDocument> followed_;
    std::vector<std::pair<QToolButton*, QString>> buttons_;
    QWidget* picker_;
    QButtonGroup* segments_;
    QToolButton* markdownSegment_;
    QToolButton* previewSegment_;
};

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The container that hosts a text tab's own editing view while the tab is shown, and applies
// the editor preferences to it. The view belongs to its document: it keeps its text, undo
// history, selection and scroll position when it leaves (another tab, the preview, another
// window) and comes back.

#include <QPointer>
#include <QWidget>

namespace quorvel {

class EditorDocument;
struct EditorPreferences;

class EditorSurface : public QWidget {
    Q_OBJECT
public:
    explicit EditorSurface(QWidget* parent = nullptr);
    ~EditorSurface() override;

    // Hosts the document's view (none: hosts nothing) and applies the preferences to it.
    void show(EditorDocument* document, const EditorPreferences& preferences);
    EditorDocument* document() const { return document_; }

private:
    void release();

    QPointer<EditorDocument> document_;
    QPointer<QWidget> hosted_;
};

} // namespace quorvel

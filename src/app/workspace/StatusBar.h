// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bar under a text tab: the caret position, then the Syntax, Encoding and Line endings menus,
// each showing the tab's current value.

#include <QPointer>
#include <QToolButton>
#include <QWidget>

class QLabel;

namespace quorvel {

class EditorDocument;

// A borderless menu button whose label is its current value; assistive technologies read its
// title as the name and the value as the description.
class StatusMenu : public QToolButton {
    Q_OBJECT
public:
    StatusMenu(const QString& title, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const { return text(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);

    void setDocument(EditorDocument* document);
    EditorDocument* document() const { return document_; }
    QLabel* caretLabel() const { return caret_; }
    StatusMenu* syntaxMenu() const { return syntax_; }
    StatusMenu* encodingMenu() const { return encoding_; }
    StatusMenu* lineEndingMenu() const { return lineEnding_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildMenus();
    void refresh();

    QPointer<EditorDocument> document_;
    QLabel* caret_;
    StatusMenu* syntax_;
    StatusMenu* encoding_;
    StatusMenu* lineEnding_;
};

} // namespace quorvel

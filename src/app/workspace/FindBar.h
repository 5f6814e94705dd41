// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The find-and-replace bar above a tab's text. Built anew for each tab, so no field or focus
// state leaks between tabs; the query, replacement and message live in the document.

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quorvel {

class EditorDocument;
class SwitchBox;

class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(EditorDocument& document, QWidget* parent = nullptr);

    QLineEdit* findField() const { return find_; }
    QLineEdit* replaceField() const { return replace_; }
    QLabel* messageLabel() const { return message_; }
    QToolButton* previousButton() const { return previous_; }
    QToolButton* nextButton() const { return next_; }
    QToolButton* closeButton() const { return close_; }
    QPushButton* replaceButton() const { return replaceOne_; }
    QPushButton* replaceAllButton() const { return replaceAll_; }
    SwitchBox* matchCaseSwitch() const { return matchCase_; }
    SwitchBox* wholeWordSwitch() const { return wholeWord_; }
    SwitchBox* wrapSwitch() const { return wrap_; }
    SwitchBox* regexSwitch() const { return regex_; }

    // Gives the find field the keyboard focus, its text selected.
    void focusFind();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void findInDirection(bool backward);
    void writeQuery();
    void readDocument();
    void refreshLook();

    QPointer<EditorDocument> document_;
    QLineEdit* find_;
    QLabel* message_;
    QToolButton* previous_;
    QToolButton* next_;
    QToolButton* close_;
    QLineEdit* replace_;
    QPushButton* replaceOne_;
    QPushButton* replaceAll_;
    SwitchBox* matchCase_;
    SwitchBox* wholeWord_;
    SwitchBox* wrap_;
    SwitchBox* regex_;
    bool reading_ = false;
};

} // namespace quorvel

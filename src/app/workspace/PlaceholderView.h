// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the detail area shows without a selected tab: "No File Open", with "New Document" (the
// default button) and "Open…".

#include <QWidget>

class QLabel;
class QPushButton;

namespace quorvel {

class QuorvelApplication;

class PlaceholderView : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderView(QuorvelApplication& application, QWidget* parent = nullptr);

    QPushButton* newDocumentButton() const { return newDocument_; }
    QPushButton* openButton() const { return open_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshLook();

    QLabel* icon_;
    QLabel* title_;
    QPushButton* newDocument_;
    QPushButton* open_;
};

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Buttons side by side, left-aligned, that stack one under the other when the row is narrower
// than they are together, so a narrow window never cuts a button off.

#include <QWidget>

class QBoxLayout;

namespace quorvel {

class ActionRow : public QWidget {
    Q_OBJECT
public:
    explicit ActionRow(QWidget* parent = nullptr);
    void addWidget(QWidget* widget);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool isStacked() const { return stacked_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The width the buttons need side by side.
    int sideBySideWidth() const;
    void arrange(int width);

    QBoxLayout* layout_;
    bool stacked_ = false;
    static constexpr int spacing = 8;
};

} // namespace quorvel

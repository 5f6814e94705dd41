// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one look of every button on the settings pages: a semibold 14-pixel label (and optional
// symbol) on a rounded, outlined surface that dims when disabled and fades while pressed.

#include <QPushButton>

namespace quorvel {

class SettingsActionButton : public QPushButton {
    Q_OBJECT
public:
    explicit SettingsActionButton(const QString& title, QWidget* parent = nullptr);
    // With a symbol of QuorvelIcons drawn before the title.
    SettingsActionButton(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int horizontalPadding = 12;
    static constexpr int verticalPadding = 7;
    static constexpr qreal cornerRadius = 8;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

} // namespace quorvel

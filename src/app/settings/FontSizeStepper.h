// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The font-size stepper of the settings: the size as "{n} pt" beside − and + buttons that move it
// by one point within 9 to 32. It shows a size and asks for a new one; the preferences hold it.

#include <QWidget>

class QLabel;
class QToolButton;

namespace quorvel {

class FontSizeStepper : public QWidget {
    Q_OBJECT
public:
    static constexpr double minimum = 9;
    static constexpr double maximum = 32;
    static constexpr double step = 1;

    explicit FontSizeStepper(QWidget* parent = nullptr);

    double value() const { return value_; }
    // Shows a size; never asks for a change.
    void setValue(double size);
    // "{n} pt" and "{n} points", n the whole points of the size (the fraction dropped).
    static QString shownText(double size);
    static QString spokenText(double size);
    // The size one step up (+1) or down (-1) from `size`, kept within the range.
    static double stepped(double size, int direction);

    void stepUp() { stepBy(1); }
    void stepDown() { stepBy(-1); }

signals:
    // The user asked for this size; it differs from the shown one.
    void valueRequested(double size);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void stepBy(int direction);
    void refresh();

    double value_ = 13;
    QLabel* shown_;
    QToolButton* down_;
    QToolButton* up_;
};

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A name with its symbol and colour-label dots, on one line: the label of tab rows and vault
// groups. The sidebar's item delegate paints tree rows with the same static pieces.

#include "app/vaults/FinderColorLabel.h"

#include <QWidget>

#include <vector>

class QPainter;

namespace quorvel {

// The row of 7 × 7 dots, 3 px apart: one accessibility element naming the colours.
class FinderColorDots : public QWidget {
    Q_OBJECT
public:
    static constexpr int dotSize = 7;
    static constexpr int dotSpacing = 3;

    explicit FinderColorDots(QWidget* parent = nullptr);
    void setColors(std::vector<FinderColorLabel> colors);
    const std::vector<FinderColorLabel>& colors() const { return colors_; }

    // "Color labels: Red, Blue"; empty without colours.
    static QString description(const std::vector<FinderColorLabel>& colors);
    static int width(std::size_t count);
    // Paints the dots left to right, vertically centred in `rect`.
    static void paint(QPainter& painter, const QRect& rect, const std::vector<FinderColorLabel>& colors);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<FinderColorLabel> colors_;
};

class FinderLabeledName : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 6;
    static constexpr int iconSize = 16;

    FinderLabeledName(const QString& name, const QString& symbol, std::vector<FinderColorLabel> colors,
                      QWidget* parent = nullptr);

    QString name() const { return name_; }
    const std::vector<FinderColorLabel>& colors() const { return dots_->colors(); }
    FinderColorDots* dots() const { return dots_; }
    void setName(const QString& name);
    void setSymbol(const QString& symbol);
    void setColors(std::vector<FinderColorLabel> colors);

    // A file name made fit for one line: line breaks and other control characters become
    // visible marks instead of breaking the row.
    static QString oneLine(const QString& name);
    // Paints symbol, elided name and dots into `rect`, the way the widget lays them out.
    static void paint(QPainter& painter, const QRect& rect, const QString& name, const QString& symbol,
                      const std::vector<FinderColorLabel>& colors, const QColor& text, bool paintDots = true);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

public:
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    // The elided name and where the dots go, for the current width.
    void relayout();

    QString name_;
    QString symbol_;
    FinderColorDots* dots_;
};

} // namespace quorvel

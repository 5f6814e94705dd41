// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A row of mutually exclusive segments in one rounded track, the chosen one filled with the
// accent: a small choice among a few views of the same place.

#include <QWidget>

class QAbstractButton;
class QButtonGroup;

namespace quorvel {

class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    // `name` is what assistive technology announces for the whole picker.
    SegmentedPicker(const QString& name, const QStringList& titles, QWidget* parent = nullptr);

    int currentIndex() const;
    // Selects without announcing it through currentIndexChanged.
    void setCurrentIndex(int index);
    QAbstractButton* segment(int index) const;
    int count() const;

signals:
    // The user chose another segment.
    void currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QButtonGroup* group_;
    int current_ = -1;
};

} // namespace quorvel

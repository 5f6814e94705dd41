// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An image tab's detail: the picture scaled to fit with its aspect ratio, 12 px inset, and its
// size in pixels below it; "Image Unavailable" when there is no picture.

#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace quorvel {

class EditorDocument;

class ImageTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int inset = 12;

    explicit ImageTab(QWidget* parent = nullptr);
    void setDocument(EditorDocument* document);

    // Where the picture is drawn now (empty without one), and the size text; for tests.
    QRect pictureRect() const;
    QString sizeText() const;
    bool showsUnavailable() const;
    QWidget* picture() const { return picture_; }

private:
    void refresh();

    QPointer<EditorDocument> document_;
    QStackedLayout* pages_;
    QWidget* shown_;
    QWidget* picture_;
    QLabel* size_;
    QWidget* unavailable_;
};

} // namespace quorvel

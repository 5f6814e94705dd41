// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture of an image document and its size, loaded from bytes already read or from the
// document's file as it is now.

#include "core/Bytes.h"

#include <QImage>
#include <QObject>
#include <QSizeF>

#include <functional>
#include <optional>

namespace quorvel {

class DocumentImage : public QObject {
    Q_OBJECT
public:
    // Reads the document's file now; throws when it cannot.
    using ReadFile = std::function<Bytes()>;

    explicit DocumentImage(ReadFile readFile);

    const QImage& image() const { return image_; }
    // Empty while there is no picture.
    QSizeF size() const { return size_; }

    // Decodes `data`, else the file as read now. What cannot be read or decoded shows as no image.
    void load(std::optional<Bytes> data);

signals:
    void imageChanged();
    void sizeChanged();

private:
    ReadFile readFile_;
    QImage image_;
    QSizeF size_;
};

} // namespace quorvel

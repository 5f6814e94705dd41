// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/DocumentImage.h"

#include <QBuffer>
#include <QImageReader>

namespace quorvel {

DocumentImage::DocumentImage(ReadFile readFile) : readFile_(std::move(readFile)) {}

// Both branches decode the same way, with auto-transform on so the image's stored orientation is
// applied; a failed read or decode leaves `loaded` null, which then replaces the previous picture.
void DocumentImage::load(std::optional<Bytes> data) {
    QImage loaded;
    if (data) {
        QByteArray bytes = QByteArray::fromStdString(*data);
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        loaded = reader.read();
    } else {
        try {
            QByteArray bytes = QByteArray::fromStdString(readFile_());
            QBuffer buffer(&bytes);
            QImageReader reader(&buffer);
            reader.setAutoTransform(true);
            loaded = reader.read();
        } catch (const std::exception&) {
            // Unreadable now (or reached through a new link): shown as no image.
        }
    }
    // imageChanged fires on every load, even for the same picture, while sizeChanged fires only
    // when the size moves; a null image gives an empty size.
    image_ = loaded;
    emit imageChanged();
    const QSizeF size = loaded.isNull() ? QSizeF() : QSizeF(loaded.size());
    if (size_ != size) {
        size_ = size;
        emit sizeChanged();
    }
}

} // namespace quorvel

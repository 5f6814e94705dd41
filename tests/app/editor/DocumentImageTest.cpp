// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/DocumentImage.h"

#include <QBuffer>
#include <QSignalSpy>

#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace quorvel;

TEST(DocumentImage, APictureComesFromBytesOrTheFileAndWhatCannotBeReadShowsNone) {
    QByteArray png;
    {
        QImage picture(3, 2, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
    }
    // While `onDisk` is empty the reader lambda throws, which stands for a file that cannot be
    // read.
    std::optional<Bytes> onDisk; // none: the file cannot be read now
    DocumentImage image([&]() -> Bytes {
        if (!onDisk) throw std::runtime_error("unreadable");
        return *onDisk;
    });
    QSignalSpy changed(&image, &DocumentImage::imageChanged);
    QSignalSpy resized(&image, &DocumentImage::sizeChanged);

    // Bytes passed to load are decoded directly, while load(std::nullopt) asks the reader lambda
    // for the file's bytes; a throwing read leaves a null image and an empty size.
    image.load(png.toStdString());
    EXPECT_EQ(image.size(), QSizeF(3, 2));
    image.load(std::nullopt);
    EXPECT_TRUE(image.image().isNull());
    EXPECT_EQ(image.size(), QSizeF());
    onDisk = png.toStdString();
    image.load(std::nullopt);
    EXPECT_EQ(image.image().pixelColor(2, 1), QColor(Qt::red));
    image.load(std::nullopt); // the same picture again: a new image, not a new size
    image.load(Bytes("not an image"));
    EXPECT_TRUE(image.image().isNull());
    // Each of the five loads signals a new image, but the size moves only four times: empty to
    // 3x2, back to empty, to 3x2 again, then to empty for the unreadable bytes; the repeated
    // picture keeps 3x2.
    EXPECT_EQ(changed.count(), 5);
    EXPECT_EQ(resized.count(), 4);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/ImageTab.h"

#include "app/editor/EditorDocument.h"
#include "app/workspace/QuorvelIcons.h"
#include "app/workspace/QuorvelTheme.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// The picture, scaled to fit the widget less the inset, kept in proportion.
class PictureView : public QWidget {
public:
    // Ignored in both directions means a large picture never asks the layout for its own size, so
    // it cannot grow the window.
    explicit PictureView(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored); }
    void setImage(const QImage& image) {
        image_ = image;
        update();
    }
    // Fits the image into the widget shrunk by inset on every side, keeping its proportions, and
    // centres it. For example, a 424×324 widget gives 400×300 of room; an 800×400 image scales to
    // 400×200 at (12, 62). The result is empty without an image or when the widget is no larger
    // than twice the inset.
    QRect target() const {
        if (image_.isNull()) return {};
        const QRect room = rect().adjusted(ImageTab::inset, ImageTab::inset, -ImageTab::inset, -ImageTab::inset);
        if (room.isEmpty()) return {};
        const QSize fitted = image_.size().scaled(room.size(), Qt::KeepAspectRatio);
        return QRect(room.left() + (room.width() - fitted.width()) / 2, room.top() + (room.height() - fitted.height()) / 2,
                     fitted.width(), fitted.height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Smooth filtering, because the picture is almost always drawn at a size other than its
        // own.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (const QRect area = target(); !area.isEmpty()) painter.drawImage(area, image_);
    }

private:
    QImage image_;
};

} // namespace

// The stacked layout holds two pages: shown_ (picture, divider, size caption) and unavailable_
// (icon and title).
ImageTab::ImageTab(QWidget* parent)
    : QWidget(parent), pages_(new QStackedLayout(this)), shown_(new QWidget(this)), picture_(new PictureView(shown_)),
      size_(new QLabel(shown_)), unavailable_(new QWidget(this)) {
    auto* column = new QVBoxLayout(shown_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(picture_, 1);
    column->addWidget(QuorvelTheme::divider(shown_));
    QFont caption = size_->font();
    caption.setPointSizeF(std::max(7.0, caption.pointSizeF() - 1));
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    // Tabular figures give every digit the same width in the size caption; this is only available
    // from Qt 6.7.
    caption.setFeature(QFont::Tag("tnum"), 1);
#endif
    size_->setFont(caption);
    size_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    size_->setContentsMargins(5, 5, 5, 5);
    column->addWidget(size_);

    auto* empty = new QVBoxLayout(unavailable_);
    empty->addStretch(1);
    auto* icon = new QLabel(unavailable_);
    icon->setAlignment(Qt::AlignCenter);
    // The icon's colour is taken from the palette once, at construction.
    icon->setPixmap(QuorvelIcons::symbol(QStringLiteral("photo"), QuorvelTheme::secondaryText(palette())).pixmap(48, 48));
    empty->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Image Unavailable"), unavailable_);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    empty->addWidget(title);
    empty->addStretch(1);

    pages_->addWidget(shown_);
    pages_->addWidget(unavailable_);
}

// For the same document this only refreshes. Otherwise it moves the three connections to the new
// document; a null document leaves none and shows the unavailable page.
void ImageTab::setDocument(EditorDocument* document) {
    if (document_ == document) return refresh();
    if (document_) disconnect(document_, nullptr, this, nullptr);
    document_ = document;
    if (document) {
        connect(document, &EditorDocument::imageChanged, this, &ImageTab::refresh);
        connect(document, &EditorDocument::imageSizeChanged, this, &ImageTab::refresh);
        connect(document, &EditorDocument::urlChanged, this, &ImageTab::refresh);
    }
    refresh();
}

void ImageTab::refresh() {
    // picture_ is always the PictureView made in the constructor.
    auto* view = static_cast<PictureView*>(picture_);
    // A null document and a null image both lead to the unavailable page, and the view's image is
    // cleared so no old picture stays in memory.
    const bool hasImage = document_ && !document_->image().isNull();
    pages_->setCurrentWidget(hasImage ? shown_ : unavailable_);
    view->setImage(hasImage ? document_->image() : QImage());
    if (!hasImage) return;
    // The accessible name is the file's name, or "Untitled" when the document has no URL.
    view->setAccessibleName(document_->url() ? QString::fromUtf8(document_->url()->filename().native())
                                             : QStringLiteral("Untitled"));
    const QSizeF size = document_->imageSize();
    // Both sides are rounded to whole pixels; for example 1920.4 by 1080.6 reads "1920 × 1081 px".
    size_->setText(QStringLiteral("%1 \u00D7 %2 px").arg(qRound64(size.width())).arg(qRound64(size.height())));
}

// These read the current state for tests.
QRect ImageTab::pictureRect() const { return static_cast<PictureView*>(picture_)->target(); }
QString ImageTab::sizeText() const { return size_->text(); }
bool ImageTab::showsUnavailable() const { return pages_->currentWidget() == unavailable_; }

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/QuorvelIcons.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <array>
#include <algorithm>

namespace quorvel::QuorvelIcons {

namespace {

// One entry of the lookup table: the name the views ask for, and up to four icon-theme names;
// slots not written out are null pointers, which end the list.
struct Symbol {
    const char* name;
    // Tried in order; the symbolic variants first, since they are drawn to be filled with one colour.
    std::array<const char*, 4> themeNames;
};

// Searched front to back by find(), with names matched exactly. An entry with an empty list of
// theme names always uses the bundled SVG.
constexpr Symbol symbols[] = {
    {"sidebar.left", {"sidebar-show-symbolic", "view-sidebar-symbolic", "sidebar-show", "view-sidebar"}},
    {"square.and.pencil", {"document-new-symbolic", "document-new"}},
    {"folder.badge.plus", {"folder-new-symbolic", "folder-new"}},
    {"doc", {"text-x-generic-symbolic", "text-x-generic"}},
    {"doc.text", {"text-x-generic-symbolic", "text-x-generic"}},
    {"photo", {"image-x-generic-symbolic", "image-x-generic"}},
    {"folder", {"folder-symbolic", "folder"}},
    {"xmark", {"window-close-symbolic", "window-close"}},
    {"checkmark", {"object-select-symbolic", "object-select"}},
    {"magnifyingglass", {"edit-find-symbolic", "edit-find"}},
    {"chevron.up", {"go-up-symbolic", "go-up"}},
    {"chevron.down", {"go-down-symbolic", "go-down"}},
    {"arrow.triangle.2.circlepath", {"view-refresh-symbolic", "view-refresh"}},
    {"gearshape", {"preferences-system-symbolic", "preferences-system"}},
    {"questionmark.circle", {"help-about-symbolic", "help-about"}},
    {"text.alignleft", {"format-justify-left-symbolic", "format-justify-left"}},
    {"point.3.connected.trianglepath.dotted", {"network-workgroup-symbolic", "network-workgroup"}},
    {"square.and.arrow.up", {"document-export-symbolic", "document-send-symbolic", "document-export", "document-send"}},
    {"square.and.arrow.down", {"document-import-symbolic", "document-import"}},
    {"cup.and.saucer", {}},
    {"arrow.up.right", {}},
    {"bubble.left.and.bubble.right", {"user-available-symbolic"}},
    {"ellipsis", {"view-more-horizontal-symbolic", "view-more-symbolic"}},
    {"headphones", {"audio-headphones-symbolic", "audio-headphones"}},
    {"arrow.up.right.square", {}},
    {"checkmark.circle.fill", {"emblem-ok-symbolic", "object-select-symbolic"}},
    {"circle", {}},
};

// Linear, case-sensitive search returning a pointer into the static table, valid for the program's
// life, or null for an unknown name.
const Symbol* find(const QString& name) {
    for (const Symbol& symbol : symbols)
        if (name == QLatin1String(symbol.name)) return &symbol;
    return nullptr;
}

// Renders the symbol's shape (the theme's, else ours) in any colour; only its alpha is used.
class TintedSymbolEngine final : public QIconEngine {
public:
    TintedSymbolEngine(const Symbol& symbol, const QColor& color) : symbol_(symbol), color_(color) {}

    // Draws a square pixmap centred in rect at the painter's device density, e.g. a 20×16 rect
    // gives a 16×16 square inset by (2, 0), and on a 2× device a 32×32 pixmap.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QSize logical = actualSize(rect.size(), mode, state);
        QPixmap drawn = pixmap(logical * scale, mode, state);
        drawn.setDevicePixelRatio(scale);
        const QPoint inset((rect.width() - logical.width()) / 2, (rect.height() - logical.height()) / 2);
        painter->drawPixmap(QRect(rect.topLeft() + inset, logical), drawn);
    }

    // Icons are always square, on the smaller side of the request, e.g. 24×16 gives 16×16.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    // `size` is in device pixels; QIcon asks for the screen's density that way and sets the
    // pixmap's ratio itself, so the symbol is drawn sharp at every scale.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const int side = actualSize(size, mode, state).width();
        // An empty request yields a null pixmap rather than a zero-sized image.
        if (side <= 0) return {};
        const QColor tint = tintFor(mode);
        // The theme can change while the program runs, so it is part of the key.
        const QString key = QStringLiteral("quorvel-symbol/%1/%2/%3/%4/%5")
                                .arg(QLatin1String(symbol_.name), QIcon::themeName())
                                .arg(side)
                                .arg(tint.rgba(), 8, 16)
                                .arg(int(mode));
        // The key holds symbol, theme, size, tint and mode, so each combination is drawn once and
        // then taken from the global pixmap cache until the cache evicts it.
        QPixmap drawn;
        if (QPixmapCache::find(key, &drawn)) return drawn;
        QImage image = shape(side);
        QPainter painter(&image);
        // SourceIn keeps the shape's alpha and replaces every colour with the tint, so even a
        // coloured theme icon comes out in one colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
        painter.end();
        drawn = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(key, drawn);
        return drawn;
    }

    QString key() const override { return QStringLiteral("QuorvelSymbol"); }
    QString iconName() override { return QLatin1String(symbol_.name); }
    // Never null, even if no shape could be drawn; a null icon comes only from symbol() with an
    // unknown name.
    bool isNull() override { return false; }
    QIconEngine* clone() const override { return new TintedSymbolEngine(*this); }

private:
    // An explicit colour is used as given, faded to 40 % of its alpha when disabled (opaque
    // becomes 0.4). Without one, the application palette is read at paint time, so light and dark
    // switches are followed and, through the key, cached apart.
    QColor tintFor(QIcon::Mode mode) const {
        if (color_.isValid()) {
            if (mode != QIcon::Disabled) return color_;
            QColor faded = color_;
            faded.setAlphaF(faded.alphaF() * 0.4f);
            return faded;
        }
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled: return palette.color(QPalette::Disabled, QPalette::Text);
        case QIcon::Selected: return palette.color(QPalette::Active, QPalette::HighlightedText);
        default: return palette.color(QPalette::Active, QPalette::Text);
        }
    }

    // A square of `side` device pixels with the symbol's shape in its alpha channel.
    QImage shape(int side) const {
        // Premultiplied ARGB cleared to transparent, so anything not drawn keeps alpha 0 and takes
        // no tint.
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const char* name : symbol_.themeNames) {
            // The first null entry ends the list, since unused array slots are null.
            if (!name) break;
            const QString themed = QLatin1String(name);
            if (!QIcon::hasThemeIcon(themed)) continue;
            // A theme may offer only smaller bitmaps; they are scaled up rather than left small.
            const QPixmap pixmap = QIcon::fromTheme(themed).pixmap(QSize(side, side), 1.0);
            if (pixmap.isNull()) continue; // e.g. an SVG theme without Qt's SVG icon plugin
            // Drawn to fill the whole square, which scales up a smaller bitmap; the first theme
            // name that yields a pixmap wins.
            painter.drawPixmap(image.rect(), pixmap);
            return image;
        }
        // Reached when no theme name gives a pixmap: the bundled SVG named after the symbol,
        // scaled to the square.
        QSvgRenderer renderer(QStringLiteral(":/quorvel/icons/%1.svg").arg(QLatin1String(symbol_.name)));
        renderer.render(&painter, QRectF(image.rect()));
        return image;
    }

    const Symbol& symbol_;
    QColor color_;
};

} // namespace

// Each icon gets its own engine; the colour is fixed here, while an invalid one defers to the
// palette at paint time.
QIcon symbol(const QString& name, const QColor& color) {
    const Symbol* found = find(name);
    if (!found) return {};
    return QIcon(new TintedSymbolEngine(*found, color));
}

QIcon application() { return QIcon(QStringLiteral(":/quorvel/app/com.zelvani.Quorvel.svg")); }

// Only the first theme name is reported; an entry with none has a null first pointer and gives an
// empty string as well.
QString themeName(const QString& name) {
    const Symbol* found = find(name);
    return found ? QLatin1String(found->themeNames.front()) : QString();
}

QStringList symbolNames() {
    QStringList names;
    for (const Symbol& symbol : symbols) names << QLatin1String(symbol.name);
    return names;
}

} // namespace quorvel::QuorvelIcons

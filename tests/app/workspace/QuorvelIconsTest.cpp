// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/QuorvelIcons.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QTemporaryDir>
#include <QPainter>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Tally of what an icon pixmap actually draws, so tests can check coverage and colour without
// comparing exact images.
struct Ink {
    int pixels = 0;        // pixels with any coverage
    int opaquePixels = 0;  // fully covered pixels
    QColor strongest;      // the colour of the most covered pixel, un-premultiplied
};

// Converts to non-premultiplied ARGB32 so pixelColor returns the straight colour even at partial
// coverage. Pixels are scanned row by row, top to bottom and left to right. If nothing is drawn,
// both counts stay 0 and strongest stays a default, invalid QColor.
Ink inkOf(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    Ink ink;
    int strongestAlpha = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            // Only pixels with some coverage count, so a blank pixmap gives pixels == 0.
            if (colour.alpha() == 0) continue;
            ++ink.pixels;
            if (colour.alpha() == 255) ++ink.opaquePixels;
            // The most covered pixel is used because anti-aliased edges lose colour precision when
            // un-premultiplied. The strict > keeps the first pixel found among equals, so one
            // fully opaque stroke pixel gives the exact requested colour.
            if (colour.alpha() > strongestAlpha) {
                strongestAlpha = colour.alpha();
                ink.strongest = colour;
            }
        }
    return ink;
}

// Each test picks its icon theme; the one before is restored afterwards.
class QuorvelIconsTest : public testing::Test {
protected:
    // Undoes the global icon theme, search paths and palette a test changed. The members below are
    // read when the fixture is built, which gtest does before each test body runs.
    void TearDown() override {
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(theme);
        QApplication::setPalette(palette);
    }
    // Captured at fixture construction, before the test body touches any of these globals.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    const QPalette palette = QApplication::palette();
};

TEST_F(QuorvelIconsTest, WithoutAnIconThemeEverySymbolIsOurDrawingInTheRequestedColourAtEverySize) {
    // A theme name that cannot exist forces the fallback to the bundled resource drawings.
    QIcon::setThemeName(QStringLiteral("quorvel-no-such-theme"));
    const QColor requested(0x65, 0x45, 0xA8);
    const struct {
        int side;
        qreal scale;
    } sizes[] = {{16, 1.0}, {32, 1.0}, {16, 2.0}};
    for (const QString& name : QuorvelIcons::symbolNames()) {
        SCOPED_TRACE(name.toStdString());
        // Every listed symbol must have its own SVG in the resources, not just a theme name.
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/quorvel/icons/%1.svg").arg(name)));
        const QIcon icon = QuorvelIcons::symbol(name, requested);
        ASSERT_FALSE(icon.isNull());
        for (const auto& size : sizes) {
            const QPixmap pixmap = icon.pixmap(QSize(size.side, size.side), size.scale);
            ASSERT_FALSE(pixmap.isNull());
            // Physical size is the logical side times the scale, for example 16 * 2.0 gives 32 x
            // 32.
            EXPECT_EQ(pixmap.size(), QSize(size.side, size.side) * size.scale);
            EXPECT_EQ(pixmap.devicePixelRatio(), size.scale);
            const Ink ink = inkOf(pixmap);
            // Line art: visibly drawn, but far from a filled square.
            EXPECT_GT(ink.pixels, pixmap.width() * pixmap.height() / 20) << size.side << "@" << size.scale;
            // For a 16 x 16 pixmap, 256 pixels, the ink must cover more than 12 and fewer than 192
            // pixels.
            EXPECT_LT(ink.pixels, pixmap.width() * pixmap.height() * 3 / 4) << size.side << "@" << size.scale;
            // rgb() drops alpha, so only the hue of the most covered pixel is compared.
            EXPECT_EQ(ink.strongest.rgb(), requested.rgb()) << size.side << "@" << size.scale;
        }
    }
}

TEST_F(QuorvelIconsTest, AThemesSymbolIsPreferredAndFilledWithTheSameColour) {
    // Builds a throwaway icon theme on disk holding a single scalable directory.
    QTemporaryDir themes;
    const QString theme = themes.filePath(QStringLiteral("quorvel-test-theme"));
    ASSERT_TRUE(QDir().mkpath(theme + QStringLiteral("/scalable/actions")));
    QFile index(theme + QStringLiteral("/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // One scalable directory spanning sizes 8 to 512, so both requested sizes below resolve to the
    // same SVG.
    index.write("[Icon Theme]\nName=Quorvel test\nDirectories=scalable/actions\n\n"
                "[scalable/actions]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    index.close();
    // A filled square in the theme's own grey: nothing like our magnifying glass.
    QFile square(theme + QStringLiteral("/scalable/actions/edit-find-symbolic.svg"));
    ASSERT_TRUE(square.open(QIODevice::WriteOnly));
    square.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="#2e3436"/></svg>)");
    square.close();

    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName(QStringLiteral("quorvel-test-theme"));
    // The theme lookup must find the file under the name QuorvelIcons maps magnifyingglass to.
    // Otherwise the rest of the test would measure the bundled drawing.
    ASSERT_TRUE(QIcon::hasThemeIcon(QuorvelIcons::themeName(QStringLiteral("magnifyingglass"))));

    const QColor requested(0xC6, 0xB2, 0xFA);
    for (const int side : {16, 32}) {
        const QPixmap pixmap = QuorvelIcons::symbol(QStringLiteral("magnifyingglass"), requested).pixmap(side, side);
        const Ink ink = inkOf(pixmap);
        // All pixels opaque means the theme's filled square was used. Matching the requested
        // colour, not the theme's grey, means it was recoloured.
        EXPECT_EQ(ink.opaquePixels, side * side) << side;
        EXPECT_EQ(ink.strongest.rgb(), requested.rgb()) << side;
    }
}

TEST_F(QuorvelIconsTest, WithoutAColourTheSymbolTakesThePalettesTextColourWhenDrawn) {
    QIcon::setThemeName(QStringLiteral("quorvel-no-such-theme"));
    // No colour is given, so the colour must be picked when a pixmap is requested, not when the
    // icon is made.
    const QIcon icon = QuorvelIcons::symbol(QStringLiteral("folder"));
    const struct {
        const char* name;
        QColor text, disabledText, highlightedText;
    } palettes[] = {
        {"light", QColor(0x1d, 0x1d, 0x1f), QColor(0xa0, 0xa0, 0xa0), QColor(0xff, 0xff, 0xff)},
        {"dark", QColor(0xf5, 0xf5, 0xf7), QColor(0x60, 0x60, 0x60), QColor(0x10, 0x10, 0x10)},
    };
    // The same icon object is reused across both palettes, proving the colour is not fixed at
    // creation.
    for (const auto& p : palettes) {
        SCOPED_TRACE(p.name);
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Active, QPalette::Text, p.text);
        palette.setColor(QPalette::Disabled, QPalette::Text, p.disabledText);
        palette.setColor(QPalette::Active, QPalette::HighlightedText, p.highlightedText);
        QApplication::setPalette(palette);
        // Normal takes active Text, Disabled takes disabled Text, and Selected takes active
        // HighlightedText.
        EXPECT_EQ(inkOf(icon.pixmap(16, QIcon::Normal)).strongest.rgb(), p.text.rgb());
        EXPECT_EQ(inkOf(icon.pixmap(16, QIcon::Disabled)).strongest.rgb(), p.disabledText.rgb());
        EXPECT_EQ(inkOf(icon.pixmap(16, QIcon::Selected)).strongest.rgb(), p.highlightedText.rgb());
    }
}

TEST_F(QuorvelIconsTest, PaintedOnAHighDensityDeviceTheSymbolIsDrawnAtItsPixelsAndCentred) {
    QIcon::setThemeName(QStringLiteral("quorvel-no-such-theme"));
    const QColor requested(0x28, 0xCD, 0x41);
    // A 40 x 32 point slot on a device of two pixels a point: a 32 point square in the middle.
    QImage device(80, 64, QImage::Format_ARGB32_Premultiplied);
    device.setDevicePixelRatio(2.0);
    device.fill(Qt::transparent);
    QPainter painter(&device);
    QuorvelIcons::symbol(QStringLiteral("xmark"), requested).paint(&painter, QRect(0, 0, 40, 32));
    painter.end();

    const QImage sharp = QuorvelIcons::symbol(QStringLiteral("xmark"), requested)
                             .pixmap(QSize(64, 64), 1.0)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The painted region at x 8 to 72 must match, pixel for pixel, a 64 x 64 pixmap rendered at
    // scale 1.
    EXPECT_EQ(device.copy(8, 0, 64, 64).convertToFormat(QImage::Format_ARGB32_Premultiplied), sharp)
        << "not drawn from a pixmap of the device's own pixels, or not centred";
    device.setDevicePixelRatio(1.0);
    // The 8 pixel strips at each side of the centred square must stay fully transparent.
    EXPECT_EQ(inkOf(QPixmap::fromImage(device.copy(0, 0, 8, 64))).pixels, 0);
    EXPECT_EQ(inkOf(QPixmap::fromImage(device.copy(72, 0, 8, 64))).pixels, 0);
}

TEST_F(QuorvelIconsTest, AnUnknownNameGivesANullIconAndNoThemeName) {
    // Lookup is exact: an empty name, a wrong case and a trailing space all fail.
    for (const char* name : {"no.such.symbol", "", "Folder", "doc.text "}) {
        EXPECT_TRUE(QuorvelIcons::symbol(QString::fromUtf8(name), Qt::red).isNull()) << name;
        EXPECT_TRUE(QuorvelIcons::themeName(QString::fromUtf8(name)).isEmpty()) << name;
    }
    // Symbols without a fitting theme icon are always drawn from our own shapes.
    for (const QString& name : QuorvelIcons::symbolNames()) {
        const QString themed = QuorvelIcons::themeName(name);
        // Every symbol either has no theme name or one ending in -symbolic.
        EXPECT_TRUE(themed.isEmpty() || themed.endsWith(QLatin1String("-symbolic"))) << name.toStdString();
    }
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/StatusBar.h"

#include "app/editor/EditorDocument.h"
#include "app/workspace/QuorvelTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionToolButton>

namespace quorvel {

namespace {

// Builds the bar under a text tab: a caret label on the left and three StatusMenu buttons for
// syntax, encoding and line endings on the right. StatusMenu is a QToolButton that opens its menu
// on press and paints itself as a rounded capsule showing its value. The bar follows one
// EditorDocument at a time: setDocument moves the signal connections to that document, and refresh
// copies its caret, effective language and format into the widgets. The menu actions are built
// once in the constructor, and each one writes its choice into whichever document is current when
// it fires.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Captions are one point smaller than the base font but never under 7 pt: 13 pt becomes 12 pt, and
// 7.5 pt becomes 7 pt.
QFont captionFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(std::max(7.0, base.pointSizeF() - 1));
    return font;
}

} // namespace

StatusMenu::StatusMenu(const QString& title, QWidget* parent) : QToolButton(parent) {
    setAccessibleName(title);
    setToolTip(title);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    // The button owns the menu, and InstantPopup opens it on press without a separate arrow area.
    setMenu(new QMenu(title, this));
}

void StatusMenu::setValue(const QString& value) {
    // An unchanged value is ignored, which avoids repeating the text and accessible-description
    // updates.
    if (value == text()) return;
    setText(value);
    setAccessibleDescription(value);
}

QSize StatusMenu::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    // The width is the text plus 8 px of padding on each side plus 1 px for each outline edge. The
    // height is the font height plus 3 px above and below plus 2 px. These numbers match the
    // rectangle inset in paintEvent.
    return {metrics.horizontalAdvance(text()) + 16 + 2, metrics.height() + 6 + 2};
}

void StatusMenu::paintEvent(QPaintEvent*) {
    // A capsule of the window colour with a faint outline, and the value inside it; no arrow.
    QPainter painter(this);
    // The half-pixel inset puts the 1 px outline on pixel centers, so it stays sharp.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor tint = palette().color(QPalette::WindowText);
    // The tint is visible only while the button is pressed or hovered; otherwise its alpha is 0
    // and only the surface shows.
    tint.setAlphaF(isDown() || underMouse() ? 0.08f : 0.0f);
    QuorvelTheme::paintSurface(painter, capsule, capsule.height() / 2, tint, palette());
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QuorvelTheme::accent(palette()), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The focus ring sits 1 px inside the capsule, and its radius shrinks by 1 so the two
        // curves stay concentric.
        painter.drawRoundedRect(capsule.adjusted(1, 1, -1, -1), capsule.height() / 2 - 1, capsule.height() / 2 - 1);
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect().adjusted(8, 3, -8, -3), Qt::AlignCenter | Qt::TextSingleLine, text());
}

StatusBar::StatusBar(QWidget* parent)
    : QWidget(parent), caret_(new QLabel(this)), syntax_(new StatusMenu(QStringLiteral("Syntax"), this)),
      encoding_(new StatusMenu(QStringLiteral("Encoding"), this)),
      lineEnding_(new StatusMenu(QStringLiteral("Line endings"), this)) {
    setObjectName(QStringLiteral("statusBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(12);
    // The caret label uses tabular figures where Qt supports font features, so the text keeps its
    // width as the digits change.
    QFont caption = captionFont(font());
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    caption.setFeature(QFont::Tag("tnum"), 1);
#endif
    caret_->setFont(caption);
    caret_->setTextFormat(Qt::PlainText);
    layout->addWidget(caret_);
    layout->addStretch(1);
    auto* menus = new QHBoxLayout;
    menus->setSpacing(7);
    for (StatusMenu* menu : {syntax_, encoding_, lineEnding_}) {
        // The menus get the smaller caption size but not the tabular-figures feature that only the
        // caret label needs.
        menu->setFont(captionFont(font()));
        menus->addWidget(menu);
    }
    layout->addLayout(menus);
    buildMenus();
}

void StatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QuorvelTheme::paintBar(painter, rect(), palette());
}

void StatusBar::buildMenus() {
    QMenu* syntax = syntax_->menu();
    // Clearing the override makes the document fall back to its detected language.
    connect(syntax->addAction(QStringLiteral("Automatic")), &QAction::triggered, this, [this] {
        // Without an override this recolours from scratch, which is what "Automatic" asks then.
        if (document_) document_->setLanguageOverride(std::nullopt);
    });
    syntax->addSeparator();
    for (SyntaxLanguage language : SyntaxLanguage::allCases)
        connect(syntax->addAction(qText(language.rawValue())), &QAction::triggered, this, [this, language] {
            if (document_) document_->setLanguageOverride(language);
        });
    for (TextEncoding encoding : allTextEncodings)
        connect(encoding_->menu()->addAction(qText(rawValue(encoding))), &QAction::triggered, this, [this, encoding] {
            // Choosing an encoding keeps the current line ending, and the line-ending menu below
            // keeps the current encoding.
            if (document_) document_->changeFormat({encoding, document_->format().lineEnding});
        });
    for (LineEnding ending : allLineEndings)
        connect(lineEnding_->menu()->addAction(qText(rawValue(ending))), &QAction::triggered, this, [this, ending] {
            if (document_) document_->changeFormat({document_->format().encoding, ending});
        });
}

void StatusBar::setDocument(EditorDocument* document) {
    // Setting the same document again keeps its connections as they are.
    if (document == document_) return;
    // Every connection from the old document to this bar is removed, so its signals stop
    // refreshing the bar.
    if (document_) disconnect(document_, nullptr, this, nullptr);
    document_ = document;
    if (document) {
        connect(document, &EditorDocument::caretChanged, this, &StatusBar::refresh);
        connect(document, &EditorDocument::formatChanged, this, &StatusBar::refresh);
        connect(document, &EditorDocument::languageOverrideChanged, this, &StatusBar::refresh);
        connect(document, &EditorDocument::urlChanged, this, &StatusBar::refresh);
    }
    // With a null document, refresh returns early and the widgets keep their last values.
    refresh();
}

void StatusBar::refresh() {
    if (!document_) return;
    caret_->setText(document_->caret());
    caret_->setAccessibleName(document_->caret());
    syntax_->setValue(qText(document_->effectiveLanguage().rawValue()));
    encoding_->setValue(qText(rawValue(document_->format().encoding)));
    lineEnding_->setValue(qText(rawValue(document_->format().lineEnding)));
}

} // namespace quorvel

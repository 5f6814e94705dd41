// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/TokenPalette.h"

#include "app/workspace/QuorvelTheme.h"

#include <QPalette>

namespace quorvel {

// Maps each token kind to its field; numbers and headings share the number colour.
QColor TokenPalette::color(SyntaxLanguage::TokenKind kind) const {
    switch (kind) {
    case SyntaxLanguage::TokenKind::comment: return comment;
    case SyntaxLanguage::TokenKind::quoted: return quoted;
    case SyntaxLanguage::TokenKind::keyword: return keyword;
    case SyntaxLanguage::TokenKind::number:
    case SyntaxLanguage::TokenKind::heading: return number;
    case SyntaxLanguage::TokenKind::property: return property;
    }
    // Reached only for a value outside the listed kinds, giving a default-constructed, invalid
    // QColor.
    return {};
}

// Built once, on first call, as a function-local static, so every caller gets the same object; the
// colours fill comment, quoted, keyword, number and property in that order, and the comment colour
// has alpha 153 of 255, about 60% opaque.
const TokenPalette& TokenPalette::light() {
    static const TokenPalette palette{QColor(60, 60, 67, 153), QColor(255, 59, 48), QColor(175, 82, 222),
                                      QColor(0, 122, 255), QColor(48, 176, 199)};
    return palette;
}

// Same field order as light(), with brighter shades to read on a dark window.
const TokenPalette& TokenPalette::dark() {
    static const TokenPalette palette{QColor(235, 235, 245, 153), QColor(255, 69, 58), QColor(191, 90, 242),
                                      QColor(10, 132, 255), QColor(64, 200, 224)};
    return palette;
}

const TokenPalette& TokenPalette::matching(const QPalette& palette) {
    return QuorvelTheme::isDark(palette) ? dark() : light();
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The colours of syntax tokens: the platform's label colours, one set for a light window and one
// for a dark one.

#include "core/SyntaxLanguage.h"

#include <QColor>

class QPalette;

namespace quorvel {

struct TokenPalette {
    QColor comment;
    QColor quoted;
    QColor keyword;
    QColor number; // headings too
    QColor property;

    QColor color(SyntaxLanguage::TokenKind kind) const;

    static const TokenPalette& light();
    static const TokenPalette& dark();
    // The set that reads on `palette`'s window colour.
    static const TokenPalette& matching(const QPalette& palette);
};

} // namespace quorvel

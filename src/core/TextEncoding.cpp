// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TextEncoding.h"

namespace quorvel {

// Each name here is what the FromRawValue lookups below compare against, byte for byte, so
// renaming a case changes what callers must pass.
std::string_view rawValue(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::utf8: return "UTF-8";
    case TextEncoding::utf8BOM: return "UTF-8 with BOM";
    case TextEncoding::utf16LE: return "UTF-16 LE";
    case TextEncoding::utf16BE: return "UTF-16 BE";
    }
    // A value outside the listed cases gets an empty name.
    return {};
}

std::string_view rawValue(LineEnding lineEnding) {
    switch (lineEnding) {
    case LineEnding::lf: return "LF";
    case LineEnding::crlf: return "CRLF";
    }
    return {};
}

// Walks allTextEncodings in order and returns the first case whose rawValue equals raw exactly; no
// match gives no value.
std::optional<TextEncoding> textEncodingFromRawValue(std::string_view raw) {
    for (TextEncoding encoding : allTextEncodings) {
        if (rawValue(encoding) == raw) return encoding;
    }
    return std::nullopt;
}

std::optional<LineEnding> lineEndingFromRawValue(std::string_view raw) {
    for (LineEnding lineEnding : allLineEndings) {
        if (rawValue(lineEnding) == raw) return lineEnding;
    }
    return std::nullopt;
}

std::string_view byteOrderMark(TextEncoding encoding) {
    switch (encoding) {
    // Plain UTF-8 has no mark; the other three return the standard byte-order mark of their
    // encoding.
    case TextEncoding::utf8: return {};
    case TextEncoding::utf8BOM: return "\xEF\xBB\xBF";
    case TextEncoding::utf16LE: return "\xFF\xFE";
    case TextEncoding::utf16BE: return "\xFE\xFF";
    }
    return {};
}

} // namespace quorvel

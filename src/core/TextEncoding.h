// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The character encodings and line breaks a text file may use, named the way agents pass them
// and menus show them.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel {

// The order is meaningful: byte-order-mark detection walks the cases in it, and menus list them so.
enum class TextEncoding : std::uint8_t { utf8, utf8BOM, utf16LE, utf16BE };
enum class LineEnding : std::uint8_t { lf, crlf };

inline constexpr std::array<TextEncoding, 4> allTextEncodings{TextEncoding::utf8, TextEncoding::utf8BOM,
                                                              TextEncoding::utf16LE, TextEncoding::utf16BE};
inline constexpr std::array<LineEnding, 2> allLineEndings{LineEnding::lf, LineEnding::crlf};

std::string_view rawValue(TextEncoding encoding);
std::string_view rawValue(LineEnding lineEnding);

// Exact and case-sensitive: "utf-8" is not "UTF-8".
std::optional<TextEncoding> textEncodingFromRawValue(std::string_view raw);
std::optional<LineEnding> lineEndingFromRawValue(std::string_view raw);

// The bytes written before the body and recognised at the start of a file; empty for utf8.
std::string_view byteOrderMark(TextEncoding encoding);

} // namespace quorvel

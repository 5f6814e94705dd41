// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TextFileError.h"
#include "core/TextFileFormat.h"

#include "ChunkedText.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

// Short names for the two error cases the decoder can report, used throughout the expected
// outcomes below.
constexpr auto unsupported = TextFileError::unsupportedEncoding;
constexpr auto mixed = TextFileError::mixedLineEndings;

constexpr TextFileFormat utf8Lf{TextEncoding::utf8, LineEnding::lf};

// The outcome of a decode, comparable as a whole: either an error case or text and format.
struct Outcome {
    std::optional<TextFileError::Case> error;
    std::u16string text;
    TextFileFormat format;

    // Member-wise equality: a failed outcome carries empty text and a default format, so outcomes
    // built by err() compare equal to what the catch blocks below return.
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    // On failure only the case is printed, as its number; on success the encoding and line-ending
    // names are printed, followed by each UTF-16 unit in hex.
    if (o.error) return os << "error " << int(*o.error);
    os << rawValue(o.format.encoding) << "/" << rawValue(o.format.lineEnding) << " [";
    for (char16_t u : o.text) os << std::hex << unsigned(u) << ' ';
    return os << "]";
}

// kept defaults to npos, so the whole text is kept unless a shorter length is asked for.
Outcome decoded(std::string_view bytes, std::size_t kept = std::u16string::npos) {
    try {
        auto [text, format] = TextFileFormat::decode(bytes, kept);
        return {std::nullopt, std::move(text), format};
    } catch (const TextFileError& e) {
        // Text and format are reset to their defaults here, which makes every failure of one case
        // equal to err(c) whatever was decoded before the throw.
        return {e.errorCase(), {}, {}};
    }
}

// The same through the stream decoder, the bytes handed over in pieces of `piece` bytes.
Outcome streamed(std::string_view bytes, std::size_t piece) {
    std::u16string text;
    try {
        // The callback is handed the decoded units in order and appends them. If finish() or a
        // feed() throws, the text gathered so far is dropped, and only the error case is compared.
        TextFileFormat::StreamDecoder decoder([&](std::u16string_view units) { text.append(units); });
        // substr clips the last piece: 10 bytes in pieces of 4 are fed as 4, 4 and 2 bytes.
        for (std::size_t at = 0; at < bytes.size(); at += piece) decoder.feed(bytes.substr(at, piece));
        const TextFileFormat format = decoder.finish();
        return {std::nullopt, std::move(text), format};
    } catch (const TextFileError& e) {
        return {e.errorCase(), {}, {}};
    }
}

// The same decoded straight into a snapshot, the body cut into at most `parts` parts.
Outcome decodedSnapshot(std::string_view bytes, unsigned parts) {
    try {
        auto [text, format] = TextFileFormat::decodeSnapshot(bytes, parts);
        return {std::nullopt, text.text(), format};
    } catch (const TextFileError& e) {
        return {e.errorCase(), {}, {}};
    }
}

// The same read as it is decoded, in pieces of `piece` bytes by `threads` threads; every third
// read hands over one byte only, as reads of a file may stop short.
Outcome decodedWhileRead(std::string_view bytes, unsigned threads, std::size_t piece) {
    std::size_t at = 0, reads = 0;
    const TextFileFormat::ByteSource source{
        [&](char* into, std::size_t room) {
            // The read is the smallest of the caller's room, the bytes left, and 1 on every third
            // call. With 10 bytes left and room 8, the first call gives 8 bytes, the second 2, and
            // the third would give 1 if anything were left.
            const std::size_t n = std::min({room, bytes.size() - at, ++reads % 3 == 0 ? std::size_t{1} : room});
            std::copy_n(bytes.data() + at, n, into);
            at += n;
            return n;
        },
        [&] { at = 0; },
        bytes.size(),
    };
    try {
        auto [text, format] = TextFileFormat::decodeSnapshot(source, threads, piece);
        return {std::nullopt, text.text(), format};
    } catch (const TextFileError& e) {
        return {e.errorCase(), {}, {}};
    }
}

// A snapshot encoded in pieces, put together again.
std::string encodedInPieces(const TextFileFormat& format, const TextSnapshot& text) {
    std::string bytes;
    // encode hands the output to the callback in pieces; appending them in order must give the
    // same bytes as encoding in one call.
    format.encode(text, [&](BytesView piece) { bytes.append(piece); });
    return bytes;
}

// Builds the expected result of a successful decode; by default it is UTF-8 with LF breaks.
Outcome ok(std::u16string text, TextEncoding encoding = TextEncoding::utf8, LineEnding ending = LineEnding::lf) {
    return {std::nullopt, std::move(text), {encoding, ending}};
}
Outcome err(TextFileError::Case c) { return {c, {}, {}}; }

// Each byte becomes two upper-case hex digits and a space, so "a\n" prints as "61 0A ". Comparing
// hex strings makes a failure show the exact bytes.
std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : bytes) {
        s += digits[c >> 4];
        s += digits[c & 15];
        s += ' ';
    }
    return s;
}

// A literal reading of the codec's rules, with ICU as the strict UTF-8 decoder, to hold the fast
// single-pass decoder against.
Outcome referenceDecode(std::string_view data) {
    TextEncoding encoding = TextEncoding::utf8;
    // Encodings with no mark are skipped. The first encoding, in the order of allTextEncodings,
    // whose mark starts the data wins; if no mark matches, the data is read as UTF-8.
    for (TextEncoding candidate : allTextEncodings) {
        auto mark = byteOrderMark(candidate);
        if (!mark.empty() && data.starts_with(mark)) {
            encoding = candidate;
            break;
        }
    }
    // Only one mark is removed, so a second mark stays in the text as a character.
    data.remove_prefix(byteOrderMark(encoding).size());

    std::u16string text;
    if (encoding == TextEncoding::utf8 || encoding == TextEncoding::utf8BOM) {
        // A UTF-8 byte never yields more than one UTF-16 unit, so the byte count is enough room;
        // the extra unit gives ICU room for its terminating zero.
        text.resize(data.size() + 1);
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(text.data(), int32_t(text.size()), &length, data.data(), int32_t(data.size()),
                             U_SENTINEL, nullptr, &status);
        if (U_FAILURE(status)) return err(unsupported);
        text.resize(size_t(length));
    } else {
        // An odd byte count cannot hold whole 16-bit units, so it is rejected before any unit is
        // read.
        if (data.size() % 2) return err(unsupported);
        for (size_t i = 0; i < data.size(); i += 2) {
            unsigned a = (unsigned char)data[i], b = (unsigned char)data[i + 1];
            // Little-endian takes the first byte as the low half: the bytes 0x61 0x00 become
            // 0x0061.
            text += char16_t(encoding == TextEncoding::utf16LE ? a | b << 8 : a << 8 | b);
        }
        for (size_t i = 0; i < text.size(); ++i) {
            bool high = text[i] >= 0xD800 && text[i] < 0xDC00, low = text[i] >= 0xDC00 && text[i] < 0xE000;
            // A low surrogate is accepted only as the second unit of a pair, and a high surrogate
            // only when a low one follows it. Both are rejected at the end of the text.
            if (low || (high && (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] >= 0xE000)))
                return err(unsupported);
            // Skips the low half of a valid pair, so it is not checked again as a lone low
            // surrogate.
            if (high) ++i;
        }
    }
    // Text that is empty after the mark is accepted with LF as its line ending.
    if (text.empty()) return ok(text, encoding);

    // Each UTF-16 unit takes at most three UTF-8 bytes, and a surrogate pair takes four bytes for
    // two units, so three bytes per unit always fits.
    std::string utf8(text.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(utf8.data(), int32_t(utf8.size()), &length, text.data(), int32_t(text.size()), &status);
    utf8.resize(size_t(length));
    bool afterCR = false, seenCRLF = false, seenBareLF = false;
    for (unsigned char c : utf8) {
        // Bytes below 0x20 other than tab, LF, form feed, CR and escape are rejected. This check
        // runs first on every byte, so a control right after a CR reports unsupported rather than
        // mixed.
        if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0C && c != 0x0D && c != 0x1B) return err(unsupported);
        if (afterCR) {
            // After a CR only an LF may follow, and a CR LF after any bare LF is mixed: "a\nb\r\n"
            // fails at its final LF.
            if (c != '\n' || seenBareLF) return err(mixed);
            seenCRLF = true;
        } else if (c == '\n') {
            // A bare LF after any CR LF is mixed, so a file must keep to a single style of line
            // break throughout.
            if (seenCRLF) return err(mixed);
            seenBareLF = true;
        }
        afterCR = c == '\r';
    }
    // A CR as the last byte has no LF after it and counts as a mixed ending.
    if (afterCR) return err(mixed);
    if (!seenCRLF) return ok(text, encoding);
    std::u16string result;
    for (char16_t u : text)
        if (u != u'\r') result += u;
    return ok(result, encoding, LineEnding::crlf);
}

// The encoder's rules written out step by step, with ICU for UTF-8.
std::optional<std::string> referenceEncode(std::u16string text, TextFileFormat format) {
    std::u16string normalized;
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR followed by an LF is dropped, leaving the LF to stand for both; a lone CR becomes
        // an LF. So "a\r\r\nb\r" gives "a\n\nb\n".
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
        char16_t u = text[i] == u'\r' ? u'\n' : text[i];
        // With CR LF as the ending, a CR goes back in front of every LF, so the output always has
        // one uniform style of break.
        if (u == u'\n' && format.lineEnding == LineEnding::crlf) normalized += u'\r';
        normalized += u;
    }
    // The output starts with the encoding's mark, which may be empty.
    std::string bytes(byteOrderMark(format.encoding));
    if (format.encoding == TextEncoding::utf8 || format.encoding == TextEncoding::utf8BOM) {
        std::string body(normalized.size() * 3 + 1, '\0');
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8WithSub(body.data(), int32_t(body.size()), &length, normalized.data(), int32_t(normalized.size()),
                           U_SENTINEL, nullptr, &status);
        // An unpaired surrogate makes ICU fail because of U_SENTINEL; nullopt stands for the
        // unsupported error the real encoder throws.
        if (U_FAILURE(status)) return std::nullopt;
        return bytes + body.substr(0, size_t(length));
    }
    for (size_t i = 0; i < normalized.size(); ++i) {
        unsigned u = normalized[i];
        bool high = u >= 0xD800 && u < 0xDC00, low = u >= 0xDC00 && u < 0xE000;
        // The same pairing rule as in decoding: a lone low surrogate, or a high one not followed
        // by a low one, cannot be encoded.
        if (low || (high && (i + 1 == normalized.size() || normalized[i + 1] < 0xDC00 || normalized[i + 1] >= 0xE000)))
            return std::nullopt;
        if (high) {
            unsigned next = normalized[++i];
            // A pair is written as two units, each unit in the byte order of the encoding.
            bytes += format.encoding == TextEncoding::utf16LE ? std::string{char(u), char(u >> 8), char(next), char(next >> 8)}
                                                              : std::string{char(u >> 8), char(u), char(next >> 8), char(next)};
        } else {
            bytes += format.encoding == TextEncoding::utf16LE ? std::string{char(u), char(u >> 8)}
                                                              : std::string{char(u >> 8), char(u)};
        }
    }
    return bytes;
}

} // namespace

TEST(TextFileFormat, RawValuesAreExact) {
    const std::vector<std::pair<TextEncoding, std::string_view>> encodings{
        {TextEncoding::utf8, "UTF-8"}, {TextEncoding::utf8BOM, "UTF-8 with BOM"},
        {TextEncoding::utf16LE, "UTF-16 LE"}, {TextEncoding::utf16BE, "UTF-16 BE"}};
    // Checks both the count and the order of allTextEncodings, since the expected table is
    // compared index by index.
    ASSERT_EQ(allTextEncodings.size(), encodings.size());
    for (size_t i = 0; i < encodings.size(); ++i) {
        EXPECT_EQ(allTextEncodings[i], encodings[i].first);
        EXPECT_EQ(rawValue(encodings[i].first), encodings[i].second);
        EXPECT_EQ(textEncodingFromRawValue(encodings[i].second), encodings[i].first);
    }
    EXPECT_EQ(allLineEndings, (std::array{LineEnding::lf, LineEnding::crlf}));
    EXPECT_EQ(rawValue(LineEnding::lf), "LF");
    EXPECT_EQ(rawValue(LineEnding::crlf), "CRLF");
    EXPECT_EQ(lineEndingFromRawValue("CRLF"), LineEnding::crlf);
    // Raw values match exactly and are case-sensitive: differing case, missing hyphens, trailing
    // spaces and enum-style spellings all give nullopt.
    for (std::string_view wrong : {"utf-8", "UTF8", "UTF-8 ", "", "UTF-16", "utf8BOM"})
        EXPECT_EQ(textEncodingFromRawValue(wrong), std::nullopt) << wrong;
    for (std::string_view wrong : {"lf", "CR", "crlf", "LF\n"})
        EXPECT_EQ(lineEndingFromRawValue(wrong), std::nullopt) << wrong;
    // A default-built format is UTF-8 with LF.
    EXPECT_EQ(TextFileFormat{}, utf8Lf);
}

TEST(TextFileFormat, DecodesMarksBreaksAndControls) {
    using E = TextEncoding;
    using L = LineEnding;
    // Each row gives a byte string and its whole expected outcome, so a decode must also report
    // the right encoding and line ending.
    const std::vector<std::pair<std::string_view, Outcome>> cases{
        {"", ok(u"")},
        {"\xEF\xBB\xBF", ok(u"", E::utf8BOM)},
        {"\xFF\xFE", ok(u"", E::utf16LE)},
        {"\xFE\xFF", ok(u"", E::utf16BE)},
        {"\xEF\xBB\xBF\xEF\xBB\xBF", ok(u"\uFEFF", E::utf8BOM)}, // only one mark is taken off
        {"\xEF\xBB", err(unsupported)},
        {std::string_view("\xFF\xFE\x00\x00", 4), err(unsupported)}, // a UTF-32 mark: U+0000 first
        {std::string_view("a\0b\0", 4), err(unsupported)},           // UTF-16 without a mark is UTF-8
        {"a\r\nb\r\n", ok(u"a\nb\n", E::utf8, L::crlf)},
        {"a\nb\n", ok(u"a\nb\n")},
        {"ab", ok(u"ab")},
        {"\t\f\x1B\x7F", ok(u"\t\f\x1B\x7F")},
        {std::string_view("\0", 1), err(unsupported)},
        {"\x01", err(unsupported)},
        {"a\x0B", err(unsupported)},
        {"\x1C", err(unsupported)},
        {"\x1F", err(unsupported)},
        {"a\rb", err(mixed)},
        {"\r", err(mixed)},
        {"a\r\r\n", err(mixed)},
        {"a\r\nb\r", err(mixed)},
        {"a\nb\r\n", err(mixed)},
        {"a\r\nb\n", err(mixed)},
        // The first failing byte decides; at one byte the control test comes first.
        {std::string_view("a\0b\nc\r\n", 7), err(unsupported)},
        {std::string_view("a\nb\r\n\0", 6), err(mixed)},
        {"a\r\x0B", err(unsupported)},
        {"a\r\x1B", err(mixed)},
        // Undecodable bytes anywhere win: decoding comes before the line-break scan.
        {"a\nb\r\nc\xFF", err(unsupported)},
        {"a\rb\xC3", err(unsupported)},
        {std::string_view("\xFF\xFE" "a\0\r\0\n\0b\0", 10), ok(u"a\nb", E::utf16LE, L::crlf)},
        {std::string_view("\xFE\xFF\0a\0\r\0\n\0b", 10), ok(u"a\nb", E::utf16BE, L::crlf)},
        {std::string_view("\xFE\xFF\0\n\0\r\0\n", 8), err(mixed)},
        {std::string_view("\xFF\xFE\x3D\xD8\x00\xDE", 6), ok(u"\U0001F600", E::utf16LE)},
        {std::string_view("\xFE\xFF\0\x0B", 4), err(unsupported)},
        {"\xFF\xFE" "a", err(unsupported)}, // odd byte count
        {std::string_view("\xFF\xFE" "a\0\n", 5), err(unsupported)},
        {std::string_view("\xFF\xFE\x00\xD8" "a\0", 6), err(unsupported)}, // high surrogate, no low
        {std::string_view("\xFF\xFE\x00\xDC", 4), err(unsupported)},       // low surrogate alone
        {std::string_view("\xFE\xFF\xD8\x3D", 4), err(unsupported)},       // high surrogate at the end
        {std::string_view("\xFF\xFE\r\0a\0\x00\xD8", 8), err(unsupported)},
    };
    // Tied to hex(bytes) so that a failing row shows its input.
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(decoded(bytes), expected) << hex(bytes);
}

TEST(TextFileFormat, DecodesUtf8Strictly) {
    // The smallest and largest code points of each UTF-8 length, plus the values just before and
    // after the surrogate range, must all decode.
    const std::vector<std::pair<std::string_view, std::u16string>> valid{
        {"\xC2\x80", u"\u0080"},         {"\xDF\xBF", u"\u07FF"},         {"\xE0\xA0\x80", u"\u0800"},
        {"\xED\x9F\xBF", u"\uD7FF"},     {"\xEE\x80\x80", u"\uE000"},     {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x90\x80\x80", u"\U00010000"}, {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const auto& [bytes, text] : valid) EXPECT_EQ(decoded(bytes), ok(text)) << hex(bytes);

    // Rejects stray continuation bytes, overlong forms, encoded surrogates, values beyond
    // U+10FFFF, and sequences cut short at the end or by a plain byte.
    for (std::string_view bytes : {
             "\xFF", "\x80", "a\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", // stray, overlong
             "\xED\xA0\x80", "\xED\xBF\xBF",                                                   // surrogates
             "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",   // overlong, too high
             "\xC3", "\xE2\x82", "\xE2\x82" "a", "\xF0\x9F\x98", "\xF0\x9F\x98" "a",              // truncated
         })
        EXPECT_EQ(decoded(bytes), err(unsupported)) << hex(bytes);
}

TEST(TextFileFormat, Encodes) {
    using E = TextEncoding;
    using L = LineEnding;
    struct Case {
        std::u16string text;
        TextFileFormat format;
        std::string_view bytes;
    };
    // Each case pins the exact bytes for one text and format, marks and line-ending rewriting
    // included.
    const std::vector<Case> cases{
        {u"a\nb", {E::utf16BE, L::crlf}, std::string_view("\xFE\xFF\0a\0\r\0\n\0b", 10)},
        {u"a\rb", utf8Lf, "a\nb"},
        {u"a\rb", {E::utf8, L::crlf}, "a\r\nb"},
        {u"a\r\nb\n", {E::utf8, L::crlf}, "a\r\nb\r\n"},
        {u"a\r\r\nb\r", utf8Lf, "a\n\nb\n"},
        {u"", {E::utf8BOM, L::crlf}, "\xEF\xBB\xBF"},
        {u"\u00E9\U0001F600", utf8Lf, "\xC3\xA9\xF0\x9F\x98\x80"},
        {u"\u00E9\U0001F600\n", {E::utf16LE, L::crlf}, std::string_view("\xFF\xFE\xE9\0\x3D\xD8\x00\xDE\r\0\n\0", 12)},
    };
    // Compared as hex so that a mismatch shows both byte strings.
    for (const auto& c : cases) EXPECT_EQ(hex(c.format.encode(c.text)), hex(c.bytes));

    // Three texts each hold one unpaired surrogate: a lone high one, a low one after a letter, and
    // a high one ending a longer text. Every encoding must refuse all three with the unsupported
    // case.
    for (const std::u16string& text : {std::u16string(1, 0xD800), u"a" + std::u16string(1, 0xDC00),
                                       std::u16string(20, u'x') + std::u16string(1, 0xD83D)}) {
        for (TextEncoding encoding : allTextEncodings) {
            try {
                TextFileFormat{encoding, LineEnding::lf}.encode(text);
                // Reached only when encode returned instead of throwing.
                ADD_FAILURE() << "encoded an unpaired surrogate as " << rawValue(encoding);
            } catch (const TextFileError& e) {
                EXPECT_EQ(e.errorCase(), unsupported);
            }
        }
    }
}

TEST(TextFileFormat, NormalizesLineEndings) {
    const std::vector<std::pair<std::u16string, std::u16string>> cases{
        {u"", u""}, {u"a\nb", u"a\nb"}, {u"a\r\nb", u"a\nb"}, {u"\r", u"\n"},
        {u"\r\r\n", u"\n\n"}, {u"\n\r", u"\n\n"}, {u"x\r\n\r\ry", u"x\n\n\ny"},
    };
    // CR LF becomes a single LF and any other CR becomes an LF; an LF followed by a CR gives two
    // LFs.
    for (const auto& [in, out] : cases) EXPECT_EQ(TextFileFormat::normalizeLineEndings(in), out);

    // Editor text normally holds no CR: it must come back as the same buffer, not a copy.
    std::u16string text(1000, u'a');
    const char16_t* buffer = text.data();
    // Equal data pointers show that the moved-in string's buffer came back unchanged.
    EXPECT_EQ(TextFileFormat::normalizeLineEndings(std::move(text)).data(), buffer);
}

// Files read in pieces: every border between two pieces falls everywhere in these files once, inside
// sequences, surrogate pairs and CR LF, beside a mark, next to invalid bytes and at the end.
TEST(TextFileFormat, FilesReadInPiecesDecodeAsInOnePass) {
    const auto repeated = [](std::string_view piece, int times) {
        std::string s;
        for (int i = 0; i < times; ++i) s += piece;
        return s;
    };
    // Each 10-byte group holds five units: a letter, a surrogate pair, then CR and LF. Six groups
    // follow the mark, so piece borders land inside every kind of unit.
    const std::string utf16le = std::string("\xFF\xFE", 2) + repeated(std::string_view("a\0\x3D\xD8\x00\xDE\r\0\n\0", 10), 6);
    const std::string utf16be = std::string("\xFE\xFF", 2) + repeated(std::string_view("\xD8\x3D\xDE\x00\0b\0\n", 8), 6);
    const std::string files[] = {
        repeated("ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n", 5),
        "\xEF\xBB\xBF" + repeated("x\xE2\x82\xAC\r\n", 8),
        repeated("abcd", 6) + "\xE2\x82",                       // ends inside a sequence
        repeated("abcd", 6) + "\xE2\x28\xA1" + repeated("abcd", 6), // an invalid sequence
        repeated("\x80", 40),                                       // no character starts anywhere
        repeated("\r", 40),
        repeated("a\r\n", 10) + "b\n" + repeated("a\r\n", 10),  // mixed breaks
        repeated("a\r\n", 10) + "b\n\x01" + repeated("a", 10),  // a control behind a mixed break
        repeated("a\r\n", 10) + "b\n" + repeated("a", 10) + "\xFF",
        utf16le,
        utf16be,
        utf16le + "z", // an odd byte at the end
        utf16be.substr(0, 14) + utf16be.substr(15),
        utf16le.substr(0, 22) + std::string("\x00\xDC", 2) + utf16le.substr(22), // an unpaired surrogate
        "", "\xEF\xBB\xBF", "\xFF\xFE", "\xEF\xBB",
    };
    for (const std::string& file : files) {
        const Outcome expected = decoded(file);
        // Every piece size from 4 to 30 bytes, on 1, 2 and 3 threads, must give exactly the
        // one-pass outcome, error case included.
        for (std::size_t piece = 4; piece <= 30; ++piece)
            for (unsigned threads : {1u, 2u, 3u})
                ASSERT_EQ(decodedWhileRead(file, threads, piece), expected)
                    << hex(file) << " in pieces of " << piece << " on " << threads;
    }
}

namespace {

// Random files built from pieces that make up real and broken text files, so that many of them
// are accepted and the rest fail in every way the codec knows.
class FileGenerator {
public:
    // A fixed seed makes the file sequence the same on every run, so a failure can be repeated.
    explicit FileGenerator(unsigned seed) : rng_(seed) {}

    std::string next() {
        // Six kinds in ten give UTF-8 files, two give little-endian UTF-16, and two give
        // big-endian UTF-16.
        const int kind = pick(10);
        std::string file;
        if (kind < 6) {
            if (pick(4) == 0) file += "\xEF\xBB\xBF";
            else if (pick(40) == 0) file += pick(2) ? "\xFF\xFE" : "\xFE\xFF";
            appendUtf8Pieces(file);
        } else {
            const bool littleEndian = kind < 8;
            // One UTF-16 file in thirty has no mark and is read as UTF-8; another one in thirty
            // gets a stray trailing byte, which makes its length odd.
            if (pick(30) != 0) file += littleEndian ? "\xFF\xFE" : "\xFE\xFF";
            appendUtf16Pieces(file, littleEndian);
            if (pick(30) == 0) file += 'z';
        }
        return file;
    }

private:
    // Returns a uniform value from 0 to n - 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    size_t pieceCount() {
        // Mostly short; some long enough to cross vector blocks and the output buffer many times.
        return pick(40) == 0 ? size_t(1500 + pick(3000)) : size_t(pick(40));
    }

    // 0: LF only, 1: CRLF only, 2: any break.
    std::string lineBreak(int style) {
        if (style == 0) return "\n";
        if (style == 1) return "\r\n";
        static const char* breaks[] = {"\n", "\r\n", "\r", "\r\r\n"};
        // Style 2 mixes LF, CR LF, a lone CR and CR CR LF, so such a file almost always fails as
        // mixed.
        return breaks[pick(4)];
    }

    void appendUtf8Pieces(std::string& file) {
        static const char* valid[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\x9F\xBF",
                                      "\xEF\xBB\xBF", "\xF4\x8F\xBF\xBF", "\t", "\x1B", "\f", "\x7F"};
        static const char* broken[] = {"\xED\xA0\x80", "\xC0\x80", "\xF4\x90\x80\x80", "\xE2\x82",
                                       "\xF0\x9F\x98", "\xE0\x9F\xBF"};
        // Nine files in ten keep to one style, LF or CR LF, so that most of them decode.
        const int style = pick(10) < 9 ? pick(2) : 2;
        const size_t count = pieceCount();
        for (size_t i = 0; i < count; ++i) {
            // Out of 1000: 450 letters, 150 runs of capitals, 100 breaks, 150 valid sequences, 140
            // spaces, 3 stray high bytes, 3 control bytes below 0x20 (some of them allowed), and 4
            // broken sequences.
            const int r = pick(1000);
            if (r < 450) file += char('a' + pick(26));
            else if (r < 600) file.append(size_t(1 + pick(40)), char('A' + pick(26)));
            else if (r < 700) file += lineBreak(style);
            else if (r < 850) file += valid[pick(10)];
            else if (r < 990) file += ' ';
            else if (r < 993) file += char(0x80 + pick(128));
            else if (r < 996) file += char(pick(32));
            else file += broken[pick(6)];
        }
    }

    void appendUtf16Pieces(std::string& file, bool littleEndian) {
        // Writes one 16-bit unit in the byte order of the file.
        const auto unit = [&](unsigned u) {
            file += littleEndian ? std::string{char(u), char(u >> 8)} : std::string{char(u >> 8), char(u)};
        };
        const int style = pick(10) < 9 ? pick(2) : 2;
        const size_t count = pieceCount();
        for (size_t i = 0; i < count; ++i) {
            const int r = pick(1000);
            if (r < 500) unit('a' + unsigned(pick(26)));
            else if (r < 600) {
                // Each character of the break is written as its own unit.
                for (const std::string b = lineBreak(style); char c : b) unit(unsigned(c));
            } else if (r < 750) unit(0x100 + unsigned(pick(0xD700)));
            else if (r < 850) unit(0xE000 + unsigned(pick(0x2000)));
            else if (r < 900) { unit(0xD800 + unsigned(pick(0x400))); unit(0xDC00 + unsigned(pick(0x400))); }
            else if (r < 993) unit(' ');
            else if (r < 996) unit(unsigned(pick(32)));
            else unit(0xD800 + unsigned(pick(0x800)));
        }
    }

    std::mt19937 rng_;
};

} // namespace

TEST(TextFileFormat, AcceptedFilesRoundTripAndMatchTheRules) {
    FileGenerator generator(20240611);
    int accepted = 0, unsupportedCount = 0, mixedCount = 0;
    // Each file must match the reference decoder and then give that same outcome through every
    // other path: a shortened result, the stream decoder, a snapshot in parts, and decoding while
    // reading.
    for (int n = 0; n < 20000; ++n) {
        const std::string file = generator.next();
        const Outcome outcome = decoded(file);
        ASSERT_EQ(outcome, referenceDecode(file)) << hex(file);
        // Keeping only the start of the text changes neither the verdict nor the format.
        const std::size_t kept = std::size_t(n % 7 == 0 ? 0 : n % 97);
        Outcome start = outcome;
        if (start.text.size() > kept) start.text.resize(kept);
        ASSERT_EQ(decoded(file, kept), start) << hex(file) << " keeping " << kept;
        // Handed over in pieces, however they split the bytes, the verdict and text are the same.
        const std::size_t piece = std::size_t(1 + n % 5 + (n % 11 == 0 ? 4093 : 0));
        ASSERT_EQ(streamed(file, piece), outcome) << hex(file) << " in pieces of " << piece;
        // Straight into chunks, in parts cut wherever the split lands, same again.
        const unsigned parts = 1 + unsigned(n % 3);
        ASSERT_EQ(decodedSnapshot(file, parts), outcome) << hex(file) << " in parts: " << parts;
        // Read as it is decoded, however the pieces fall, same again.
        const std::size_t readPiece = 4 + std::size_t(n % 13);
        ASSERT_EQ(decodedWhileRead(file, parts, readPiece), outcome) << hex(file) << " read in pieces of " << readPiece;
        if (outcome.error) {
            (*outcome.error == unsupported ? unsupportedCount : mixedCount) += 1;
            continue;
        }
        ++accepted;
        // Accepted text never holds a CR, since CR LF files decode to LF.
        ASSERT_EQ(outcome.text.find(u'\r'), std::u16string::npos);
        // Encoding with the detected format must give the file back byte for byte, mark included.
        ASSERT_EQ(hex(outcome.format.encode(outcome.text)), hex(file));
    }
    // Every path must really have been exercised.
    EXPECT_GT(accepted, 5000);
    // These lower bounds fail the test if the generator stops producing enough accepted,
    // unsupported or mixed files.
    EXPECT_GT(unsupportedCount, 1000);
    EXPECT_GT(mixedCount, 500);
}

TEST(TextFileFormat, EncodeMatchesTheRulesOnRandomText) {
    std::mt19937 rng(7);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    for (int n = 0; n < 3000; ++n) {
        std::u16string text;
        // One text in thirty has 3000 to 5999 units; the rest have 0 to 59.
        const int count = pick(30) == 0 ? 3000 + pick(3000) : pick(60);
        for (int i = 0; i < count; ++i) {
            const int r = pick(1000);
            // About one choice in 200 adds a surrogate from 0xD800 to 0xDFFF on its own, so some
            // texts must fail; a third of the breaks are lone CRs.
            if (r < 600) text += char16_t('a' + pick(26));
            else if (r < 700) text += pick(3) == 0 ? u'\r' : u'\n';
            else if (r < 800) text += char16_t(0x80 + pick(0x780));
            else if (r < 900) text += char16_t(0x800 + pick(0xD000));
            else if (r < 995) text += u"\U0001F600";
            else text += char16_t(0xD800 + pick(0x800));
        }
        for (TextEncoding encoding : allTextEncodings) {
            for (LineEnding ending : allLineEndings) {
                const TextFileFormat format{encoding, ending};
                std::optional<std::string> actual;
                try {
                    actual = format.encode(text);
                } catch (const TextFileError& e) {
                    // When encode throws, actual stays empty, so the check below expects the
                    // reference to fail as well.
                    ASSERT_EQ(e.errorCase(), unsupported);
                }
                const auto expected = referenceEncode(text, format);
                // Whether one encoder fails must match whether the other does, for every encoding
                // and line ending.
                ASSERT_EQ(actual.has_value(), expected.has_value()) << rawValue(encoding) << " " << n;
                if (actual) {
                    ASSERT_EQ(hex(*actual), hex(*expected)) << rawValue(encoding) << rawValue(ending);
                }
                // Chunk by chunk, with borders inside pairs and CR LF, the same bytes or failure.
                if (n % 3 != 0) continue;
                std::mt19937 cuts{static_cast<unsigned>(n)};
                // The text is cut up into a snapshot with a generator seeded by n, and 1 + n % 7
                // is passed as the count argument.
                const TextSnapshot snapshot = test::cutUp(text, cuts, 1 + n % 7);
                for (const auto& encode : {std::function([&] { return format.encode(snapshot); }),
                                           std::function([&] { return encodedInPieces(format, snapshot); })}) {
                    try {
                        const std::string bytes = encode();
                        ASSERT_TRUE(actual.has_value());
                        ASSERT_EQ(hex(bytes), hex(*actual));
                    } catch (const TextFileError& e) {
                        ASSERT_EQ(e.errorCase(), unsupported);
                        ASSERT_FALSE(actual.has_value());
                    }
                }
            }
        }
    }
}

// Large files go to the storage in parts decoded side by side. Wherever the cuts fall and whatever
// the file holds, the text, the format and the failure are those of one pass over the whole.
TEST(TextFileFormat, LargeFilesDecodeInPartsAsInOnePass) {
    std::string body;
    // The body is built from CR LF lines with multibyte characters until it holds at least
    // 1,200,000 bytes.
    for (int line = 0; body.size() < 1'200'000; ++line)
        body += "line " + std::to_string(line) + " caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC\r\n";
    const auto utf16 = [](std::string_view utf8, bool littleEndian) {
        // UTF-8 never gives more UTF-16 units than bytes, so utf8.size() units is enough room.
        std::u16string units(utf8.size(), u'\0');
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(units.data(), int32_t(units.size()), &length, utf8.data(), int32_t(utf8.size()), &status);
        std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
        for (char16_t u : units.substr(0, size_t(length)))
            bytes += littleEndian ? std::string{char(u), char(u >> 8)} : std::string{char(u >> 8), char(u)};
        return bytes;
    };
    // Gives the byte offset at a fraction of the body: at(0.5) is the middle.
    const auto at = [&](double fraction) { return size_t(double(body.size()) * fraction); };
    std::string bareLFLate = body, bareLFEarly = body, invalidLate = body, controlAfterMixed = body;
    // Inserted just after a CR LF near 90% of the body, the bare LF makes a mismatch that only
    // shows late in the file.
    bareLFLate.insert(body.rfind("\r\n", at(0.9)) + 2, "x\n");
    bareLFEarly.insert(0, "x\n");
    // The replace keeps the length unchanged, so the later insert at 20% still uses offsets
    // measured in body.
    invalidLate.replace(at(0.8), 1, "\xFF");
    // The extra LF after a CR LF at 20% is a mixed break before the invalid byte; the outcome must
    // equal the one-pass outcome, whichever error that is.
    invalidLate.insert(body.find("\r\n", at(0.2)) + 2, "\n");
    controlAfterMixed.insert(body.find("line", at(0.9)), "\x01");
    // The later offset is changed first, so the earlier insert still lands where body's offsets
    // point; a CR placed before a CR LF makes CR CR LF.
    controlAfterMixed.insert(body.find("\r\n", at(0.3)) + 1, "\r");
    const std::pair<std::string, std::string> files[] = {
        {"CRLF", body}, {"with BOM", "\xEF\xBB\xBF" + body}, {"UTF-16 LE", utf16(body, true)},
        {"UTF-16 BE", utf16(body, false)}, {"a bare LF late", bareLFLate}, {"a bare LF first", bareLFEarly},
        {"an invalid byte behind a mixed break", invalidLate}, {"a control behind a mixed break", controlAfterMixed},
    };
    for (const auto& [name, file] : files) {
        const Outcome expected = decoded(file);
        for (unsigned parts : {2u, 3u, 8u}) {
            EXPECT_EQ(decodedSnapshot(file, parts), expected) << name << " in " << parts;
            // Pieces of 65537 bytes, on as many threads as parts.
            EXPECT_EQ(decodedWhileRead(file, parts, 65537), expected) << name << " read on " << parts << " threads";
        }
        // The default decodeSnapshot call is used here; on failure an empty snapshot is
        // substituted and never checked.
        const auto [text, format] = [&] {
            try {
                return TextFileFormat::decodeSnapshot(file);
            } catch (const TextFileError&) {
                return TextFileFormat::DecodedSnapshot{};
            }
        }();
        if (!expected.error) {
            // A successful default decode must encode back to the file's exact bytes.
            EXPECT_EQ(hex(format.encode(text)), hex(file)) << name;
        }
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TextFileFormat.h"

#include "core/TextFileError.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {

namespace {

using Unit = char16_t;

// Output is gathered in a buffer that stays in cache and appended to the result in pieces: the
// result is then written once, instead of being zero-filled by resize() and written again.
constexpr std::size_t stageSize = 4096;
// A loop step starts below the fill mark and writes at most this many elements past it.
constexpr std::size_t stageSlack = 32;

[[noreturn]] void fail(TextFileError::Case c) { throw TextFileError(c); }

// Where decoded text goes: the whole of it, or only its first `limit` units while the rest of
// the input is still checked (a caller that shows one page of a large file never pays for
// storing the text it will not show).
struct TextSink {
    std::u16string& text;
    std::size_t limit;

    void reserve(std::size_t units) { text.reserve(std::min(units, limit)); }
    void append(const Unit* units, std::size_t count) {
        if (text.size() < limit) text.append(units, std::min(count, limit - text.size()));
    }
};

constexpr bool isForbiddenControl(unsigned u) {
    return u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0C && u != 0x0D && u != 0x1B;
}
constexpr bool isSurrogate(unsigned u) { return (u & 0xF800) == 0xD800; }
constexpr bool isHighSurrogate(unsigned u) { return (u & 0xFC00) == 0xD800; }
constexpr bool isLowSurrogate(unsigned u) { return (u & 0xFC00) == 0xDC00; }

#if defined(__SSE2__)
inline unsigned lowestBit(unsigned mask) { return static_cast<unsigned>(__builtin_ctz(mask)); }
#endif

enum class Break { keep, dropCR, mixed };

// The line-break rules of a file, applied to the code units below 0x20 only: every other unit
// passes both the control test and (being no CR or LF) the line-break test. A CR looks at the
// unit after it, so no after-CR flag is carried between units.
struct LineBreakScan {
    bool seenCRLF = false;
    bool seenBareLF = false;

    // `at(i)` is the code unit at i (a byte of a UTF-8 body); at(i) < 0x20.
    template <class At>
    Break control(const At& at, std::size_t i, std::size_t n) {
        switch (at(i)) {
        case 0x09:
        case 0x0C:
        case 0x1B: return Break::keep;
        case 0x0A:
            // The CR before it already checked this pair.
            if (i > 0 && at(i - 1) == 0x0D) return Break::keep;
            if (seenCRLF) return Break::mixed;
            seenBareLF = true;
            return Break::keep;
        case 0x0D: {
            if (i + 1 == n) return Break::mixed;
            const unsigned next = at(i + 1);
            if (next != 0x0A) {
                // The unit after the CR is the one that fails, and its control test comes first.
                if (isForbiddenControl(next)) fail(TextFileError::unsupportedEncoding);
                return Break::mixed;
            }
            if (seenBareLF) return Break::mixed;
            seenCRLF = true;
            return Break::dropCR;
        }
        default: fail(TextFileError::unsupportedEncoding);
        }
    }
};

// Length of the strict UTF-8 sequence at p[i] (a byte >= 0x80), or 0 when it is not one:
// overlongs, encoded surrogates, code points above U+10FFFF, truncated sequences and stray
// continuation bytes are all refused.
inline unsigned decodeSequence(const unsigned char* p, std::size_t i, std::size_t n, char32_t& codePoint) {
    const unsigned b0 = p[i];
    const std::size_t available = n - i;
    if (b0 < 0xC2) return 0;
    if (b0 < 0xE0) {
        if (available < 2 || (p[i + 1] & 0xC0) != 0x80) return 0;
        codePoint = ((b0 & 0x1F) << 6) | (p[i + 1] & 0x3F);
        return 2;
    }
    if (b0 < 0xF0) {
        if (available < 3) return 0;
        const unsigned b1 = p[i + 1];
        const unsigned low = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = b0 == 0xED ? 0x9F : 0xBF;
        if (b1 < low || b1 > high || (p[i + 2] & 0xC0) != 0x80) return 0;
        codePoint = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (p[i + 2] & 0x3F);
        return 3;
    }
    if (b0 < 0xF5) {
        if (available < 4) return 0;
        const unsigned b1 = p[i + 1];
        const unsigned low = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned high = b0 == 0xF4 ? 0x8F : 0xBF;
        if (b1 < low || b1 > high || (p[i + 2] & 0xC0) != 0x80 || (p[i + 3] & 0xC0) != 0x80) return 0;
        codePoint = ((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
        return 4;
    }
    return 0;
}

bool isValidUtf8(const unsigned char* p, std::size_t i, std::size_t n) {
    while (i < n) {
#if defined(__SSE2__)
        if (n - i >= 16 &&
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))) == 0) {
            i += 16;
            continue;
        }
#endif
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        const unsigned length = decodeSequence(p, i, n, codePoint);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Once a line-break failure is known, only undecodable bytes later on can still change the
// verdict, because decoding comes before the line-break scan.
[[noreturn]] void failMixedUtf8(const unsigned char* p, std::size_t i, std::size_t n) {
    if (!isValidUtf8(p, i + 1, n)) fail(TextFileError::unsupportedEncoding);
    fail(TextFileError::mixedLineEndings);
}

// One pass that decodes, validates and, for CRLF files, drops each CR of a CR LF pair. `scan`
// carries the line breaks seen in earlier pieces of the same file.
template <class Sink>
LineBreakScan decodeUtf8(const unsigned char* p, std::size_t n, Sink&& text, LineBreakScan scan = {}) {
    text.reserve(n);
    Unit stage[stageSize + stageSlack];
    Unit* out = stage;
    const auto at = [p](std::size_t i) -> unsigned { return p[i]; };
    std::size_t i = 0;
    while (i < n) {
        if (out >= stage + stageSize) {
            text.append(stage, static_cast<std::size_t>(out - stage));
            out = stage;
        }
#if defined(__SSE2__)
        if (n - i >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const unsigned nonAscii = static_cast<unsigned>(_mm_movemask_epi8(v));
            // Signed compare: non-ASCII bytes count as negative here and are masked out.
            const unsigned controls =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)))) & ~nonAscii;
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
            if ((nonAscii | controls) == 0) {
                out += 16;
                i += 16;
                continue;
            }
            const unsigned ascii = nonAscii != 0 ? lowestBit(nonAscii) : 16;
            unsigned pending = controls & ((1u << ascii) - 1);
            unsigned removed = 0;
            while (pending != 0) {
                const unsigned k = lowestBit(pending);
                pending &= pending - 1;
                switch (scan.control(at, i + k, n)) {
                case Break::keep: break;
                case Break::dropCR:
                    std::memmove(out + k - removed, out + k + 1 - removed, (15 - k) * sizeof(Unit));
                    ++removed;
                    break;
                case Break::mixed: failMixedUtf8(p, i + k, n);
                }
            }
            out += ascii - removed;
            i += ascii;
            if (ascii == 16 || out >= stage + stageSize) continue;
        }
#endif
        const unsigned c = p[i];
        if (c < 0x80) {
            if (c < 0x20) {
                const Break verdict = scan.control(at, i, n);
                if (verdict == Break::mixed) failMixedUtf8(p, i, n);
                if (verdict == Break::dropCR) {
                    ++i;
                    continue;
                }
            }
            *out++ = static_cast<Unit>(c);
            ++i;
            continue;
        }
        // Stay here for a run of non-ASCII characters; text in other scripts has few ASCII gaps.
        do {
            char32_t codePoint = 0;
            const unsigned length = decodeSequence(p, i, n, codePoint);
            if (length == 0) fail(TextFileError::unsupportedEncoding);
            if (codePoint < 0x10000) {
                *out++ = static_cast<Unit>(codePoint);
            } else {
                *out++ = static_cast<Unit>(0xD7C0 + (codePoint >> 10));
                *out++ = static_cast<Unit>(0xDC00 + (codePoint & 0x3FF));
            }
            i += length;
        } while (i < n && p[i] >= 0x80 && out < stage + stageSize);
    }
    text.append(stage, static_cast<std::size_t>(out - stage));
    return scan;
}

template <bool bigEndian>
unsigned unitAt(const unsigned char* p, std::size_t i) {
    return bigEndian ? (unsigned{p[2 * i]} << 8) | p[2 * i + 1] : p[2 * i] | (unsigned{p[2 * i + 1]} << 8);
}

template <bool bigEndian>
[[noreturn]] void failMixedUtf16(const unsigned char* p, std::size_t i, std::size_t n) {
    for (++i; i < n; ++i) {
        const unsigned u = unitAt<bigEndian>(p, i);
        if (!isSurrogate(u)) continue;
        if (!isHighSurrogate(u) || i + 1 == n || !isLowSurrogate(unitAt<bigEndian>(p, i + 1)))
            fail(TextFileError::unsupportedEncoding);
        ++i;
    }
    fail(TextFileError::mixedLineEndings);
}

// The scan over the text's UTF-8 bytes gives the same verdict over UTF-16 code units: ASCII
// units map to one byte each and every other unit only to bytes of 0x80 and above.
template <bool bigEndian, class Sink>
LineBreakScan decodeUtf16(const unsigned char* p, std::size_t byteCount, Sink&& text, LineBreakScan scan = {}) {
    if (byteCount % 2 != 0) fail(TextFileError::unsupportedEncoding);
    const std::size_t n = byteCount / 2;
    text.reserve(n);
    Unit stage[stageSize + stageSlack];
    Unit* out = stage;
    const auto at = [p](std::size_t i) { return unitAt<bigEndian>(p, i); };
    std::size_t i = 0;
    while (i < n) {
        if (out >= stage + stageSize) {
            text.append(stage, static_cast<std::size_t>(out - stage));
            out = stage;
        }
#if defined(__SSE2__)
        if (n - i >= 8) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
            if constexpr (bigEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
            const __m128i control = _mm_cmplt_epi16(_mm_xor_si128(v, bias), _mm_set1_epi16(static_cast<short>(0x8020)));
            const __m128i surrogate = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                                                      _mm_set1_epi16(static_cast<short>(0xD800)));
            const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, surrogate)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
            if (stop == 0) {
                out += 8;
                i += 8;
                continue;
            }
            const unsigned k = lowestBit(stop) / 2;
            out += k;
            i += k;
        }
#endif
        const unsigned u = at(i);
        if (u < 0x20) {
            const Break verdict = scan.control(at, i, n);
            if (verdict == Break::mixed) failMixedUtf16<bigEndian>(p, i, n);
            ++i;
            if (verdict == Break::keep) *out++ = static_cast<Unit>(u);
        } else if (isSurrogate(u)) {
            if (!isHighSurrogate(u) || i + 1 == n || !isLowSurrogate(at(i + 1)))
                fail(TextFileError::unsupportedEncoding);
            *out++ = static_cast<Unit>(u);
            *out++ = static_cast<Unit>(at(i + 1));
            i += 2;
        } else {
            *out++ = static_cast<Unit>(u);
            ++i;
        }
    }
    text.append(stage, static_cast<std::size_t>(out - stage));
    return scan;
}

// Encoding folds line-break normalisation and the file's break into the same pass: a CR before
// an LF is skipped (the LF writes the break), any other CR and every LF write the break.

void encodeUtf8(std::u16string_view text, bool crlf, Bytes& bytes) {
    const std::size_t n = text.size();
    bytes.reserve(bytes.size() + n + n / 8 + 16);
    char stage[stageSize + stageSlack];
    char* out = stage;
    const Unit* s = text.data();
    std::size_t i = 0;
    const auto lineBreak = [&] {
        if (crlf) *out++ = '\r';
        *out++ = '\n';
    };
    while (i < n) {
        if (out >= stage + stageSize) {
            bytes.append(stage, static_cast<std::size_t>(out - stage));
            out = stage;
        }
#if defined(__SSE2__)
        if (n - i >= 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
            const __m128i zero = _mm_setzero_si128();
            const __m128i notAsciiBits = _mm_set1_epi16(static_cast<short>(0xFF80));
            const unsigned ascii = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(a, notAsciiBits), zero),
                                _mm_cmpeq_epi16(_mm_and_si128(b, notAsciiBits), zero))));
            // Exact for ASCII units, which are all that is kept of it.
            const __m128i packed = _mm_packus_epi16(a, b);
            __m128i special = _mm_cmpeq_epi8(packed, _mm_set1_epi8('\r'));
            if (crlf) special = _mm_or_si128(special, _mm_cmpeq_epi8(packed, _mm_set1_epi8('\n')));
            const unsigned stop = (~ascii & 0xFFFF) | (static_cast<unsigned>(_mm_movemask_epi8(special)) & ascii);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
            if (stop == 0) {
                out += 16;
                i += 16;
                continue;
            }
            const unsigned k = lowestBit(stop);
            out += k;
            i += k;
        }
#endif
        const unsigned u = s[i];
        if (u < 0x80) {
            ++i;
            if (u == '\r') {
                if (i < n && s[i] == u'\n') continue;
                lineBreak();
            } else if (u == '\n') {
                lineBreak();
            } else {
                *out++ = static_cast<char>(u);
            }
        } else if (u < 0x800) {
            *out++ = static_cast<char>(0xC0 | (u >> 6));
            *out++ = static_cast<char>(0x80 | (u & 0x3F));
            ++i;
        } else if (!isSurrogate(u)) {
            *out++ = static_cast<char>(0xE0 | (u >> 12));
            *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (u & 0x3F));
            ++i;
        } else {
            if (!isHighSurrogate(u) || i + 1 == n || !isLowSurrogate(s[i + 1]))
                fail(TextFileError::unsupportedEncoding);
            const char32_t codePoint = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
            *out++ = static_cast<char>(0xF0 | (codePoint >> 18));
            *out++ = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
            i += 2;
        }
    }
    bytes.append(stage, static_cast<std::size_t>(out - stage));
}

template <bool bigEndian>
void encodeUtf16(std::u16string_view text, bool crlf, Bytes& bytes) {
    const std::size_t n = text.size();
    bytes.reserve(bytes.size() + 2 * n + n / 16 + 16);
    char stage[stageSize + stageSlack];
    char* out = stage;
    const Unit* s = text.data();
    std::size_t i = 0;
    const auto put = [&](unsigned u) {
        out[bigEndian ? 0 : 1] = static_cast<char>(u >> 8);
        out[bigEndian ? 1 : 0] = static_cast<char>(u & 0xFF);
        out += 2;
    };
    while (i < n) {
        if (out >= stage + stageSize) {
            bytes.append(stage, static_cast<std::size_t>(out - stage));
            out = stage;
        }
#if defined(__SSE2__)
        if (n - i >= 8) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            __m128i special = _mm_or_si128(
                _mm_cmpeq_epi16(v, _mm_set1_epi16('\r')),
                _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                                _mm_set1_epi16(static_cast<short>(0xD800))));
            if (crlf) special = _mm_or_si128(special, _mm_cmpeq_epi16(v, _mm_set1_epi16('\n')));
            const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(special));
            if constexpr (bigEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
            if (stop == 0) {
                out += 16;
                i += 8;
                continue;
            }
            const unsigned k = lowestBit(stop) / 2;
            out += 2 * k;
            i += k;
        }
#endif
        const unsigned u = s[i];
        if (u == '\r' || u == '\n') {
            ++i;
            if (u == '\r' && i < n && s[i] == u'\n') continue;
            if (crlf) put('\r');
            put('\n');
        } else if (isSurrogate(u)) {
            if (!isHighSurrogate(u) || i + 1 == n || !isLowSurrogate(s[i + 1]))
                fail(TextFileError::unsupportedEncoding);
            put(u);
            put(s[i + 1]);
            i += 2;
        } else {
            put(u);
            ++i;
        }
    }
    bytes.append(stage, static_cast<std::size_t>(out - stage));
}

// Hands decoded pieces on as they come, in the decoder's own stage-sized steps.
struct ForwardingSink {
    const std::function<void(std::u16string_view)>& sink;

    void reserve(std::size_t) {}
    void append(const Unit* units, std::size_t count) {
        if (count != 0) sink(std::u16string_view(units, count));
    }
};

// The encoding a file's byte-order mark names: the first case whose mark starts the data.
TextEncoding markedEncoding(BytesView data) {
    for (TextEncoding candidate : allTextEncodings) {
        const std::string_view mark = byteOrderMark(candidate);
        if (!mark.empty() && data.starts_with(mark)) return candidate;
    }
    return TextEncoding::utf8;
}

void encodeBody(TextEncoding encoding, bool crlf, std::u16string_view text, Bytes& bytes) {
    switch (encoding) {
    case TextEncoding::utf8:
    case TextEncoding::utf8BOM: encodeUtf8(text, crlf, bytes); break;
    case TextEncoding::utf16LE: encodeUtf16<false>(text, crlf, bytes); break;
    case TextEncoding::utf16BE: encodeUtf16<true>(text, crlf, bytes); break;
    }
}

// Gathers decoded text straight into the chunks of a snapshot.
struct ChunkSink {
    TextSnapshot::Builder& text;

    void reserve(std::size_t) {}
    void append(const Unit* units, std::size_t count) { text.append(std::u16string_view(units, count)); }
};

LineBreakScan decodeBody(TextEncoding encoding, const unsigned char* p, std::size_t n, TextSnapshot::Builder& text) {
    switch (encoding) {
    case TextEncoding::utf8:
    case TextEncoding::utf8BOM: return decodeUtf8(p, n, ChunkSink{text});
    case TextEncoding::utf16LE: return decodeUtf16<false>(p, n, ChunkSink{text});
    case TextEncoding::utf16BE: return decodeUtf16<true>(p, n, ChunkSink{text});
    }
    return {};
}

// Whether parts of a body cut at byte `at` (0 < at < n) decode to exactly the pieces of the
// whole: the cut falls between two characters (not inside a sequence or a surrogate pair) and not
// behind a CR, whose verdict depends on the unit after it. Bytes that are invalid on one side of
// a cut are invalid in the whole too.
bool isSafeCut(TextEncoding encoding, const unsigned char* p, std::size_t at) {
    switch (encoding) {
    case TextEncoding::utf8:
    case TextEncoding::utf8BOM: return (p[at] & 0xC0) != 0x80 && p[at - 1] != 0x0D;
    case TextEncoding::utf16LE: return at % 2 == 0 && !isLowSurrogate(unitAt<false>(p, at / 2)) && unitAt<false>(p, at / 2 - 1) != 0x0D;
    case TextEncoding::utf16BE: return at % 2 == 0 && !isLowSurrogate(unitAt<true>(p, at / 2)) && unitAt<true>(p, at / 2 - 1) != 0x0D;
    }
    return false;
}

// Encodes a snapshot chunk by chunk. A unit at the end of a chunk that the next one may complete
// (a lead surrogate, a CR before an LF) waits for it, so that every piece encodes as it would
// within the whole text. flush() follows every chunk.
template <class EncodePiece, class Flush>
void encodeChunks(const TextSnapshot& text, const EncodePiece& encodePiece, const Flush& flush) {
    char16_t held[2] = {0, 0};
    bool holding = false;
    for (std::u16string_view chunk : text.chunks()) {
        if (holding) {
            const char16_t next = chunk.front();
            if ((isHighSurrogate(held[0]) && isLowSurrogate(next)) || (held[0] == u'\r' && next == u'\n')) {
                held[1] = next;
                encodePiece(std::u16string_view(held, 2));
                chunk.remove_prefix(1);
            } else {
                encodePiece(std::u16string_view(held, 1));
            }
            holding = false;
        }
        if (!chunk.empty() && (isHighSurrogate(chunk.back()) || chunk.back() == u'\r')) {
            held[0] = chunk.back();
            holding = true;
            chunk.remove_suffix(1);
        }
        encodePiece(chunk);
        flush();
    }
    if (holding) encodePiece(std::u16string_view(held, 1));
    flush();
}

template <bool bigEndian>
bool isValidUtf16(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned u = unitAt<bigEndian>(p, i);
        if (!isSurrogate(u)) continue;
        if (!isHighSurrogate(u) || i + 1 == n || !isLowSurrogate(unitAt<bigEndian>(p, i + 1))) return false;
        ++i;
    }
    return true;
}

// One part of a file's body decoded on its own, and how that went.
struct DecodedPart {
    TextSnapshot::Builder text;
    LineBreakScan scan;
    std::exception_ptr failure;

    // Ends with the last chunk closed, so that the chunk memory the text was gathered in may go.
    void decode(TextEncoding encoding, const unsigned char* p, std::size_t n) {
        try {
            scan = decodeBody(encoding, p, n, text);
        } catch (...) {
            failure = std::current_exception();
        }
        text.endChunk();
    }
};

// The parts' texts as one, when each part decoded and their line breaks agree; otherwise none,
// and which failure the whole file reports is still to be found.
template <class Parts>
std::optional<TextFileFormat::DecodedSnapshot> joinParts(Parts& parts, TextEncoding encoding) {
    bool crlf = false, bareLF = false;
    for (const DecodedPart& part : parts) {
        if (part.failure) return std::nullopt;
        crlf = crlf || part.scan.seenCRLF;
        bareLF = bareLF || part.scan.seenBareLF;
    }
    if (crlf && bareLF) return std::nullopt;
    TextSnapshot::Builder text;
    for (DecodedPart& part : parts) text.append(std::move(part.text));
    return TextFileFormat::DecodedSnapshot{std::move(text).finish(), {encoding, crlf ? LineEnding::crlf : LineEnding::lf}};
}

// Runs work(0) to work(count - 1) at once, work(0) on the calling thread; where no thread can be
// started the work runs here instead.
template <class Work>
void runOnThreads(std::size_t count, const Work& work) {
    std::vector<std::jthread> threads;
    for (std::size_t i = 1; i < count; ++i) {
        try {
            threads.emplace_back(work, i);
        } catch (const std::system_error&) {
            work(i);
        }
    }
    work(0);
}

// How many parts a body of `bytes` is decoded in side by side: below a few MB a thread costs more
// than it saves.
unsigned partsFor(std::size_t bytes) {
    constexpr std::size_t bytesPerPart = std::size_t{1} << 21;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::clamp<std::size_t>(bytes / bytesPerPart, 1, cores));
}

// A text this large (in bytes of its file) goes into chunk memory, one per thread; a smaller one
// keeps chunks of its own, so that it holds no more memory than it needs.
constexpr std::size_t largeText = std::size_t{1} << 20;

// At most this much of a piece is left for the next one to decode.
constexpr std::size_t maximumCarry = 16;

// Where to end the decoding of a piece of `n` bytes of a body that more bytes follow: at a safe
// cut near its end, the rest going to the next piece. A piece whose last bytes hold no safe cut
// (only a broken file has none) ends at its end, which makes it fail and the whole file with it,
// unless it is so short that all of it can wait for the next piece.
std::size_t pieceEnd(TextEncoding encoding, const unsigned char* p, std::size_t n) {
    // A UTF-16 cut looks at the unit after it, which must be in the piece.
    for (std::size_t at = n >= 2 ? n - 2 : 0; at > 0 && n - at <= maximumCarry; --at)
        if (isSafeCut(encoding, p, at)) return at;
    return n <= maximumCarry ? 0 : n;
}

} // namespace

struct TextFileFormat::StreamDecoder::State {
    std::function<void(std::u16string_view)> sink;
    Bytes pending;
    std::optional<TextEncoding> encoding;
    LineBreakScan scan;
    // A line-break failure seen: only undecodable bytes later on can still change the verdict.
    bool mixed = false;
};

TextFileFormat::StreamDecoder::StreamDecoder(std::function<void(std::u16string_view)> sink)
    : state_(std::make_unique<State>()) {
    state_->sink = std::move(sink);
}

TextFileFormat::StreamDecoder::~StreamDecoder() = default;

void TextFileFormat::StreamDecoder::feed(BytesView bytes) {
    state_->pending.append(bytes);
    decodePending(false);
}

TextFileFormat TextFileFormat::StreamDecoder::finish() {
    decodePending(true);
    if (state_->mixed) fail(TextFileError::mixedLineEndings);
    return {*state_->encoding, state_->scan.seenCRLF ? LineEnding::crlf : LineEnding::lf};
}

void TextFileFormat::StreamDecoder::decodePending(bool last) {
    State& state = *state_;
    Bytes& pending = state.pending;
    if (!state.encoding) {
        // The longest byte-order mark decides once three bytes are in.
        if (pending.size() < 3 && !last) return;
        state.encoding = markedEncoding(pending);
        pending.erase(0, byteOrderMark(*state.encoding).size());
    }
    const auto* p = reinterpret_cast<const unsigned char*>(pending.data());
    const bool utf16 = *state.encoding == TextEncoding::utf16LE || *state.encoding == TextEncoding::utf16BE;
    const bool bigEndian = *state.encoding == TextEncoding::utf16BE;
    std::size_t cut = pending.size();
    if (!last) {
        // Hold back what the next piece may complete: a code point cut short, a surrogate
        // without its partner, and a CR whose LF may follow.
        if (utf16) {
            cut -= cut % 2;
            const auto unitBefore = [&](std::size_t end) {
                return bigEndian ? unitAt<true>(p, end / 2 - 1) : unitAt<false>(p, end / 2 - 1);
            };
            if (cut >= 2 && isHighSurrogate(unitBefore(cut))) cut -= 2;
            if (cut >= 2 && unitBefore(cut) == 0x0D) cut -= 2;
        } else {
            std::size_t lead = cut;
            while (lead > 0 && cut - lead < 4 && (p[lead - 1] & 0xC0) == 0x80) --lead;
            if (lead > 0 && p[lead - 1] >= 0xC0) {
                const unsigned b0 = p[lead - 1];
                const std::size_t length = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
                if (lead - 1 + length > cut) cut = lead - 1;
            }
            if (cut >= 1 && p[cut - 1] == 0x0D) cut -= 1;
        }
    }
    if (cut == 0 && !last) return;
    if (state.mixed) {
        const bool valid = !utf16 ? isValidUtf8(p, 0, cut)
                                  : (cut % 2 == 0 && (bigEndian ? isValidUtf16<true>(p, cut / 2) : isValidUtf16<false>(p, cut / 2)));
        if (!valid) fail(TextFileError::unsupportedEncoding);
    } else {
        try {
            ForwardingSink sink{state.sink};
            if (!utf16)
                state.scan = decodeUtf8(p, cut, sink, state.scan);
            else if (bigEndian)
                state.scan = decodeUtf16<true>(p, cut, sink, state.scan);
            else
                state.scan = decodeUtf16<false>(p, cut, sink, state.scan);
        } catch (const TextFileError& error) {
            if (error.errorCase() != TextFileError::mixedLineEndings) throw;
            state.mixed = true;
        }
    }
    pending.erase(0, cut);
}

TextFileFormat::Decoded TextFileFormat::decode(BytesView data) { return decode(data, std::u16string::npos); }

TextFileFormat::Decoded TextFileFormat::decode(BytesView data, std::size_t maximumUnits) {
    const TextEncoding encoding = markedEncoding(data);
    data.remove_prefix(byteOrderMark(encoding).size());

    Decoded result{{}, {encoding, LineEnding::lf}};
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    LineBreakScan scan;
    switch (encoding) {
    case TextEncoding::utf8:
    case TextEncoding::utf8BOM: scan = decodeUtf8(p, data.size(), TextSink{result.text, maximumUnits}); break;
    case TextEncoding::utf16LE: scan = decodeUtf16<false>(p, data.size(), TextSink{result.text, maximumUnits}); break;
    case TextEncoding::utf16BE: scan = decodeUtf16<true>(p, data.size(), TextSink{result.text, maximumUnits}); break;
    }
    if (scan.seenCRLF) result.format.lineEnding = LineEnding::crlf;
    return result;
}

TextFileFormat::DecodedSnapshot TextFileFormat::decodeSnapshot(BytesView data) {
    return decodeSnapshot(data, partsFor(data.size()));
}

TextFileFormat::DecodedSnapshot TextFileFormat::decodeSnapshot(const ByteSource& source) {
    return decodeSnapshot(source, partsFor(source.expectedBytes));
}

TextFileFormat::DecodedSnapshot TextFileFormat::decodeSnapshot(BytesView data, unsigned parts) {
    const TextEncoding encoding = markedEncoding(data);
    BytesView body = data.substr(byteOrderMark(encoding).size());
    const auto* p = reinterpret_cast<const unsigned char*>(body.data());
    const std::size_t n = body.size();

    std::vector<std::size_t> cuts{0};
    for (unsigned k = 1; k < parts; ++k) {
        std::size_t at = std::max(cuts.back() + 1, n / parts * k);
        while (at < n && !isSafeCut(encoding, p, at)) ++at;
        if (at >= n) break;
        cuts.push_back(at);
    }
    cuts.push_back(n);

    const std::size_t count = cuts.size() - 1;
    std::vector<DecodedPart> decoded(count);
    const auto decodePart = [&](std::size_t i) {
        const std::size_t size = cuts[i + 1] - cuts[i];
        std::optional<TextSnapshot::ChunkMemory> memory;
        if (size >= largeText) decoded[i].text = TextSnapshot::Builder(memory.emplace(size));
        decoded[i].decode(encoding, p + cuts[i], size);
    };
    runOnThreads(count, decodePart);

    if (auto joined = joinParts(decoded, encoding)) return std::move(*joined);
    if (count == 1) std::rethrow_exception(decoded[0].failure);
    // Which failure a file reports depends on where it comes first: one pass over the whole
    // body without keeping its text finds it.
    decode(data, 0);
    return decodeSnapshot(data, 1);
}

TextFileFormat::DecodedSnapshot TextFileFormat::decodeSnapshot(const ByteSource& source, unsigned threads,
                                                               std::size_t pieceBytes) {
    threads = std::max(1u, threads);
    // Enough for the byte-order mark to show in the first piece.
    pieceBytes = std::max<std::size_t>(pieceBytes, 4);
    struct Shared {
        std::mutex mutex;
        std::deque<DecodedPart> parts; // references stay valid as parts are added
        // The end of the last piece read that its decoder left to the next one.
        Bytes carry;
        TextEncoding encoding = TextEncoding::utf8;
        bool done = false;
        // What reading the bytes threw, or what ended a thread's work other than a decoding failure.
        std::exception_ptr failure;
    } shared;
    // The next piece read, or none once the file has ended or failed: taken under the lock.
    const auto next = [&](char* buffer, std::size_t& begin, std::size_t& cut) -> DecodedPart* {
        const std::lock_guard lock(shared.mutex);
        if (shared.done) return nullptr;
        try {
            std::size_t filled = shared.carry.size();
            std::memcpy(buffer, shared.carry.data(), filled);
            const std::size_t full = filled + pieceBytes;
            bool end = false;
            while (filled < full) {
                const std::size_t n = source.read(buffer + filled, full - filled);
                if (n == 0) {
                    end = true;
                    break;
                }
                filled += n;
            }
            begin = 0;
            if (shared.parts.empty()) {
                shared.encoding = markedEncoding(BytesView(buffer, filled));
                begin = byteOrderMark(shared.encoding).size();
            }
            const auto* p = reinterpret_cast<const unsigned char*>(buffer);
            cut = end ? filled : pieceEnd(shared.encoding, p + begin, filled - begin) + begin;
            shared.carry.assign(buffer + cut, filled - cut);
            shared.done = end;
            return &shared.parts.emplace_back();
        } catch (...) {
            shared.failure = std::current_exception();
            shared.done = true;
            return nullptr;
        }
    };
    const auto work = [&](std::size_t) {
        try {
            std::optional<TextSnapshot::ChunkMemory> memory;
            if (source.expectedBytes >= largeText) memory.emplace(source.expectedBytes / threads);
            const auto buffer = std::make_unique<char[]>(maximumCarry + pieceBytes);
            std::size_t begin = 0, cut = 0;
            while (DecodedPart* part = next(buffer.get(), begin, cut)) {
                if (memory) part->text = TextSnapshot::Builder(*memory);
                part->decode(shared.encoding, reinterpret_cast<const unsigned char*>(buffer.get()) + begin, cut - begin);
                if (part->failure) {
                    // The file fails: the rest of it need not be decoded now.
                    const std::lock_guard lock(shared.mutex);
                    shared.done = true;
                }
            }
        } catch (...) {
            const std::lock_guard lock(shared.mutex);
            if (!shared.failure) shared.failure = std::current_exception();
            shared.done = true;
        }
    };
    runOnThreads(threads, work);

    if (shared.failure) std::rethrow_exception(shared.failure);
    if (auto joined = joinParts(shared.parts, shared.encoding)) return std::move(*joined);
    // Which failure a file reports depends on where it comes first: one pass over all of it,
    // without keeping its text, finds it.
    source.rewind();
    StreamDecoder decoder([](std::u16string_view) {});
    const auto piece = std::make_unique<char[]>(pieceBytes);
    while (const std::size_t n = source.read(piece.get(), pieceBytes)) decoder.feed(BytesView(piece.get(), n));
    decoder.finish();
    // The file changed between the two readings; the first one failed.
    for (const DecodedPart& part : shared.parts)
        if (part.failure) std::rethrow_exception(part.failure);
    fail(TextFileError::mixedLineEndings);
}

Bytes TextFileFormat::encode(const TextSnapshot& text) const {
    Bytes bytes(byteOrderMark(encoding));
    const auto units = static_cast<std::size_t>(text.length());
    bytes.reserve(bytes.size() + (encoding == TextEncoding::utf8 || encoding == TextEncoding::utf8BOM ? units + units / 8 : 2 * units) + 16);
    const bool crlf = lineEnding == LineEnding::crlf;
    encodeChunks(text, [&](std::u16string_view piece) { encodeBody(encoding, crlf, piece, bytes); }, [] {});
    return bytes;
}

void TextFileFormat::encode(const TextSnapshot& text, const std::function<void(BytesView)>& sink) const {
    constexpr std::size_t pieceBytes = std::size_t{1} << 16;
    Bytes bytes(byteOrderMark(encoding));
    const bool crlf = lineEnding == LineEnding::crlf;
    encodeChunks(text, [&](std::u16string_view piece) { encodeBody(encoding, crlf, piece, bytes); }, [&] {
        if (bytes.size() < pieceBytes) return;
        sink(bytes);
        bytes.clear();
    });
    if (!bytes.empty()) sink(bytes);
}

Bytes TextFileFormat::encode(std::u16string_view text) const {
    Bytes bytes(byteOrderMark(encoding));
    encodeBody(encoding, lineEnding == LineEnding::crlf, text, bytes);
    return bytes;
}

std::u16string TextFileFormat::normalizeLineEndings(std::u16string text) {
    const std::size_t first = text.find(u'\r');
    if (first == std::u16string::npos) return text;
    const std::size_t n = text.size();
    std::size_t write = first;
    for (std::size_t read = first; read < n; ++read) {
        char16_t u = text[read];
        if (u == u'\r') {
            if (read + 1 < n && text[read + 1] == u'\n') continue;
            u = u'\n';
        }
        text[write++] = u;
    }
    text.resize(write);
    return text;
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a text file is stored (encoding and line break), and the strict codec between its bytes and
// editor text that accepts only what it can write back byte for byte.

#include "core/Bytes.h"
#include "core/TextEncoding.h"
#include "core/TextSnapshot.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel {

struct TextFileFormat {
    TextEncoding encoding = TextEncoding::utf8;
    LineEnding lineEnding = LineEnding::lf;

    struct Decoded;

    // Throws TextFileError: unsupportedEncoding for undecodable bytes or forbidden control
    // characters, mixedLineEndings for mixed breaks or a CR not followed by LF.
    static Decoded decode(BytesView data);
    // The same checks over all of `data`, keeping only the first `maximumUnits` UTF-16 units of
    // the text (0 only validates and detects the format).
    static Decoded decode(BytesView data, std::size_t maximumUnits);

    class StreamDecoder;

    struct DecodedSnapshot;

    // decode() straight into the chunks of a snapshot, with the same text, format and failures,
    // never holding the text in one piece. A large body is cut where the cut cannot change the
    // result and its parts are decoded on all cores at once.
    static DecodedSnapshot decodeSnapshot(BytesView data);
    // The same cut into at most `parts` parts (1: all on the calling thread).
    static DecodedSnapshot decodeSnapshot(BytesView data, unsigned parts);

    struct ByteSource;
    // The same for bytes that are read as they are decoded, on all cores for a large file.
    static DecodedSnapshot decodeSnapshot(const ByteSource& source);
    // The same on `threads` threads that take turns reading the next piece of `pieceBytes` into a
    // buffer of their own and decode the piece they read while another thread reads: the file's
    // bytes are never in memory at once, and a piece stays in cache from its reading (and
    // digesting, by `source`) to its decoding.
    static DecodedSnapshot decodeSnapshot(const ByteSource& source, unsigned threads,
                                          std::size_t pieceBytes = std::size_t{1} << 19);

    // Byte-order mark, then the body with this format's line break. Throws
    // TextFileError(unsupportedEncoding) when the text holds an unpaired surrogate.
    Bytes encode(std::u16string_view text) const;
    // The same bytes for a snapshot, encoded chunk by chunk; or handed to `sink` in pieces of
    // about 64 KB, so that a digest or a file write never needs all of them at once (after a
    // failure the pieces already handed over are no file's bytes).
    Bytes encode(const TextSnapshot& text) const;
    void encode(const TextSnapshot& text, const std::function<void(BytesView)>& sink) const;

    // CR LF and lone CR both become LF. Text without CR is handed back untouched.
    static std::u16string normalizeLineEndings(std::u16string text);

    friend bool operator==(const TextFileFormat&, const TextFileFormat&) = default;
};

struct TextFileFormat::Decoded {
    std::u16string text; // line breaks are always a lone U+000A, never a CR
    TextFileFormat format;
};

struct TextFileFormat::DecodedSnapshot {
    TextSnapshot text;
    TextFileFormat format;
};

struct TextFileFormat::ByteSource {
    // Fills at most `room` bytes at `into` and returns how many, 0 at the end. Called by one
    // thread at a time, in the order of the bytes, so it may digest what it hands over. Whatever
    // it throws ends the decoding and is thrown to the caller.
    std::function<std::size_t(char* into, std::size_t room)> read;
    // Makes `read` start again from the first byte. A file that fails is read a second time, in
    // one pass, to report the failure decode() would report.
    std::function<void()> rewind;
    // About how many bytes will come (0: unknown), so that the text's memory fits it.
    std::size_t expectedBytes = 0;
};

// decode() for a file that arrives in pieces: the same checks and the same verdict, with the
// text handed to `sink` as it is decoded (pieces end on whole code points) instead of kept.
class TextFileFormat::StreamDecoder {
public:
    explicit StreamDecoder(std::function<void(std::u16string_view)> sink);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // Throws TextFileError as soon as the bytes so far are undecodable.
    void feed(BytesView bytes);
    // The end of the file: its format, or the TextFileError decode() would throw.
    TextFileFormat finish();

private:
    void decodePending(bool last);

    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quorvel

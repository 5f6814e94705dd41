// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes the codec accepts must come back byte for byte, also through a snapshot; any text it
// encodes must read back as the same text. Both directions abort on a violation.

#include "core/TextFileError.h"
#include "core/TextFileFormat.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace quorvel;

namespace {

// Decoded straight into a snapshot, in parts decoded side by side: the same verdict and text.
void checkSnapshotDecode(BytesView bytes, const TextFileFormat::Decoded* decoded, const TextFileError* failure) {
    const unsigned parts = 1 + static_cast<unsigned>(bytes.size() % 3);
    try {
        const auto [text, format] = TextFileFormat::decodeSnapshot(bytes, parts);
        if (!decoded || text.text() != decoded->text || !(format == decoded->format)) std::abort();
        if (format.encode(text) != bytes) std::abort();
    } catch (const TextFileError& e) {
        if (!failure || !(e == *failure)) std::abort();
    }
}

void checkBytesRoundTrip(BytesView bytes) {
    TextFileFormat::Decoded decoded;
    try {
        decoded = TextFileFormat::decode(bytes);
    } catch (const TextFileError& e) {
        if (e.errorCase() != TextFileError::unsupportedEncoding && e.errorCase() != TextFileError::mixedLineEndings)
            std::abort();
        checkSnapshotDecode(bytes, nullptr, &e);
        return;
    }
    if (decoded.text.find(u'\r') != std::u16string::npos) std::abort();
    if (decoded.format.encode(decoded.text) != bytes) std::abort();
    checkSnapshotDecode(bytes, &decoded, nullptr);
}

void checkTextRoundTrip(const std::u16string& text) {
    const std::u16string normalized = TextFileFormat::normalizeLineEndings(text);
    if (normalized.find(u'\r') != std::u16string::npos) std::abort();
    for (TextEncoding encoding : allTextEncodings) {
        for (LineEnding lineEnding : allLineEndings) {
            const TextFileFormat format{encoding, lineEnding};
            Bytes bytes;
            try {
                bytes = format.encode(text);
            } catch (const TextFileError& e) {
                if (e.errorCase() != TextFileError::unsupportedEncoding) std::abort();
                continue;
            }
            TextFileFormat::Decoded decoded;
            try {
                decoded = TextFileFormat::decode(bytes);
            } catch (const TextFileError& e) {
                // Control characters in the text are refused on reading; encoded breaks never mix.
                if (e.errorCase() != TextFileError::unsupportedEncoding) std::abort();
                continue;
            }
            std::u16string expected = normalized;
            TextFileFormat expectedFormat = format;
            // Without a mark of its own, a leading U+FEFF is indistinguishable from one.
            if (encoding == TextEncoding::utf8 && !expected.empty() && expected[0] == u'\uFEFF') {
                expected.erase(0, 1);
                expectedFormat.encoding = TextEncoding::utf8BOM;
            }
            if (expected.find(u'\n') == std::u16string::npos) expectedFormat.lineEnding = LineEnding::lf;
            if (decoded.text != expected || !(decoded.format == expectedFormat)) std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkBytesRoundTrip(BytesView(reinterpret_cast<const char*>(data), size));
    std::u16string text(size / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
    checkTextRoundTrip(text);
    return 0;
}

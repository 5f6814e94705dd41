// SPDX-License-Identifier: GPL-3.0-or-later
// Times the text codec on one file.
//   CodecBench --generate PATH MEGABYTES   writes a deterministic mostly-ASCII UTF-8 file with LF lines
//   CodecBench PATH [RUNS]                 median in-process decode and encode times over RUNS (7),
//                                          and the cost of merely filling fresh memory of the
//                                          decoded size, the floor under any decoder into a new string
//   CodecBench --decode-once PATH          reads and decodes the file once into one string
//   CodecBench --decode-storage-once PATH  opens the file as the editor does, decoding it into the
//                                          text storage's chunks as it is read and digesting its
//                                          bytes: the end-to-end run timed next to iconv, which also
//                                          reads the file itself
//   CodecBench --storage-memory PATH       the memory the decoded storage takes, per byte of the file

#include "core/DecodedFile.h"
#include "core/TextFileError.h"
#include "core/TextFileFormat.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "CodecBench: cannot read %s\n", path);
        std::exit(1);
    }
    in.seekg(0, std::ios::end);
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

int generate(const char* path, long megabytes) {
    // Words of several scripts so that the multi-byte paths run too, weighted towards ASCII as in
    // source code and prose.
    static const char* const words[] = {
        "the", "return", "value", "const", "auto", "index", "buffer", "std::string", "if", "else", "for",
        "while", "function", "(x)", "{", "}", "=", "+", "0x7F", "// note", "42", "café", "naïve", "€",
        "Größe", "日本語", "테스트", "😀", "Привет",
    };
    constexpr std::size_t wordCount = sizeof(words) / sizeof(words[0]);
    const std::size_t target = static_cast<std::size_t>(megabytes) * 1000 * 1000;
    std::string text;
    text.reserve(target + 256);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    while (text.size() < target) {
        const std::size_t lineLength = 40 + next() % 61;
        const std::size_t start = text.size();
        while (text.size() - start < lineLength) {
            const std::uint64_t r = next();
            // One word in 40 comes from the non-ASCII end of the list.
            const std::size_t w = r % 40 == 0 ? 21 + (r >> 8) % (wordCount - 21) : (r >> 8) % 21;
            text += words[w];
            text += ' ';
        }
        text.back() = '\n';
    }
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return out ? 0 : 1;
}

long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4096;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <class F>
double timeMs(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--generate") return generate(argv[2], std::atol(argv[3]));
    if (argc == 3 && std::string(argv[1]) == "--decode-once") {
        const std::string bytes = readFile(argv[2]);
        return TextFileFormat::decode(bytes).text.empty() ? 1 : 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--decode-storage-once") return DecodedFile::read(argv[2]).text.empty() ? 1 : 0;
    if (argc == 3 && std::string(argv[1]) == "--storage-memory") {
        // What the decoded text holds in memory, as a multiple of the file's size.
        const std::string bytes = readFile(argv[2]);
        const long before = residentBytes();
        const auto decoded = TextFileFormat::decodeSnapshot(bytes);
        std::printf("storage_memory_ratio %.3f\n", static_cast<double>(residentBytes() - before) / static_cast<double>(bytes.size()));
        return decoded.text.empty() ? 1 : 0;
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: CodecBench PATH [RUNS] | --decode-once PATH | --decode-storage-once PATH | "
                             "--storage-memory PATH | --generate PATH MEGABYTES\n");
        return 2;
    }
    const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 7;
    const std::string bytes = readFile(argv[1]);
    const double megabytes = static_cast<double>(bytes.size()) / 1e6;

    try {
        std::vector<double> decodeMs, encodeMs, fillMs, storageDecodeMs, storageEncodeMs;
        for (int run = 0; run < runs; ++run) {
            {
                TextFileFormat::DecodedSnapshot stored;
                storageDecodeMs.push_back(timeMs([&] { stored = TextFileFormat::decodeSnapshot(bytes); }));
                Bytes encoded;
                storageEncodeMs.push_back(timeMs([&] { encoded = stored.format.encode(stored.text); }));
                if (encoded != bytes) {
                    std::fprintf(stderr, "CodecBench: the file did not round-trip through the storage\n");
                    return 1;
                }
            }
            TextFileFormat::Decoded decoded;
            decodeMs.push_back(timeMs([&] { decoded = TextFileFormat::decode(bytes); }));
            fillMs.push_back(timeMs([&] {
                // Written the way the decoder writes: small cached pieces appended to a reserved string.
                std::u16string fresh;
                fresh.reserve(decoded.text.size());
                for (std::size_t at = 0; at < decoded.text.size(); at += 4096)
                    fresh.append(decoded.text, at, 4096);
                if (fresh.size() != decoded.text.size()) std::abort();
            }));
            Bytes encoded;
            encodeMs.push_back(timeMs([&] { encoded = decoded.format.encode(decoded.text); }));
            if (encoded != bytes) {
                std::fprintf(stderr, "CodecBench: the file did not round-trip\n");
                return 1;
            }
        }
        const double decode = median(decodeMs), encode = median(encodeMs);
        std::printf("decode_ms %.1f\ndecode_mb_s %.0f\nencode_ms %.1f\nencode_mb_s %.0f\nfill_ms %.1f\n", decode,
                    megabytes / decode * 1000, encode, megabytes / encode * 1000, median(fillMs));
        const double storageDecode = median(storageDecodeMs), storageEncode = median(storageEncodeMs);
        std::printf("storage_decode_ms %.1f\nstorage_decode_mb_s %.0f\nstorage_encode_ms %.1f\nstorage_encode_mb_s %.0f\n",
                    storageDecode, megabytes / storageDecode * 1000, storageEncode, megabytes / storageEncode * 1000);
    } catch (const TextFileError& e) {
        std::fprintf(stderr, "CodecBench: %s\n", e.what());
        return 1;
    }
    return 0;
}

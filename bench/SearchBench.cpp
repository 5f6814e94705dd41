// SPDX-License-Identifier: GPL-3.0-or-later
// Times SearchQuery::count over a large text, for bench/search.sh to set against ripgrep.
//   SearchBench generate FILE MEGABYTES      writes deterministic source-like UTF-8 text
//   SearchBench count FILE PATTERN [regex] [ignore-case] [snapshot] [runs=N]
// "count" reads and decodes the file once, then prints the count and the median time of N runs,
// over the text in one string or, with "snapshot", in the text storage's chunks.

#include "core/SearchQuery.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each line is indented by 0, 4, 8 or 12 spaces and then holds 3 to 12 words from the list, so the
// words that differ only in case give different counts with and without ignore-case.
int generate(const char* path, long megabytes) {
    static const char* const words[] = {
        "int", "return", "if", "else", "for", "while", "static", "const", "struct", "void", "session",
        "resume", "Resume", "value", "count", "buffer", "index", "length", "error", "state", "device",
        "PM_RESUME", "STATE_RESUME", "DEV_SUSPEND", "MAX_LEN", "nullptr", "true", "false", "0", "1", "42",
        "(", ")", "{", "}", ";", "=", "==", "+", "->", "&&", "[i]", "\"text\"", "// caf\xC3\xA9", "// \xC3\xBC" "ber",
        "/* \xE6\x97\xA5\xE6\x9C\xAC */", "resumeSession", "onResume", "RESUMED", "Q_RESUME_X",
    };
    // Xorshift with shifts 13, 7 and 17 from a fixed nonzero seed, so each run writes the same
    // file; a zero state would stay zero.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::ofstream out(path, std::ios::binary);
    const std::uint64_t target = static_cast<std::uint64_t>(megabytes) * 1000 * 1000;
    std::string line;
    std::uint64_t written = 0;
    while (written < target) {
        line.assign((next() % 4) * 4, ' ');
        for (auto n = 3 + next() % 10; n > 0; --n) {
            line += words[next() % std::size(words)];
            line += ' ';
        }
        // At least three words were appended, so the trailing space always exists and becomes the
        // line end.
        line.back() = '\n';
        out << line;
        // The loop stops once the count reaches the target, so the file can run over it by up to
        // one line.
        written += line.size();
    }
    return out ? 0 : 1;
}

int count(int argc, char** argv) {
    quorvel::SearchQuery query;
    const std::string pattern = argv[3];
    // A UTF-8 pattern never yields more UTF-16 units than it has bytes, so its byte count plus one
    // for the terminator is room enough.
    std::vector<UChar> pat(pattern.size() + 1);
    std::int32_t patLength = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(pat.data(), static_cast<std::int32_t>(pat.size()), &patLength, pattern.data(),
                  static_cast<std::int32_t>(pattern.size()), &status);
    query.pattern.assign(pat.data(), static_cast<std::size_t>(patLength));
    query.matchCase = true;
    int runs = 5;
    bool inSnapshot = false;
    // Options may come in any order after the pattern, and unknown ones are ignored; "runs=" with
    // zero or a non-number becomes 1.
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "regex") == 0) query.isRegex = true;
        else if (std::strcmp(argv[i], "snapshot") == 0) inSnapshot = true;
        else if (std::strcmp(argv[i], "ignore-case") == 0) query.matchCase = false;
        else if (std::strncmp(argv[i], "runs=", 5) == 0) runs = std::max(1, std::atoi(argv[i] + 5));
    }

    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string utf8 = bytes.str();
    // Sized by bytes for the same reason as the pattern: "é" is 2 bytes and 1 unit, a 4-byte emoji
    // is 2 units, and ASCII is 1 for 1.
    std::u16string text(utf8.size(), u'\0');
    std::int32_t length = 0;
    status = U_ZERO_ERROR;
    u_strFromUTF8(text.data(), static_cast<std::int32_t>(text.size()), &length, utf8.data(),
                  static_cast<std::int32_t>(utf8.size()), &status);
    if (U_FAILURE(status)) {
        std::cerr << "decoding failed: " << u_errorName(status) << '\n';
        return 1;
    }
    // Trims the buffer to the units actually written.
    text.resize(static_cast<std::size_t>(length));

    // The snapshot is built before timing starts, so each run times only the count.
    const quorvel::TextSnapshot snapshot = inSnapshot ? quorvel::TextSnapshot(text) : quorvel::TextSnapshot();
    std::vector<double> seconds;
    std::int64_t found = 0;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        // Each run counts the whole text again; found keeps the last run's value.
        found = inSnapshot ? query.count(snapshot) : query.count(text);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    // Prints the count and the median seconds; with an even number of runs the upper of the two
    // middle values is taken, e.g. index 2 of 4.
    std::printf("%lld %.6f\n", static_cast<long long>(found), seconds[seconds.size() / 2]);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::strcmp(argv[1], "generate") == 0) return generate(argv[2], std::atol(argv[3]));
        if (argc >= 4 && std::strcmp(argv[1], "count") == 0) return count(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    // Every other argument shape ends here with exit status 2.
    std::cerr << "usage: SearchBench generate FILE MEGABYTES | count FILE PATTERN [regex] [ignore-case] [snapshot] [runs=N]\n";
    return 2;
}

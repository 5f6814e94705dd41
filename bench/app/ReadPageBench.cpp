// SPDX-License-Identifier: GPL-3.0-or-later
// The phases of "read_file" answering the first page of a large file, each timed alone with the
// functions the tool uses: reading the bytes, hashing them for the revision, and checking the
// whole text while keeping only the page.
//   ReadPageBench PATH [RUNS]   prints "read HASH CHECK" as median seconds over RUNS (7)

#include "core/Sha256.h"
#include "core/TextFileAccess.h"
#include "core/TextFileFormat.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

template <typename Work>
double medianSeconds(int runs, Work work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ReadPageBench PATH [RUNS]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    Bytes bytes;
    const double read = medianSeconds(runs, [&] { bytes = TextFileAccess::read(path); });
    std::string revision;
    const double hash = medianSeconds(runs, [&] { revision = Sha256::hex(bytes); });
    std::size_t kept = 0;
    // What the default page of 12,000 characters keeps.
    const double check = medianSeconds(runs, [&] { kept = TextFileFormat::decode(bytes, 12000 * 4 + 64).text.size(); });
    std::printf("%.6f %.6f %.6f %s %zu\n", read, hash, check, revision.c_str(), kept);
    return 0;
}

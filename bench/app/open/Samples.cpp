// SPDX-License-Identifier: GPL-3.0-or-later
#include "open/Samples.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

double Samples::percentile(double fraction) const {
    if (ms_.empty()) return 0;
    std::vector<double> sorted = ms_;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank counts from 1: fraction 0.5 of 50 samples gives rank 25, the 25th fastest; the
    // clamp turns fraction 0 into rank 1.
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

void Samples::print(const std::string& name) const {
    if (ms_.empty()) return;
    report(name + "_p50", percentile(0.5));
    report(name + "_p99", percentile(0.99));
    report(name + "_max", percentile(1));
}

void report(const std::string& key, double value) {
    // Flushed after every line, so each figure reaches a pipe at once rather than when the buffer
    // fills.
    std::printf("%s %.3f\n", key.c_str(), value);
    std::fflush(stdout);
}

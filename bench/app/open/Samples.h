// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Timings of one kind of action, printed as "key value" lines for bench/open.sh.

#include <string>
#include <vector>

class Samples {
public:
    void add(double ms) { ms_.push_back(ms); }
    bool empty() const { return ms_.empty(); }
    // Nearest rank: with 50 samples the p99 is the slowest one.
    double percentile(double fraction) const;
    // NAME_p50, NAME_p99 and NAME_max.
    void print(const std::string& name) const;

private:
    std::vector<double> ms_;
};

// One "key value" line on stdout.
void report(const std::string& key, double value);

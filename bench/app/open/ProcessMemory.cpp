// SPDX-License-Identifier: GPL-3.0-or-later
#include "open/ProcessMemory.h"

#include <fstream>
#include <string>

namespace {

// Scans /proc/self/status for the line that begins with `field` and parses the number after it,
// which the kernel gives in kB; returns -1 when no line matches.
long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    return -1;
}

} // namespace

long ProcessMemory::residentKiB() { return statusKiB("VmRSS:"); }

long ProcessMemory::peakKiB() { return statusKiB("VmHWM:"); }

long ProcessMemory::anonymousKiB() { return statusKiB("RssAnon:"); }

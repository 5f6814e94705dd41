// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// This process's memory as the kernel counts it, in KiB.

struct ProcessMemory {
    static long residentKiB(); // VmRSS: resident now
    static long peakKiB();     // VmHWM: the most ever resident
    static long anonymousKiB(); // RssAnon: resident and private to the process (no mapped files)
};

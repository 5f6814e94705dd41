// SPDX-License-Identifier: GPL-3.0-or-later
// A second process that adds to a recently-used list in a loop, for the test of concurrent writers:
//   quorvel_recent_writer FILE PREFIX COUNT
#include "app/platform/RecentlyUsed.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const int count = std::stoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        const quorvel::RecentlyUsed::Visit visit{std::string(argv[2]) + std::to_string(i), "text/plain", "Other",
                                                 "other %u", std::chrono::system_clock::now()};
        if (!quorvel::RecentlyUsed::add(argv[1], visit, std::chrono::seconds(20))) {
            std::fprintf(stderr, "adding %d failed\n", i);
            return 1;
        }
    }
    return 0;
}

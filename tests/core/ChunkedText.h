// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Snapshots of a text cut into chunks of random sizes, for tests that must hold chunk borders
// everywhere, between the halves of surrogate pairs and of CR LF too.

#include "core/TextSnapshot.h"

#include <random>
#include <string_view>

namespace quorvel::test {

// Chunks of 1 to `most` units.
inline TextSnapshot cutUp(std::u16string_view text, std::mt19937& random, std::size_t most) {
    TextSnapshot::Builder builder;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = 1 + random() % most;
        builder.append(text.substr(at, n));
        builder.endChunk();
        at += n;
    }
    return std::move(builder).finish();
}

} // namespace quorvel::test

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SnapshotUText.h"

#include "ChunkedText.h"

#include <gtest/gtest.h>
#include <unicode/utext.h>

#include <random>
#include <string>
#include <vector>

using namespace quorvel;
using quorvel::test::cutUp;

namespace {

struct Texts {
    UText plain = UTEXT_INITIALIZER;
    UText chunked = UTEXT_INITIALIZER;
    ~Texts() {
        utext_close(&plain);
        utext_close(&chunked);
    }
};

} // namespace

// Every way ICU walks a text gives over a snapshot what it gives over the same string in one piece.
// Lone trail surrogates are left out here: ICU's utext_char32At takes one that starts a chunk for
// the end of the text, with any provider of more than one chunk. The regular-expression engine
// never asks it, and the search tests keep them.
TEST(SnapshotUText, WalksLikeAContiguousString) {
    const std::u16string pieces[] = {u"a", u"\U0001F600", u"\n", u"\u00e9", std::u16string(1, u'\xD83D'), u"xy"};
    std::mt19937 random(17);
    for (int round = 0; round < 300; ++round) {
        std::u16string text;
        for (auto n = random() % 30; n > 0; --n) text += pieces[random() % std::size(pieces)];
        const TextSnapshot snapshot = cutUp(text, random, 1 + random() % 5);
        const auto length = static_cast<std::int64_t>(text.size());

        Texts t;
        UErrorCode status = U_ZERO_ERROR;
        utext_openUChars(&t.plain, text.data(), length, &status);
        openSnapshotUText(&t.chunked, snapshot, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        ASSERT_EQ(utext_nativeLength(&t.chunked), length);

        // Forwards and backwards by code point, with the index after every step.
        utext_setNativeIndex(&t.plain, 0);
        utext_setNativeIndex(&t.chunked, 0);
        for (;;) {
            const UChar32 c = utext_next32(&t.plain);
            ASSERT_EQ(utext_next32(&t.chunked), c) << "round " << round;
            ASSERT_EQ(utext_getNativeIndex(&t.chunked), utext_getNativeIndex(&t.plain));
            if (c == U_SENTINEL) break;
        }
        for (;;) {
            const UChar32 c = utext_previous32(&t.plain);
            ASSERT_EQ(utext_previous32(&t.chunked), c) << "round " << round;
            ASSERT_EQ(utext_getNativeIndex(&t.chunked), utext_getNativeIndex(&t.plain));
            if (c == U_SENTINEL) break;
        }
        // Random access, which moves an index inside a pair to the pair's start, and extraction
        // with limits that split pairs.
        for (std::int64_t i = -1; i <= length + 1; ++i) {
            ASSERT_EQ(utext_char32At(&t.chunked, i), utext_char32At(&t.plain, i)) << "round " << round << " at " << i;
            utext_setNativeIndex(&t.plain, i);
            utext_setNativeIndex(&t.chunked, i);
            ASSERT_EQ(utext_getNativeIndex(&t.chunked), utext_getNativeIndex(&t.plain));
            ASSERT_EQ(utext_current32(&t.chunked), utext_current32(&t.plain));
            ASSERT_EQ(utext_previous32From(&t.chunked, i), utext_previous32From(&t.plain, i));
            const std::int64_t limit = i + static_cast<std::int64_t>(random() % 6);
            for (std::int32_t capacity : {0, 3, 64}) {
                char16_t a[64] = {}, b[64] = {};
                UErrorCode sa = U_ZERO_ERROR, sb = U_ZERO_ERROR;
                const std::int32_t na = utext_extract(&t.plain, i, limit, a, capacity, &sa);
                const std::int32_t nb = utext_extract(&t.chunked, i, limit, b, capacity, &sb);
                ASSERT_EQ(nb, na) << "round " << round << " extract " << i << ".." << limit;
                ASSERT_EQ(sb, sa);
                ASSERT_EQ(std::u16string(b, static_cast<std::size_t>(std::min(nb, capacity))),
                          std::u16string(a, static_cast<std::size_t>(std::min(na, capacity))));
                ASSERT_EQ(utext_getNativeIndex(&t.chunked), utext_getNativeIndex(&t.plain));
            }
        }
        // A clone starts where its original stands and reads the same text.
        utext_setNativeIndex(&t.chunked, length / 2);
        utext_setNativeIndex(&t.plain, length / 2);
        UText* clone = utext_clone(nullptr, &t.chunked, false, true, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        ASSERT_EQ(utext_getNativeIndex(clone), utext_getNativeIndex(&t.plain));
        ASSERT_EQ(utext_next32(clone), utext_next32(&t.plain));
        utext_close(clone);
    }
}

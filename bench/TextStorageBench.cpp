// SPDX-License-Identifier: GPL-3.0-or-later
// Edits and lookups in the text storage against its peer, the text in one string with a LineIndex
// beside it (what a document kept before the storage), on a text of about 100 MB of source-like
// lines (STORAGE_BENCH_MB sets another size). Each benchmark comes in two: .../storage and .../string.
// bench/storage.sh runs it and sets the two side by side.

#include "core/LineIndex.h"
#include "core/TextStorage.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

using namespace quorvel;

namespace {

const std::u16string& sampleText() {
    static const std::u16string text = [] {
        const char* mb = std::getenv("STORAGE_BENCH_MB");
        const std::size_t target = static_cast<std::size_t>(mb ? std::atol(mb) : 100) * 1000 * 1000;
        static const char16_t* const words[] = {u"return", u"value", u"const", u"auto", u"index", u"(x)", u"{", u"}",
                                                u"=", u"42", u"caf\u00e9", u"\u65e5\u672c", u"// note", u"\U0001F600"};
        std::mt19937 random(1);
        std::u16string s;
        s.reserve(target + 200);
        while (s.size() < target) {
            const std::size_t start = s.size(), length = 40 + random() % 61;
            while (s.size() - start < length) {
                s += words[random() % std::size(words)];
                s += u' ';
            }
            s.back() = u'\n';
        }
        return s;
    }();
    return text;
}

// GCC 12 takes std::u16string::replace for an overlapping copy once inlined here (its bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
struct Peer {
    std::u16string text = sampleText();
    LineIndex lines{text};

    void replace(std::int64_t at, std::int64_t length, std::u16string_view with) {
        text.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(length), with);
        lines.update(text, {at, static_cast<std::int64_t>(with.size())}, static_cast<std::int64_t>(with.size()) - length);
    }
};

#pragma GCC diagnostic pop

Peer& peer() {
    static Peer p;
    return p;
}

TextStorage& storage() {
    static TextStorage s{TextSnapshot(sampleText())};
    return s;
}

std::int64_t length() { return static_cast<std::int64_t>(sampleText().size()); }

// Typing a character and taking it back, at the start, the middle and the end of the text.
void BM_TypeAndBackspace_storage(benchmark::State& state) {
    const std::int64_t at = length() * state.range(0) / 2;
    for (auto _ : state) {
        storage().replace({at, 0}, u"x");
        storage().replace({at, 1}, u"");
    }
}
void BM_TypeAndBackspace_string(benchmark::State& state) {
    const std::int64_t at = length() * state.range(0) / 2;
    for (auto _ : state) {
        peer().replace(at, 0, u"x");
        peer().replace(at, 1, u"");
    }
}

// A line break typed and taken back: every later line start moves.
void BM_ReturnAndBackspace_storage(benchmark::State& state) {
    const std::int64_t at = length() * state.range(0) / 2;
    for (auto _ : state) {
        storage().replace({at, 0}, u"\n");
        storage().replace({at, 1}, u"");
    }
}
void BM_ReturnAndBackspace_string(benchmark::State& state) {
    const std::int64_t at = length() * state.range(0) / 2;
    for (auto _ : state) {
        peer().replace(at, 0, u"\n");
        peer().replace(at, 1, u"");
    }
}

void BM_LineOfOffset_storage(benchmark::State& state) {
    std::mt19937_64 random(2);
    const TextSnapshot& text = storage().snapshot();
    for (auto _ : state) benchmark::DoNotOptimize(text.line(static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(length()))));
}
void BM_LineOfOffset_string(benchmark::State& state) {
    std::mt19937_64 random(2);
    for (auto _ : state) benchmark::DoNotOptimize(peer().lines.line(static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(length()))));
}

void BM_StartOfLine_storage(benchmark::State& state) {
    std::mt19937_64 random(3);
    const TextSnapshot& text = storage().snapshot();
    const auto lines = static_cast<std::uint64_t>(text.lineCount());
    for (auto _ : state) benchmark::DoNotOptimize(text.lineStart(static_cast<std::int64_t>(1 + random() % lines)));
}
void BM_StartOfLine_string(benchmark::State& state) {
    std::mt19937_64 random(3);
    const auto& starts = peer().lines.starts();
    for (auto _ : state) benchmark::DoNotOptimize(starts[random() % starts.size()]);
}

// A line's text, as the view lays out the lines on screen.
void BM_ReadLine_storage(benchmark::State& state) {
    std::mt19937_64 random(4);
    const TextSnapshot& text = storage().snapshot();
    const auto lines = static_cast<std::uint64_t>(text.lineCount() - 1);
    for (auto _ : state) {
        const auto line = static_cast<std::int64_t>(1 + random() % lines);
        const std::int64_t start = text.lineStart(line);
        benchmark::DoNotOptimize(text.text({start, text.lineStart(line + 1) - start}));
    }
}
void BM_ReadLine_string(benchmark::State& state) {
    std::mt19937_64 random(4);
    const auto& starts = peer().lines.starts();
    for (auto _ : state) {
        const std::size_t k = random() % (starts.size() - 1);
        benchmark::DoNotOptimize(peer().text.substr(static_cast<std::size_t>(starts[k]), static_cast<std::size_t>(starts[k + 1] - starts[k])));
    }
}

// What background work gets: a snapshot, or a copy of the string.
void BM_Snapshot_storage(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(TextSnapshot(storage().snapshot()));
}
void BM_Snapshot_string(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(std::u16string(peer().text));
}

// The dirty check after a typed character and its deletion: against the saved snapshot, or
// against the saved copy of the text.
void BM_DirtyCheck_storage(benchmark::State& state) {
    const TextSnapshot saved = storage().snapshot();
    storage().replace({length() / 2, 0}, u"x");
    storage().replace({length() / 2, 1}, u"");
    for (auto _ : state) benchmark::DoNotOptimize(sameText(storage().snapshot(), saved));
}
void BM_DirtyCheck_string(benchmark::State& state) {
    const std::u16string saved = peer().text;
    for (auto _ : state) benchmark::DoNotOptimize(peer().text == saved);
}

// Select all and type one character, then its undo.
void BM_ReplaceEverything_storage(benchmark::State& state) {
    const TextSnapshot whole = storage().snapshot();
    for (auto _ : state) {
        storage().replace({0, whole.length()}, u"x");
        storage().setText(whole);
    }
}
void BM_ReplaceEverything_string(benchmark::State& state) {
    for (auto _ : state) {
        std::u16string old = peer().text;
        peer().replace(0, length(), u"x");
        peer().text = std::move(old);
        peer().lines = LineIndex(peer().text);
    }
}

} // namespace

BENCHMARK(BM_TypeAndBackspace_storage)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_TypeAndBackspace_string)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_ReturnAndBackspace_storage)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_ReturnAndBackspace_string)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_LineOfOffset_storage);
BENCHMARK(BM_LineOfOffset_string);
BENCHMARK(BM_StartOfLine_storage);
BENCHMARK(BM_StartOfLine_string);
BENCHMARK(BM_ReadLine_storage);
BENCHMARK(BM_ReadLine_string);
BENCHMARK(BM_Snapshot_storage);
BENCHMARK(BM_Snapshot_string)->Iterations(5);
BENCHMARK(BM_DirtyCheck_storage);
BENCHMARK(BM_DirtyCheck_string)->Iterations(5);
BENCHMARK(BM_ReplaceEverything_storage);
BENCHMARK(BM_ReplaceEverything_string)->Iterations(3);

BENCHMARK_MAIN();

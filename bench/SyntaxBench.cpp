// SPDX-License-Identifier: GPL-3.0-or-later
// Tokenising speed on a large JavaScript file, for bench/syntax.sh to compare with a peer
// highlighter on the same file.
//   SyntaxBench --generate FILE [MEGABYTES]   writes deterministic, realistic JavaScript
//   SyntaxBench FILE [RUNS]                   prints the median tokenising time and lines/s

#include "core/SyntaxLanguage.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using quorvel::SyntaxLanguage;

namespace {

// A fixed linear congruential generator, so every run and every machine gets the same file.
struct Random {
    // Unsigned arithmetic wraps modulo 2^64, so the constant multiplier and increment step through
    // the same sequence from this seed.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Shifting out 33 bits keeps the top 31, so each value is below 2^31.
        return static_cast<std::uint32_t>(state >> 33);
    }
    // Returns a value in [0, n); n must be above zero.
    std::size_t below(std::size_t n) { return next() % n; }
    // The array's length N is deduced from its type, so each item can be picked.
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N]) { return items[below(N)]; }
};

const char* const nouns[] = {"user", "order", "item", "cache", "request", "response", "config", "value",
                             "index", "buffer", "token", "result", "entry", "node", "path", "handler"};
const char* const verbs[] = {"load", "save", "parse", "render", "update", "fetch", "build", "resolve",
                             "validate", "format", "merge", "filter", "compute", "dispatch"};
const char* const words[] = {"the", "value", "is", "cached", "until", "next", "refresh", "when", "empty",
                             "retry", "later", "keeps", "order", "stable", "for", "callers"};

std::string capitalized(const char* word) {
    std::string s(word);
    s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

// Gives a verb followed by a capitalized noun, e.g. "load" and "user" give "loadUser".
std::string name(Random& r) {
    std::string s(r.pick(verbs));
    s += capitalized(r.pick(nouns));
    return s;
}

// Joins n words with single spaces; n of zero gives an empty string.
std::string sentence(Random& r, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += r.pick(words);
    }
    return s;
}

// Four literal shapes: an integer below 1000, a decimal such as "7.42", "0x" followed by the
// decimal digits of a value below 65535, all of which are hex digits, and an exponent such as
// "3e5".
std::string number(Random& r) {
    switch (r.below(4)) {
    case 0: return std::to_string(r.below(1000));
    case 1: return std::to_string(r.below(100)) + "." + std::to_string(r.below(100));
    case 2: return "0x" + std::to_string(r.below(0xFFFF));
    default: return std::to_string(r.below(10)) + "e" + std::to_string(r.below(9));
    }
}

// Both nouns are drawn before the switch, so each statement uses up two picks even when its shape
// uses neither. Lines inside if, for and try blocks get two more spaces than the indent.
void statement(Random& r, std::string& out, const std::string& indent) {
    const std::string a = r.pick(nouns), b = r.pick(nouns);
    switch (r.below(10)) {
    case 0: out += indent + "const " + a + " = await " + name(r) + "(" + b + ", " + number(r) + ");\n"; break;
    case 1: out += indent + "let " + a + "Count = " + b + ".length * " + number(r) + ";\n"; break;
    case 2: out += indent + "if (" + a + " === null || " + b + " !== undefined) {\n" + indent + "  return " + a + ";\n" + indent + "}\n"; break;
    case 3: out += indent + "// " + sentence(r, 3 + r.below(8)) + "\n"; break;
    case 4: out += indent + "const message = `" + sentence(r, 3) + " ${" + a + ".id} " + sentence(r, 2) + "`;\n"; break;
    case 5: out += indent + "this." + a + " = { name: \"" + sentence(r, 2) + "\", size: " + number(r) + ", ok: true };\n"; break;
    case 6: out += indent + "for (const " + a + " of " + b + "s) {\n" + indent + "  total += " + a + ".price;\n" + indent + "}\n"; break;
    case 7: out += indent + "throw new Error('" + sentence(r, 4) + "');\n"; break;
    case 8: out += indent + "/* " + sentence(r, 5) + " */ " + a + "." + name(r) + "(" + b + ");\n"; break;
    default: out += indent + "try {\n" + indent + "  " + name(r) + "(" + a + ");\n" + indent + "} catch (error) {\n" + indent + "  console.log(\"failed\", error);\n" + indent + "}\n"; break;
    }
}

// Appends one class in three and otherwise a function until the size reaches the target, so the
// text runs over it by at most one block. A class has a doc comment and 2 to 5 async methods with
// 3 to 8 statements at four spaces; a function has 3 to 10 statements at two.
std::string generate(std::size_t bytes) {
    Random r;
    std::string out = "import { " + name(r) + " } from './" + r.pick(nouns) + ".js';\n\n";
    while (out.size() < bytes) {
        if (r.below(3) == 0) {
            const std::string cls = capitalized(r.pick(nouns)) + "Store";
            out += "/**\n * " + sentence(r, 8) + "\n * " + sentence(r, 6) + "\n */\nexport class " + cls + " extends Base {\n";
            for (std::size_t m = 0, n = 2 + r.below(4); m < n; ++m) {
                out += "  async " + name(r) + "(" + r.pick(nouns) + ", options = {}) {\n";
                for (std::size_t s = 0, k = 3 + r.below(6); s < k; ++s) statement(r, out, "    ");
                out += "  }\n\n";
            }
            out += "}\n\n";
        } else {
            out += "export function " + name(r) + "(" + r.pick(nouns) + ", " + r.pick(nouns) + ") {\n";
            for (std::size_t s = 0, k = 3 + r.below(8); s < k; ++s) statement(r, out, "  ");
            out += "}\n\n";
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--generate") {
        const std::size_t megabytes = argc >= 4 ? std::stoul(argv[3]) : 10;
        std::ofstream(argv[2], std::ios::binary) << generate(megabytes * 1000 * 1000);
        return 0;
    }
    if (argc < 2) {
        std::cerr << "usage: SyntaxBench --generate FILE [MEGABYTES] | SyntaxBench FILE [RUNS]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    // The extra parentheses keep the declaration from parsing as a function.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size())));
    const std::u16string text(unicode.getBuffer(), static_cast<std::size_t>(unicode.length()));
    // Only line feeds are counted, so a last line without one is not; lines_per_s divides by this
    // count.
    const auto lines = std::count(text.begin(), text.end(), u'\n');
    const int runs = argc >= 3 ? std::stoi(argv[2]) : 7;

    std::vector<double> seconds;
    std::size_t tokens = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // The language object is built inside the timed span, so its construction is part of each
        // run.
        const auto result = SyntaxLanguage(SyntaxLanguage::javascript).tokens(text, {});
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        tokens = result.tokens.size();
        // A pass that stops early ends the run with status 1, so no partial time is reported.
        if (!result.complete) {
            std::cerr << "SyntaxBench: the pass did not complete\n";
            return 1;
        }
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    // lines_per_s is lines over the median, e.g. 200000 lines in 0.25 s give 800000.
    std::printf("bytes %zu lines %ld tokens %zu runs %d median_s %.4f lines_per_s %.0f\n", bytes.size(),
                static_cast<long>(lines), tokens, runs, median, static_cast<double>(lines) / median);
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SearchQuery.h"

#include "core/SnapshotUText.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <bitset>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {

const char* SearchQueryError::what() const noexcept {
    switch (reason_) {
    case invalidPattern: return "Invalid regular expression";
    case invalidReplacement: return "Invalid replacement template";
    case timedOut: return "The regular expression took too long to match";
    case matchFailed: break;
    }
    return "The regular expression could not be matched";
}

namespace {

// Work the engine may spend trying one start position before the search is abandoned, in units of
// 10,000 backtracking states. Ordinary patterns stay far below it; exponential ones such as
// (a+)+$ reach it within a few tenths of a second instead of freezing the editor for hours.
constexpr std::int32_t kStepsPerPosition = 1000;

std::string errorDetail(UErrorCode status) { return u_errorName(status); }

bool isRegexMeta(char16_t c) {
    return std::u16string_view(u"\\*?+[](){}^$|./#-").find(c) != std::u16string_view::npos;
}

// --- The engine -------------------------------------------------------------------------------

// Aborts a find when one start position costs more than kStepsPerPosition, or when the whole
// search runs past its deadline. ICU counts steps for the whole find loop; the progress callback
// marks where each new start position began.
struct Budget {
    SearchQuery::Deadline deadline = SearchQuery::noDeadline;
    std::int32_t lastSteps = 0;
    std::int32_t positionStart = 0;
    std::uint32_t advances = 0;
    bool exceeded = false;

    bool pastDeadline() {
        if (deadline == SearchQuery::noDeadline || std::chrono::steady_clock::now() < deadline) return false;
        exceeded = true;
        return true;
    }

    static UBool U_CALLCONV onSteps(const void* context, std::int32_t steps) {
        auto* self = static_cast<Budget*>(const_cast<void*>(context));
        self->lastSteps = steps;
        if (steps - self->positionStart > kStepsPerPosition) {
            self->exceeded = true;
            return false;
        }
        return !self->pastDeadline();
    }
    static UBool U_CALLCONV onAdvance(const void* context, std::int64_t) {
        auto* self = static_cast<Budget*>(const_cast<void*>(context));
        self->positionStart = self->lastSteps;
        // A cheap pattern that fails fast at every position never reaches onSteps; the clock is
        // read now and then rather than at every position.
        if ((++self->advances & 0xFFF) == 0 && self->pastDeadline()) return false;
        return true;
    }
};

const char16_t kEmpty[1] = {0};

// One pass of a compiled expression over a text, matching exactly like RegexMatcher::find.
class EngineRun {
public:
    EngineRun(const icu::RegexPattern& pattern, std::u16string_view text, SearchQuery::Deadline deadline) {
        UErrorCode status = U_ZERO_ERROR;
        utext_openUChars(&text_, text.data() ? text.data() : kEmpty, static_cast<std::int64_t>(text.size()), &status);
        start(pattern, deadline, status);
    }
    EngineRun(const icu::RegexPattern& pattern, const TextSnapshot& text, SearchQuery::Deadline deadline) {
        UErrorCode status = U_ZERO_ERROR;
        openSnapshotUText(&text_, text, &status);
        start(pattern, deadline, status);
    }
    ~EngineRun() {
        matcher_.reset();
        utext_close(&text_);
    }
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    bool next() {
        budget_.positionStart = budget_.lastSteps;
        // Many quick matches call neither callback often enough.
        if ((++finds_ & 0xFF) == 0 && budget_.pastDeadline())
            throw SearchQueryError(SearchQueryError::timedOut, "U_REGEX_TIME_OUT");
        UErrorCode status = U_ZERO_ERROR;
        const bool found = matcher_->find(status);
        if (U_FAILURE(status)) {
            if (budget_.exceeded) throw SearchQueryError(SearchQueryError::timedOut, errorDetail(status));
            throw SearchQueryError(SearchQueryError::matchFailed, errorDetail(status));
        }
        return found;
    }

    TextRange range(std::int32_t group = 0) const {
        UErrorCode status = U_ZERO_ERROR;
        const std::int64_t start = matcher_->start64(group, status);
        const std::int64_t end = matcher_->end64(group, status);
        if (U_FAILURE(status) || start < 0) return TextRange{-1, 0};
        return TextRange{start, end - start};
    }

    SearchMatch match() const {
        SearchMatch m{range(), {}};
        const std::int32_t groups = matcher_->groupCount();
        m.groups.reserve(static_cast<std::size_t>(groups));
        for (std::int32_t g = 1; g <= groups; ++g) m.groups.push_back(range(g));
        return m;
    }

    icu::RegexMatcher& matcher() { return *matcher_; }

    // Finds only matches inside `within` from here on, the text outside still visible to the
    // pattern's anchors and look-arounds.
    void restrictTo(TextRange within) {
        UErrorCode status = U_ZERO_ERROR;
        matcher_->region(within.location, within.end(), status);
        matcher_->useTransparentBounds(true);
        matcher_->useAnchoringBounds(false);
        if (U_FAILURE(status)) throw SearchQueryError(SearchQueryError::matchFailed, errorDetail(status));
    }

private:
    void start(const icu::RegexPattern& pattern, SearchQuery::Deadline deadline, UErrorCode& status) {
        budget_.deadline = deadline;
        if (U_SUCCESS(status)) matcher_.reset(pattern.matcher(status));
        if (U_SUCCESS(status)) matcher_->reset(&text_);
        if (U_SUCCESS(status)) matcher_->setMatchCallback(&Budget::onSteps, &budget_, status);
        if (U_SUCCESS(status)) matcher_->setFindProgressCallback(&Budget::onAdvance, &budget_, status);
        if (U_FAILURE(status)) {
            utext_close(&text_);
            throw SearchQueryError(SearchQueryError::matchFailed, errorDetail(status));
        }
    }

    UText text_ = UTEXT_INITIALIZER;
    std::unique_ptr<icu::RegexMatcher> matcher_;
    Budget budget_;
    std::uint32_t finds_ = 0;
};

// --- Literal shortcuts ------------------------------------------------------------------------
//
// A literal pattern needs no engine when a plain unit search gives the engine's exact answer:
// always when case matters (for well-formed patterns), and for an ASCII pattern ignoring case as
// long as the text holds nothing outside ASCII whose case folding reaches into ASCII (the Kelvin
// sign, long s, sharp s, the fi ligature, dotted capital I ...). Everything else goes to ICU.

bool isWellFormed(std::u16string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (U16_IS_LEAD(s[i]) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1])) {
            ++i;
        } else if (U16_IS_SURROGATE(s[i])) {
            return false;
        }
    }
    return true;
}

bool isAscii(std::u16string_view s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; });
}

// Code points outside ASCII whose full case folding contains an ASCII character.
class AsciiFoldTraps {
public:
    AsciiFoldTraps() {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeSet folding(UNICODE_STRING_SIMPLE("[:Changes_When_Casefolded:]"), status);
        if (U_FAILURE(status)) {
            failed_ = true;
            return;
        }
        for (std::int32_t r = 0; r < folding.getRangeCount(); ++r) {
            for (UChar32 c = std::max<UChar32>(0x80, folding.getRangeStart(r)); c <= folding.getRangeEnd(r); ++c) {
                char16_t source[2];
                std::int32_t length = 0;
                U16_APPEND_UNSAFE(source, length, c);
                char16_t folded[8];
                UErrorCode foldStatus = U_ZERO_ERROR;
                const std::int32_t n = u_strFoldCase(folded, 8, source, length, U_FOLD_CASE_DEFAULT, &foldStatus);
                if (U_FAILURE(foldStatus)) {
                    failed_ = true;
                    continue;
                }
                if (std::any_of(folded, folded + std::min(n, 8), [](char16_t u) { return u < 0x80; })) {
                    if (c <= 0xFFFF) bmp_.set(static_cast<std::size_t>(c));
                    else astral_.push_back(c);
                }
            }
        }
    }

    // Whether the text may hold a trap (true when the table could not be built).
    bool anyIn(std::u16string_view text) const {
        if (failed_) return true;
        const char16_t* p = text.data();
        const std::size_t n = text.size();
        std::size_t i = 0;
        while (i < n) {
#if defined(__SSE2__)
            const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
            while (i + 8 <= n) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128())) != 0xFFFF) break;
                i += 8;
            }
            if (i >= n) break;
#endif
            const char16_t u = p[i];
            if (u < 0x80) {
                ++i;
                continue;
            }
            if (U16_IS_LEAD(u) && i + 1 < n && U16_IS_TRAIL(p[i + 1])) {
                if (std::find(astral_.begin(), astral_.end(), U16_GET_SUPPLEMENTARY(u, p[i + 1])) != astral_.end()) return true;
                i += 2;
                continue;
            }
            if (bmp_.test(u)) return true;
            ++i;
        }
        return false;
    }

    // The same over a snapshot, whose chunks may part a surrogate pair.
    bool anyIn(const TextSnapshot& text) const {
        char16_t lead = 0;
        for (std::u16string_view chunk : text.chunks()) {
            if (lead != 0 && U16_IS_TRAIL(chunk.front())) {
                if (contains(U16_GET_SUPPLEMENTARY(lead, chunk.front()))) return true;
                chunk.remove_prefix(1);
            }
            lead = 0;
            if (!chunk.empty() && U16_IS_LEAD(chunk.back())) {
                lead = chunk.back();
                chunk.remove_suffix(1);
            }
            if (anyIn(chunk)) return true;
        }
        return false;
    }

private:
    bool contains(UChar32 c) const {
        if (failed_) return true;
        return c <= 0xFFFF ? bmp_.test(static_cast<std::size_t>(c)) : std::find(astral_.begin(), astral_.end(), c) != astral_.end();
    }

    std::bitset<0x10000> bmp_;
    std::vector<UChar32> astral_;
    bool failed_ = false;
};

const AsciiFoldTraps& asciiFoldTraps() {
    static const AsciiFoldTraps traps;
    return traps;
}

constexpr char16_t foldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c | 0x20) : c; }
constexpr bool isAsciiLetter(char16_t c) { return foldAscii(c) >= u'a' && foldAscii(c) <= u'z'; }

// Finds the pattern at or after `from` (units), comparing ASCII letters without case when `fold`.
class LiteralFinder {
public:
    LiteralFinder(std::u16string_view needle, bool fold) : needle_(needle), fold_(fold) {
        if (fold_) {
            folded_.reserve(needle.size());
            for (char16_t c : needle) folded_.push_back(foldAscii(c));
        }
    }

    std::size_t find(std::u16string_view hay, std::size_t from) const {
        const std::size_t m = needle_.size();
        if (hay.size() < m) return npos;
        const std::size_t lastStart = hay.size() - m;
        const char16_t* p = hay.data();
        std::size_t i = from;
#if defined(__SSE2__)
        // Screens eight start positions at once by the first and the last unit of the pattern.
        const char16_t first = fold_ ? folded_.front() : needle_.front();
        const char16_t last = fold_ ? folded_.back() : needle_.back();
        const __m128i firstV = _mm_set1_epi16(static_cast<short>(first));
        const __m128i lastV = _mm_set1_epi16(static_cast<short>(last));
        const __m128i firstCase = _mm_set1_epi16(fold_ && isAsciiLetter(first) ? 0x20 : 0);
        const __m128i lastCase = _mm_set1_epi16(fold_ && isAsciiLetter(last) ? 0x20 : 0);
        while (i + 8 <= lastStart + 1) {
            const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), firstCase);
            const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + m - 1)), lastCase);
            unsigned mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, firstV), _mm_cmpeq_epi16(b, lastV))));
            while (mask != 0) {
                const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask)) / 2;
                if (equalAt(p + at)) return at;
                mask &= mask - 1;
                mask &= mask - 1; // two mask bits per unit
            }
            i += 8;
        }
#endif
        for (; i <= lastStart; ++i) {
            if (equalAt(p + i)) return i;
        }
        return npos;
    }

    static constexpr std::size_t npos = std::u16string_view::npos;

private:
    bool equalAt(const char16_t* at) const {
        if (!fold_) return std::memcmp(at, needle_.data(), needle_.size() * sizeof(char16_t)) == 0;
        for (std::size_t k = 0; k < folded_.size(); ++k) {
            if (foldAscii(at[k]) != folded_[k]) return false;
        }
        return true;
    }

    std::u16string_view needle_;
    std::u16string folded_;
    bool fold_;
};

bool isWordCodePoint(UChar32 c) {
    return c == u'_' || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// The code point ending just before `at`, read the way the engine's look-behind reads it.
// `unit(i)` gives the text's unit i.
template <class Unit>
UChar32 codePointBefore(const Unit& unit, std::int64_t at) {
    const char16_t u = unit(at - 1);
    if (U16_IS_TRAIL(u) && at >= 2 && U16_IS_LEAD(unit(at - 2))) return U16_GET_SUPPLEMENTARY(unit(at - 2), u);
    return u;
}

template <class Unit>
UChar32 codePointAt(const Unit& unit, std::int64_t at, std::int64_t length) {
    const char16_t u = unit(at);
    if (U16_IS_LEAD(u) && at + 1 < length && U16_IS_TRAIL(unit(at + 1))) return U16_GET_SUPPLEMENTARY(u, unit(at + 1));
    return u;
}

// Whether the m units at `at` touch no word character on either side.
template <class Unit>
bool standsAlone(const Unit& unit, std::int64_t at, std::int64_t m, std::int64_t length) {
    return !(at > 0 && isWordCodePoint(codePointBefore(unit, at))) &&
           !(at + m < length && isWordCodePoint(codePointAt(unit, at + m, length)));
}

bool pastDeadline(SearchQuery::Deadline deadline) {
    return deadline != SearchQuery::noDeadline && std::chrono::steady_clock::now() >= deadline;
}

[[noreturn]] void timeOut() { throw SearchQueryError(SearchQueryError::timedOut, "U_REGEX_TIME_OUT"); }

enum class Route { none, literal, literalFoldingAscii, engine };

template <class Text>
Route routeFor(const SearchQuery& query, const Text& text) {
    if (query.pattern.empty()) return Route::none;
    if (query.isRegex || !isWellFormed(query.pattern)) return Route::engine;
    if (query.matchCase) return Route::literal;
    if (isAscii(query.pattern) && !asciiFoldTraps().anyIn(text)) return Route::literalFoldingAscii;
    return Route::engine;
}

// Calls onMatch(TextRange) for every non-overlapping match of a literal route, left to right.
template <class OnMatch>
void scanLiteral(const SearchQuery& query, bool fold, std::u16string_view text, SearchQuery::Deadline deadline,
                 OnMatch&& onMatch) {
    const LiteralFinder finder(query.pattern, fold);
    const auto m = static_cast<std::int64_t>(query.pattern.size());
    const auto length = static_cast<std::int64_t>(text.size());
    const auto unit = [text](std::int64_t i) { return text[static_cast<std::size_t>(i)]; };
    std::size_t from = 0;
    for (std::uint32_t found = 0;; ++found) {
        const std::size_t at = finder.find(text, from);
        if (at == LiteralFinder::npos) return;
        if ((found & 0xFFF) == 0xFFF && pastDeadline(deadline)) timeOut();
        if (query.wholeWord && !standsAlone(unit, static_cast<std::int64_t>(at), m, length)) {
            from = at + 1;
            continue;
        }
        onMatch(TextRange{static_cast<std::int64_t>(at), m});
        from = at + static_cast<std::size_t>(m);
    }
}

// The same over a snapshot, chunk by chunk where the chunks lie. A match that runs across a
// border is found in a small seam: the start positions still open at the end of one chunk (at
// most the pattern's length less one) with as much of the next chunk as a match from them needs.
template <class OnMatch>
void scanLiteral(const SearchQuery& query, bool fold, const TextSnapshot& text, SearchQuery::Deadline deadline,
                 OnMatch&& onMatch) {
    const LiteralFinder finder(query.pattern, fold);
    const auto m = static_cast<std::int64_t>(query.pattern.size());
    const std::int64_t length = text.length();
    std::int64_t from = 0;     // where the next match may start
    std::u16string carry;      // the text from carryStart to the current chunk, with open starts
    std::int64_t carryStart = 0;
    std::u16string seam;
    std::uint32_t found = 0, chunks = 0;
    const auto all = text.chunks();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const std::u16string_view chunk = *it;
        const std::int64_t start = it.start();
        const std::int64_t end = start + static_cast<std::int64_t>(chunk.size());
        // Long stretches without a candidate would otherwise never look at the clock.
        if ((++chunks & 0x3F) == 0 && pastDeadline(deadline)) timeOut();
        const auto unit = [&](std::int64_t i) -> char16_t {
            if (i >= start && i < end) return chunk[static_cast<std::size_t>(i - start)];
            if (i >= carryStart && i < start) return carry[static_cast<std::size_t>(i - carryStart)];
            return text.at(i);
        };
        // Every match in `hay`, which begins at offset `base` of the text, from `from` on.
        const auto scan = [&](std::u16string_view hay, std::int64_t base) {
            for (;;) {
                const std::size_t at = finder.find(hay, static_cast<std::size_t>(std::max(from, base) - base));
                if (at == LiteralFinder::npos) return;
                const std::int64_t match = base + static_cast<std::int64_t>(at);
                if ((found++ & 0xFFF) == 0xFFF && pastDeadline(deadline)) timeOut();
                if (query.wholeWord && !standsAlone(unit, match, m, length)) {
                    from = match + 1;
                    continue;
                }
                onMatch(TextRange{match, m});
                from = match + m;
            }
        };
        if (!carry.empty()) {
            seam.assign(carry);
            seam.append(chunk.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(m - 1, end - start))));
            scan(seam, carryStart);
        }
        scan(chunk, start);
        // Starts from here on need text beyond this chunk.
        const std::int64_t open = std::max(from, end - (m - 1));
        if (open >= end) carry.clear();
        else if (open >= start) carry.assign(chunk.substr(static_cast<std::size_t>(open - start)));
        else carry = carry.substr(static_cast<std::size_t>(open - carryStart)).append(chunk);
        carryStart = open;
    }
}

std::unique_ptr<icu::RegexPattern> compile(const std::u16string& source, bool matchCase) {
    if (source.size() > static_cast<std::size_t>(INT32_MAX)) {
        throw SearchQueryError(SearchQueryError::invalidPattern, "the pattern is too long");
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    const std::uint32_t flags = UREGEX_MULTILINE | (matchCase ? 0u : static_cast<std::uint32_t>(UREGEX_CASE_INSENSITIVE));
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString(source.data(), static_cast<std::int32_t>(source.size())), flags, where, status));
    if (U_FAILURE(status) || !pattern) {
        throw SearchQueryError(SearchQueryError::invalidPattern,
                               errorDetail(status) + " at offset " + std::to_string(where.offset));
    }
    return pattern;
}

// The document counts the same query again after every edit, and a case-insensitive whole-word
// expression costs milliseconds to compile (the look-arounds' sets are closed over case), so each
// thread keeps its last compiled expression.
std::shared_ptr<const icu::RegexPattern> compiledFor(const SearchQuery& query) {
    struct Entry { std::u16string source; bool matchCase = false; std::shared_ptr<const icu::RegexPattern> pattern; };
    thread_local Entry last;
    std::u16string source = query.source();
    if (!last.pattern || last.matchCase != query.matchCase || last.source != source) {
        auto fresh = std::shared_ptr<const icu::RegexPattern>(compile(source, query.matchCase));
        last = Entry{std::move(source), query.matchCase, std::move(fresh)};
    }
    return last.pattern;
}

void appendTextOf(std::u16string& out, std::u16string_view text, TextRange r) {
    if (r.location < 0) return; // the group took no part in the match
    if (r.length < 0 || r.end() > static_cast<std::int64_t>(text.size())) {
        throw SearchQueryError(SearchQueryError::matchFailed, "the match lies outside the text");
    }
    out.append(text.substr(static_cast<std::size_t>(r.location), static_cast<std::size_t>(r.length)));
}

void appendTextOf(std::u16string& out, const TextSnapshot& text, TextRange r) {
    if (r.location < 0) return;
    if (r.length < 0 || r.end() > text.length()) {
        throw SearchQueryError(SearchQueryError::matchFailed, "the match lies outside the text");
    }
    out.append(text.text(r));
}

std::int32_t groupCountOf(const icu::RegexPattern& compiled) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(compiled.matcher(status));
    return U_SUCCESS(status) ? m->groupCount() : 0;
}

// The template rules of RegexMatcher::appendReplacement, applied to a match already found in `in`.
template <class Text>
std::u16string expandTemplate(const icu::RegexPattern& compiled, std::int32_t groupCount,
                              std::u16string_view replacement, const SearchMatch& match, const Text& in) {
    const auto appendGroup = [&in](std::u16string& out, TextRange r) { appendTextOf(out, in, r); };
    std::u16string out;
    const std::size_t n = replacement.size();
    std::size_t i = 0;
    while (i < n) {
        UChar32 c;
        U16_NEXT(replacement.data(), i, n, c);
        if (c == u'\\') {
            if (i >= n) break; // a trailing backslash escapes nothing and is dropped
            if (replacement[i] == u'u' || replacement[i] == u'U') {
                // ICU reads the escape through a cursor that counts code points and leaves it behind
                // the last character it looked at: a malformed escape swallows what was read.
                struct Cursor {
                    std::u16string_view s;
                    std::size_t base;
                    std::int32_t lastOffset = -1;
                    std::size_t after(std::int32_t codePoints) const {
                        std::size_t at = base;
                        for (std::int32_t k = 0; k < codePoints && at < s.size(); ++k) U16_FWD_1(s.data(), at, s.size());
                        return at;
                    }
                } cursor{replacement, i};
                std::int32_t offset = 0;
                const UChar32 escaped = u_unescapeAt(
                    [](std::int32_t at, void* context) -> char16_t {
                        auto* c = static_cast<Cursor*>(context);
                        c->lastOffset = at;
                        const std::size_t unit = c->after(at);
                        if (unit >= c->s.size()) return 0;
                        UChar32 cp;
                        std::size_t next = unit;
                        U16_NEXT(c->s.data(), next, c->s.size(), cp);
                        return U_IS_BMP(cp) ? static_cast<char16_t>(cp) : 0;
                    },
                    &offset, INT32_MAX, &cursor);
                if (escaped != static_cast<UChar32>(0xFFFFFFFF)) {
                    char16_t units[2];
                    std::int32_t length = 0;
                    U16_APPEND_UNSAFE(units, length, escaped);
                    out.append(units, static_cast<std::size_t>(length));
                    i = cursor.after(offset);
                } else {
                    i = cursor.after(cursor.lastOffset + 1);
                }
                continue;
            }
            UChar32 next;
            const std::size_t start = i;
            U16_NEXT(replacement.data(), i, n, next);
            out.append(replacement.substr(start, i - start));
            continue;
        }
        if (c != u'$') {
            char16_t units[2];
            std::int32_t length = 0;
            U16_APPEND_UNSAFE(units, length, c);
            out.append(units, static_cast<std::size_t>(length));
            continue;
        }
        if (i < n && replacement[i] == u'{') {
            std::size_t close = i + 1;
            icu::UnicodeString name;
            while (close < n && ((replacement[close] >= u'A' && replacement[close] <= u'Z') ||
                                 (replacement[close] >= u'a' && replacement[close] <= u'z') ||
                                 (replacement[close] >= u'1' && replacement[close] <= u'9'))) {
                name.append(replacement[close++]);
            }
            std::int32_t group = 0;
            if (close < n && replacement[close] == u'}' && name.length() > 0) {
                UErrorCode nameStatus = U_ZERO_ERROR;
                group = compiled.groupNumberFromName(name, nameStatus);
                if (U_FAILURE(nameStatus)) group = 0;
            }
            if (group <= 0) throw SearchQueryError(SearchQueryError::invalidReplacement, "U_REGEX_INVALID_CAPTURE_GROUP_NAME");
            if (static_cast<std::size_t>(group) > match.groups.size()) {
                throw SearchQueryError(SearchQueryError::matchFailed, "the match was not found by this query");
            }
            appendGroup(out, match.group(static_cast<std::size_t>(group)));
            i = close + 1;
            continue;
        }
        UChar32 digitChar = 0;
        std::int32_t group = 0;
        std::int32_t digits = 0;
        if (i < n) {
            std::size_t peek = i;
            U16_NEXT(replacement.data(), peek, n, digitChar);
        }
        if (i >= n || !u_isdigit(digitChar)) {
            throw SearchQueryError(SearchQueryError::invalidReplacement, "U_REGEX_INVALID_CAPTURE_GROUP_NAME");
        }
        while (i < n) {
            std::size_t peek = i;
            UChar32 d;
            U16_NEXT(replacement.data(), peek, n, d);
            if (!u_isdigit(d)) break;
            const std::int32_t value = u_charDigitValue(d);
            if (group * 10 + value > groupCount) break; // take only digits that name an existing group
            group = group * 10 + value;
            ++digits;
            i = peek;
        }
        if (digits == 0) throw SearchQueryError(SearchQueryError::invalidReplacement, "U_INDEX_OUTOFBOUNDS_ERROR");
        if (static_cast<std::size_t>(group) > match.groups.size()) {
            throw SearchQueryError(SearchQueryError::matchFailed, "the match was not found by this query");
        }
        appendGroup(out, match.group(static_cast<std::size_t>(group)));
    }
    return out;
}

// Every match of a query in `in`, in order, each as its range and what replaces it.
template <class Text, class OnMatch>
void eachReplacement(const SearchQuery& query, Route route, const Text& in, std::u16string_view with,
                     SearchQuery::Deadline deadline, OnMatch&& onMatch) {
    if (!query.isRegex) {
        if (route != Route::engine) {
            scanLiteral(query, route == Route::literalFoldingAscii, in, deadline, [&](TextRange r) { onMatch(r, with); });
            return;
        }
        const auto compiled = compiledFor(query);
        EngineRun run(*compiled, in, deadline);
        while (run.next()) onMatch(run.range(), with);
        return;
    }
    const auto compiled = compiledFor(query);
    const std::int32_t groupCount = groupCountOf(*compiled);
    EngineRun run(*compiled, in, deadline);
    while (run.next()) {
        const SearchMatch match = run.match();
        onMatch(match.range, std::u16string_view(expandTemplate(*compiled, groupCount, with, match, in)));
    }
}

// Whether a regular expression writes a surrogate code unit as an escape (\uD83D, \x{DC00},
// \U0000D83D), which puts a lone surrogate into the compiled expression.
bool escapesASurrogate(std::u16string_view source) {
    const auto hexValue = [](std::u16string_view digits) -> long {
        long value = 0;
        for (char16_t c : digits) {
            const int digit = c >= u'0' && c <= u'9' ? c - u'0' : (c | 0x20) >= u'a' && (c | 0x20) <= u'f' ? (c | 0x20) - u'a' + 10 : -1;
            if (digit < 0 || value > 0x10FFFF) return -1;
            value = value * 16 + digit;
        }
        return digits.empty() ? -1 : value;
    };
    const auto isSurrogateValue = [](long v) { return v >= 0xD800 && v <= 0xDFFF; };
    for (std::size_t i = 0; i + 1 < source.size(); ++i) {
        if (source[i] != u'\\') continue;
        const char16_t kind = source[++i];
        const std::u16string_view rest = source.substr(i + 1);
        if (kind == u'u' && isSurrogateValue(hexValue(rest.substr(0, 4)))) return true;
        if (kind == u'U' && isSurrogateValue(hexValue(rest.substr(0, 8)))) return true;
        if (kind == u'x' && rest.starts_with(u'{')) {
            const std::size_t close = rest.find(u'}');
            if (close != std::u16string_view::npos && isSurrogateValue(hexValue(rest.substr(1, close - 1)))) return true;
        }
    }
    return false;
}

// A lone surrogate in the expression is the one thing the engine reads differently in chunks: in
// one piece it compares literal strings unit by unit and lets them match half of a pair, in
// chunks it compares code points. No editor or agent input holds one; such a search runs over a
// copy of the text.
bool needsContiguousText(const SearchQuery& query) {
    return !isWellFormed(query.pattern) || (query.isRegex && escapesASurrogate(query.pattern));
}

// The bodies of matches(), count() and engineMatches(), for a string and for a snapshot alike.
template <class Text>
std::vector<SearchMatch> engineMatchesIn(const SearchQuery& query, const Text& in, SearchQuery::Deadline deadline) {
    std::vector<SearchMatch> result;
    if (query.pattern.empty()) return result;
    const auto compiled = compiledFor(query);
    EngineRun run(*compiled, in, deadline);
    while (run.next()) result.push_back(run.match());
    return result;
}

template <class Text>
std::vector<SearchMatch> matchesIn(const SearchQuery& query, const Text& in, SearchQuery::Deadline deadline) {
    const Route route = routeFor(query, in);
    if (route != Route::literal && route != Route::literalFoldingAscii) return engineMatchesIn(query, in, deadline);
    std::vector<SearchMatch> result;
    scanLiteral(query, route == Route::literalFoldingAscii, in, deadline,
                [&](TextRange r) { result.push_back(SearchMatch{r, {}}); });
    return result;
}

template <class Text>
std::int64_t countIn(const SearchQuery& query, const Text& in, SearchQuery::Deadline deadline) {
    std::int64_t n = 0;
    const Route route = routeFor(query, in);
    switch (route) {
    case Route::none: return 0;
    case Route::literal:
    case Route::literalFoldingAscii:
        scanLiteral(query, route == Route::literalFoldingAscii, in, deadline, [&](TextRange) { ++n; });
        return n;
    case Route::engine: break;
    }
    const auto compiled = compiledFor(query);
    EngineRun run(*compiled, in, deadline);
    while (run.next()) ++n;
    return n;
}

} // namespace

std::u16string SearchQuery::source() const {
    if (pattern.empty() || isRegex) return pattern;
    std::u16string escaped;
    escaped.reserve(pattern.size() * 2);
    for (char16_t c : pattern) {
        if (isRegexMeta(c)) escaped.push_back(u'\\');
        escaped.push_back(c);
    }
    if (!wholeWord) return escaped;
    return u"(?<![\\p{L}\\p{M}\\p{N}_])" + escaped + u"(?![\\p{L}\\p{M}\\p{N}_])";
}

std::unique_ptr<icu::RegexPattern> SearchQuery::expression() const {
    if (pattern.empty()) return nullptr;
    return compile(source(), matchCase);
}


std::vector<SearchMatch> SearchQuery::engineMatches(std::u16string_view in, Deadline deadline) const {
    return engineMatchesIn(*this, in, deadline);
}

std::vector<SearchMatch> SearchQuery::matches(std::u16string_view in, Deadline deadline) const {
    return matchesIn(*this, in, deadline);
}

std::int64_t SearchQuery::count(std::u16string_view in, Deadline deadline) const { return countIn(*this, in, deadline); }

std::u16string SearchQuery::replacementText(std::u16string_view replacement, const SearchMatch& match,
                                            std::u16string_view in) const {
    if (!isRegex || pattern.empty()) return std::u16string(replacement);
    const auto compiled = compiledFor(*this);
    return expandTemplate(*compiled, groupCountOf(*compiled), replacement, match, in);
}

std::u16string SearchQuery::replacementText(std::u16string_view replacement, const SearchMatch& match,
                                            const TextSnapshot& in) const {
    if (!isRegex || pattern.empty()) return std::u16string(replacement);
    const auto compiled = compiledFor(*this);
    return expandTemplate(*compiled, groupCountOf(*compiled), replacement, match, in);
}

ReplaceAllResult SearchQuery::replacingAll(std::u16string_view in, std::u16string_view with, Deadline deadline) const {
    ReplaceAllResult result;
    const Route route = routeFor(*this, in);
    if (route == Route::none) {
        result.text = std::u16string(in);
        return result;
    }
    if (!isRegex) {
        // Literal replacements go in verbatim, so splicing equals the engine's escaped template.
        std::size_t copied = 0;
        eachReplacement(*this, route, in, with, deadline, [&](TextRange r, std::u16string_view replacement) {
            result.text.append(in.substr(copied, static_cast<std::size_t>(r.location) - copied));
            result.text.append(replacement);
            copied = static_cast<std::size_t>(r.end());
            ++result.count;
        });
        result.text.append(in.substr(copied));
        return result;
    }

    const auto compiled = compiledFor(*this);
    EngineRun run(*compiled, in, deadline);
    icu::UnicodeString out;
    const icu::UnicodeString templ(false, with.data() ? with.data() : kEmpty, static_cast<std::int32_t>(with.size()));
    while (run.next()) {
        UErrorCode status = U_ZERO_ERROR;
        run.matcher().appendReplacement(out, templ, status);
        if (status == U_REGEX_INVALID_CAPTURE_GROUP_NAME || status == U_INDEX_OUTOFBOUNDS_ERROR) {
            throw SearchQueryError(SearchQueryError::invalidReplacement, errorDetail(status));
        }
        if (U_FAILURE(status) || out.isBogus()) throw SearchQueryError(SearchQueryError::matchFailed, errorDetail(status));
        ++result.count;
    }
    run.matcher().appendTail(out);
    if (out.isBogus()) throw SearchQueryError(SearchQueryError::matchFailed, "U_MEMORY_ALLOCATION_ERROR");
    result.text.assign(out.getBuffer(), static_cast<std::size_t>(out.length()));
    return result;
}



std::vector<SearchMatch> SearchQuery::engineMatches(const TextSnapshot& in, Deadline deadline) const {
    if (needsContiguousText(*this)) return engineMatches(in.text(), deadline);
    return engineMatchesIn(*this, in, deadline);
}

std::vector<SearchMatch> SearchQuery::matches(const TextSnapshot& in, Deadline deadline) const {
    if (needsContiguousText(*this)) return matches(in.text(), deadline);
    return matchesIn(*this, in, deadline);
}

std::int64_t SearchQuery::count(const TextSnapshot& in, Deadline deadline) const {
    if (needsContiguousText(*this)) return count(in.text(), deadline);
    return countIn(*this, in, deadline);
}

std::vector<SearchMatch> SearchQuery::matchesWithin(const TextSnapshot& in, TextRange within, std::size_t limit,
                                                   Deadline deadline) const {
    std::vector<SearchMatch> result;
    const TextRange r = clamped(within, in.length());
    if (pattern.empty() || limit == 0 || needsContiguousText(*this)) return result;
    const auto compiled = compiledFor(*this);
    EngineRun run(*compiled, in, deadline);
    run.restrictTo(r);
    while (result.size() < limit && run.next()) result.push_back(run.match());
    return result;
}

SnapshotReplaceAllResult SearchQuery::replacingAll(const TextSnapshot& in, std::u16string_view with,
                                                   Deadline deadline) const {
    if (needsContiguousText(*this)) {
        ReplaceAllResult replaced = replacingAll(in.text(), with, deadline);
        return {replaced.count == 0 ? in : TextSnapshot(replaced.text), replaced.count};
    }
    SnapshotReplaceAllResult result{in, 0};
    const Route route = routeFor(*this, in);
    if (route == Route::none) return result;
    // The stretches between matches come over as the source's own chunks where whole ones fit.
    TextSnapshot::Builder text;
    std::int64_t copied = 0;
    eachReplacement(*this, route, in, with, deadline, [&](TextRange r, std::u16string_view replacement) {
        text.append(in, {copied, r.location - copied});
        text.append(replacement);
        copied = r.end();
        ++result.count;
    });
    if (result.count == 0) return result;
    text.append(in, {copied, in.length() - copied});
    result.text = std::move(text).finish();
    return result;
}

} // namespace quorvel

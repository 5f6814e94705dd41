// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the find bar and the agents search for, and the matching, counting and replacing it does
// over editor text in the ICU regular-expression dialect.

#include "core/TextRange.h"
#include "core/TextSnapshot.h"

#include <unicode/regex.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// A query that cannot be carried out. Every reason is shown to users as an invalid regular
// expression; the reason and detail are there for tests and diagnostics.
class SearchQueryError final : public std::exception {
public:
    enum Reason : std::uint8_t {
        invalidPattern,     // the pattern does not compile
        invalidReplacement, // the replacement template names a group the pattern lacks, or a bare "$"
        timedOut,           // the pattern backtracked too long at one position, or the whole search ran past its deadline
        matchFailed,        // the engine gave up otherwise (e.g. its backtrack stack ran out)
    };

    SearchQueryError(Reason reason, std::string detail) : reason_(reason), detail_(std::move(detail)) {}

    Reason reason() const noexcept { return reason_; }
    const std::string& detail() const noexcept { return detail_; }
    const char* what() const noexcept override;

private:
    Reason reason_;
    std::string detail_;
};

// One match: the whole range and the range of every capture group. A group that took no part in
// the match has location -1 and length 0.
struct SearchMatch {
    TextRange range;
    std::vector<TextRange> groups; // group n is groups[n - 1]

    // Group 0 is the whole match.
    TextRange group(std::size_t n) const { return n == 0 ? range : groups.at(n - 1); }
    friend bool operator==(const SearchMatch&, const SearchMatch&) = default;
};

struct ReplaceAllResult {
    std::u16string text;
    std::int64_t count = 0;
};

struct SnapshotReplaceAllResult {
    TextSnapshot text; // shares the chunks no match touched
    std::int64_t count = 0;
};

struct SearchQuery {
    std::u16string pattern;
    bool isRegex = false;
    bool matchCase = false;
    bool wholeWord = false; // literal searches only
    bool wraps = true;      // read by the document's find next/previous, not here

    friend bool operator==(const SearchQuery&, const SearchQuery&) = default;

    // The regular-expression source the query compiles to (empty for an empty pattern).
    std::u16string source() const;

    // The compiled expression, or null for an empty pattern. Throws SearchQueryError.
    std::unique_ptr<icu::RegexPattern> expression() const;

    // The moment a search gives up (SearchQueryError::timedOut), however far it got.
    using Deadline = std::chrono::steady_clock::time_point;
    static constexpr Deadline noDeadline = Deadline::max();

    // Every match in the whole text in ascending order, zero-length ones included.
    std::vector<SearchMatch> matches(std::u16string_view in, Deadline deadline = noDeadline) const;
    std::int64_t count(std::u16string_view in, Deadline deadline = noDeadline) const;

    // What replaces one match: the expanded template for a regular expression ("$n" inserts
    // group n, a backslash makes the next character literal), the replacement verbatim otherwise.
    std::u16string replacementText(std::u16string_view replacement, const SearchMatch& match,
                                   std::u16string_view in) const;

    // The text with every match replaced in one pass, and how many were replaced. On failure it
    // throws and the caller's text stays as it was.
    ReplaceAllResult replacingAll(std::u16string_view in, std::u16string_view with,
                                  Deadline deadline = noDeadline) const;

    // matches(in) computed by the regular-expression engine alone, never by a literal shortcut:
    // the reference the shortcuts are checked against.
    std::vector<SearchMatch> engineMatches(std::u16string_view in, Deadline deadline = noDeadline) const;

    // The same over a snapshot, with the same results, read chunk by chunk where the text lies.
    std::vector<SearchMatch> matches(const TextSnapshot& in, Deadline deadline = noDeadline) const;
    std::int64_t count(const TextSnapshot& in, Deadline deadline = noDeadline) const;
    std::u16string replacementText(std::u16string_view replacement, const SearchMatch& match,
                                   const TextSnapshot& in) const;
    SnapshotReplaceAllResult replacingAll(const TextSnapshot& in, std::u16string_view with,
                                          Deadline deadline = noDeadline) const;
    std::vector<SearchMatch> engineMatches(const TextSnapshot& in, Deadline deadline = noDeadline) const;

    // At most `limit` matches lying wholly inside `within`, in order, found by a search that starts
    // at its start; anchors, look-arounds and word boundaries still see the text around it. A quick
    // look near the caret: where matches overlap, these may differ from the whole text's matches.
    // Empty for a pattern holding a lone surrogate, which only a search of the whole text answers.
    std::vector<SearchMatch> matchesWithin(const TextSnapshot& in, TextRange within, std::size_t limit,
                                           Deadline deadline = noDeadline) const;
};

} // namespace quorvel

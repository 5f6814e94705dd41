// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Cleanup.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

namespace quorvel {

namespace {

// A real buffer for ICU when an empty view's data() is null.
const char16_t kEmpty[1] = {0};

// A read-only alias over the view's own storage, not a copy, so it must not outlive `s`; ICU
// lengths are int32_t, hence the size check.
icu::UnicodeString alias(std::u16string_view s) {
    if (s.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("line too long to normalise");
    return icu::UnicodeString(false, s.data() ? s.data() : kEmpty, static_cast<std::int32_t>(s.size()));
}

// ICU marks a string bogus when it could not allocate; that becomes std::bad_alloc.
std::u16string toStd(const icu::UnicodeString& s) {
    if (s.isBogus()) throw std::bad_alloc();
    return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

// Whole lines around the selection, each with its LF; a selection ending just behind an LF keeps
// the next line out.
TextRange lineRange(std::u16string_view text, TextRange selection) {
    // Needs selection.length > 0. E.g. in "ab\ncd\nef", selection {4,1} (the 'd'): the LF before
    // index 4 is at 2, so from is 3; the LF from index 4 on is at 5, so to is 6 and the range is
    // {3,3}, "cd\n".
    std::int64_t from = 0;
    if (selection.location > 0) {
        const auto lf = text.rfind(u'\n', static_cast<std::size_t>(selection.location - 1));
        if (lf != std::u16string_view::npos) from = static_cast<std::int64_t>(lf) + 1;
    }
    // Searching from the selection's last character means {0,3} over "ab\n" finds the LF at 2 and
    // stops there, keeping "cd" out.
    const auto lf = text.find(u'\n', static_cast<std::size_t>(selection.end() - 1));
    const std::int64_t to = lf == std::u16string_view::npos ? static_cast<std::int64_t>(text.size()) : static_cast<std::int64_t>(lf) + 1;
    return TextRange{from, to - from};
}

// Drops every run of spaces and tabs that a line break or the end follows: [ \t]+(?=\n|\z).
std::u16string trimmed(std::u16string_view s) {
    // A run of blanks is held back until the next character: kept when that is not an LF, dropped
    // when it is an LF, and dropped when the text ends. E.g. "a \tb  \nc " becomes "a \tb\nc".
    std::u16string out;
    out.reserve(s.size());
    std::size_t run = std::u16string_view::npos; // where the pending run of spaces and tabs began
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c == u' ' || c == u'\t') {
            if (run == std::u16string_view::npos) run = i;
            continue;
        }
        if (run != std::u16string_view::npos && c != u'\n') out.append(s.substr(run, i - run));
        run = std::u16string_view::npos;
        out.push_back(c);
    }
    return out;
}

// A copy, because ICU changes the string in place; full mapping can change the length, as "ß"
// uppercases to "SS".
std::u16string changedCase(std::u16string_view s, bool upper) {
    if (s.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long for case mapping");
    icu::UnicodeString copy(s.data() ? s.data() : kEmpty, static_cast<std::int32_t>(s.size()));
    // The root locale: the same mapping whatever the user's language (no Turkish dotless i).
    if (upper) copy.toUpper(icu::Locale::getRoot());
    else copy.toLower(icu::Locale::getRoot());
    return toStd(copy);
}

std::u16string sortedLines(std::u16string_view s) {
    // A trailing LF would leave an empty last piece that sorts first; it is dropped and the LF
    // added back, so "b\na\n" gives "a\nb\n" while "b\na" gives "a\nb".
    const bool endsWithLF = !s.empty() && s.back() == u'\n';
    std::vector<std::u16string_view> lines;
    std::size_t begin = 0;
    for (;;) {
        const auto lf = s.find(u'\n', begin);
        if (lf == std::u16string_view::npos) {
            lines.push_back(s.substr(begin));
            break;
        }
        lines.push_back(s.substr(begin, lf - begin));
        begin = lf + 1;
    }
    if (endsWithLF) lines.pop_back();

    UErrorCode status = U_ZERO_ERROR;
    // Lines are ordered by their NFC form, so a precomposed é and e with a combining accent
    // compare equal and stable_sort keeps their original order; the output keeps each line exactly
    // as written.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    struct Keyed { icu::UnicodeString key; std::u16string_view line; };
    std::vector<Keyed> keyed;
    keyed.reserve(lines.size());
    for (auto line : lines) {
        const icu::UnicodeString original = alias(line);
        UErrorCode lineStatus = U_ZERO_ERROR;
        // Normalising is skipped for a line already in NFC.
        icu::UnicodeString key = nfc->isNormalized(original, lineStatus) ? original : nfc->normalize(original, lineStatus);
        if (U_FAILURE(lineStatus)) throw std::runtime_error(u_errorName(lineStatus));
        keyed.push_back(Keyed{std::move(key), line});
    }
    // Code point order, not UTF-16 unit order: an astral character sorts after U+E000..U+FFFF.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key.compareCodePointOrder(b.key) < 0; });

    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        if (i > 0) out.push_back(u'\n');
        out.append(keyed[i].line);
    }
    if (endsWithLF) out.push_back(u'\n');
    return out;
}

} // namespace

// The final return is reached only by a value outside the four cases.
std::string_view Cleanup::rawValue() const noexcept {
    switch (case_) {
    case trim: return "Trim Trailing Whitespace";
    case uppercase: return "Make Uppercase";
    case lowercase: return "Make Lowercase";
    case sort: return "Sort Lines";
    }
    return {};
}

// An exact, case-sensitive match against each menu title in turn.
std::optional<Cleanup> cleanupFromRawValue(std::string_view raw) {
    for (Cleanup c : allCleanups()) {
        if (c.rawValue() == raw) return c;
    }
    return std::nullopt;
}

const std::array<Cleanup, 4>& allCleanups() {
    static constexpr std::array<Cleanup, 4> all{Cleanup::trim, Cleanup::uppercase, Cleanup::lowercase, Cleanup::sort};
    return all;
}

// With no selection every command covers the whole text; trim and sort widen a selection to whole
// lines, case changes keep it exact.
CleanupEdit Cleanup::edit(std::u16string_view in, TextRange selection) const {
    const auto size = static_cast<std::int64_t>(in.size());
    selection = clamped(selection, size);

    TextRange range{0, size};
    if (selection.length > 0) range = (case_ == trim || case_ == sort) ? lineRange(in, selection) : selection;
    const auto piece = in.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));

    switch (case_) {
    case trim: return {range, trimmed(piece)};
    case uppercase: return {range, changedCase(piece, true)};
    case lowercase: return {range, changedCase(piece, false)};
    case sort: return {range, sortedLines(piece)};
    }
    // Reached only by a value outside the four cases: the piece comes back unchanged.
    return {range, std::u16string(piece)};
}

// Computes the same whole-line reach as lineRange from the snapshot's line table, reads only that
// slice, runs the string version on it with the selection shifted in, then shifts the result back.
// E.g. reach {8,20} and selection {10,5}: the slice gets {2,5}, and a result at 0 moves to 8.
CleanupEdit Cleanup::edit(const TextSnapshot& in, TextRange selection) const {
    selection = clamped(selection, in.length());
    TextRange reach{0, in.length()};
    if (selection.length > 0 && (case_ == trim || case_ == sort)) {
        const std::int64_t first = in.lineStart(in.line(selection.location));
        const std::int64_t last = in.line(selection.end() - 1);
        // The end is the start of the line after the last selected one, or the text's end when
        // there is none.
        const std::int64_t end = last < in.lineCount() ? in.lineStart(last + 1) : in.length();
        reach = {first, end - first};
    } else if (selection.length > 0) {
        reach = selection;
    }
    CleanupEdit result = edit(in.text(reach), {selection.location - reach.location, selection.length});
    result.range.location += reach.location;
    return result;
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One page of a text, counted in user-perceived characters, taken from text that arrives in
// pieces: only the page itself is kept, so paging through a large file costs no more memory than
// the page. The pages agents read are cut here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

class TextPager {
public:
    // A character is an extended grapheme cluster, except that a cluster longer than this many
    // UTF-16 units counts as one character for every such stretch of it (cut between code
    // points): no page, and no memory held while paging, depends on how long one cluster runs.
    static constexpr std::size_t longestCharacter = 1024;

    // The page starts `offset` characters in and holds at most `limit` characters and at most
    // `maximumBytes` bytes of UTF-8 (but always one character when any is left).
    TextPager(std::int64_t offset, std::int64_t limit, std::size_t maximumBytes);

    void feed(std::u16string_view piece);
    // The text has ended.
    void finish();

    const std::u16string& page() const { return page_; }
    std::int64_t characters() const { return characters_; }
    // Whether the text goes on after the page (known once finished, or once the page is full).
    bool more() const { return more_; }

private:
    // Takes the characters of `text` that are certain; returns how many units it used.
    std::size_t take(std::u16string_view text, bool last);
    // The same for text that is not a run of ASCII, from a boundary at its start; `settled` of
    // it may be taken.
    std::size_t takeSegmented(std::u16string_view rest, std::size_t settled);
    void takeCharacter(std::u16string_view character);
    // Single-unit characters, all of them ASCII.
    std::size_t takeAscii(std::u16string_view run);

    std::int64_t offset_;
    std::int64_t limit_;
    std::size_t maximumBytes_;
    std::u16string pending_;
    std::u16string page_;
    std::int64_t skipped_ = 0;
    std::int64_t characters_ = 0;
    std::size_t bytes_ = 0;
    bool full_ = false;
    bool more_ = false;
};

} // namespace quorvel

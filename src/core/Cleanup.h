// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The clean-up commands (trim, change case, sort lines) and the one edit each makes to a text.

#include "core/TextRange.h"
#include "core/TextSnapshot.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

struct CleanupEdit {
    TextRange range;          // what to replace in the text
    std::u16string replacement;
    friend bool operator==(const CleanupEdit&, const CleanupEdit&) = default;
};

class Cleanup {
public:
    enum Case : std::uint8_t { trim, uppercase, lowercase, sort };

    constexpr Cleanup(Case c) noexcept : case_(c) {}
    constexpr Case value() const noexcept { return case_; }

    // The menu title, which is also the undo action name: "Trim Trailing Whitespace" ...
    std::string_view rawValue() const noexcept;

    // The edit for the whole text when nothing is selected; otherwise for the selected lines
    // (trim, sort) or the selected characters (case changes). A selection reaching outside the
    // text is clipped to it.
    CleanupEdit edit(std::u16string_view in, TextRange selection) const;
    // The same over a snapshot, reading only what the command rewrites.
    CleanupEdit edit(const TextSnapshot& in, TextRange selection) const;

    friend constexpr bool operator==(Cleanup a, Cleanup b) noexcept { return a.case_ == b.case_; }

private:
    Case case_;
};

// The case whose raw value is exactly `raw`, if any.
std::optional<Cleanup> cleanupFromRawValue(std::string_view raw);

// Every case, in menu order.
const std::array<Cleanup, 4>& allCleanups();

} // namespace quorvel

template <>
struct std::hash<quorvel::Cleanup> {
    std::size_t operator()(quorvel::Cleanup c) const noexcept { return static_cast<std::size_t>(c.value()); }
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file ".zelvani-skill.json" in an installed skill folder: which program put the skill there,
// so that a later version of it may replace the folder without asking.

#include "core/Bytes.h"

#include <optional>
#include <string>

namespace quorvel {

struct SkillMarker {
    static constexpr const char* fileName = ".zelvani-skill.json";

    std::string app;
    std::string sha256;
    std::string skillID;
    std::string version;

    // All four members must be strings; others are ignored. None otherwise.
    static std::optional<SkillMarker> decode(BytesView bytes);
    // Pretty-printed with sorted keys.
    Bytes encoded() const;

    friend bool operator==(const SkillMarker&, const SkillMarker&) = default;
};

} // namespace quorvel

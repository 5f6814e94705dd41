// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The three editor preferences (font size, soft wrap, line numbers) as one value, with the
// validation and the JSON form shared by the stored record, the backup and the agent tool.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace quorvel {

// A settings value or backup that cannot be used; what() is the sentence shown to the user.
class PreferencesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct EditorPreferences {
    double fontSize = 13;
    bool wrap = false;
    bool lineNumbers = true;

    static constexpr double minimumFontSize = 9;
    static constexpr double maximumFontSize = 32;

    bool isValid() const;
    // The value itself when valid; otherwise throws PreferencesError
    // ("The editor font size must be between 9 and 32.").
    EditorPreferences validated() const;

    nlohmann::json toJSON() const;
    // Needs all three members with their JSON types (a number and two booleans); ignores others.
    static std::optional<EditorPreferences> fromJSON(const nlohmann::json& object);

    friend bool operator==(const EditorPreferences&, const EditorPreferences&) = default;
};

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/EditorPreferences.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace quorvel {

// Both bounds are inclusive, so 9 and 32 pass while 8.5 and 32.5 fail.
bool EditorPreferences::isValid() const {
    return std::isfinite(fontSize) && fontSize >= minimumFontSize && fontSize <= maximumFontSize;
}

EditorPreferences EditorPreferences::validated() const {
    if (!isValid()) throw PreferencesError("The editor font size must be between 9 and 32.");
    return *this;
}

// The keys are the ones fromJSON looks up, so a valid value survives a round trip unchanged.
nlohmann::json EditorPreferences::toJSON() const {
    return {{"fontSize", fontSize}, {"wrap", wrap}, {"lineNumbers", lineNumbers}};
}

// The range is not checked here, so 100 is accepted; callers use validated() for that. An integer
// such as 14 becomes 14.0. A missing or wrongly typed member gives nullopt, not the default.
std::optional<EditorPreferences> EditorPreferences::fromJSON(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto fontSize = object.find("fontSize");
    const auto wrap = object.find("wrap");
    const auto lineNumbers = object.find("lineNumbers");
    if (fontSize == object.end() || !fontSize->is_number()) return std::nullopt;
    if (wrap == object.end() || !wrap->is_boolean()) return std::nullopt;
    if (lineNumbers == object.end() || !lineNumbers->is_boolean()) return std::nullopt;
    return EditorPreferences{fontSize->get<double>(), wrap->get<bool>(), lineNumbers->get<bool>()};
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/integrations/SkillMarker.h"

#include "core/JSONWriter.h"

#include <nlohmann/json.hpp>

namespace quorvel {

std::optional<SkillMarker> SkillMarker::decode(BytesView bytes) {
    // The final false turns off exceptions: malformed bytes yield a discarded value, which is not
    // an object, so decode returns none instead of throwing.
    const nlohmann::json value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!value.is_object()) return std::nullopt;
    SkillMarker marker;
    // Each key is paired with the member it fills; one missing or non-string member rejects the
    // whole marker, and keys outside these four are never looked at.
    for (auto [key, field] : {std::pair{"app", &marker.app}, std::pair{"sha256", &marker.sha256},
                              std::pair{"skillID", &marker.skillID}, std::pair{"version", &marker.version}}) {
        const auto member = value.find(key);
        if (member == value.end() || !member->is_string()) return std::nullopt;
        *field = member->get<std::string>();
    }
    return marker;
}

Bytes SkillMarker::encoded() const {
    return writeJSON({{"app", app}, {"sha256", sha256}, {"skillID", skillID}, {"version", version}}, JSONStyle::pretty);
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/QuorvelMCPInitialization.h"

#include "mcp/BoundedJSON.h"

#include <algorithm>

namespace quorvel::mcp::QuorvelMCPInitialization {

using nlohmann::json;

// Parses with BoundedJSON and walks down to params.capabilities.experimental; at every step where
// the body is not valid JSON, not an initialize call or lacks one of these objects, the original
// bytes are returned untouched.
std::string normalized(std::string_view body) {
    auto parsed = BoundedJSON::parse(body);
    if (!parsed || !parsed->value.is_object()) return std::string(body);
    json& top = parsed->value;
    if (const auto method = top.find("method"); method == top.end() || *method != "initialize")
        return std::string(body);
    const auto params = top.find("params");
    if (params == top.end() || !params->is_object()) return std::string(body);
    const auto capabilities = params->find("capabilities");
    if (capabilities == params->end() || !capabilities->is_object()) return std::string(body);
    const auto experimental = capabilities->find("experimental");
    if (experimental == capabilities->end() || !experimental->is_object()) return std::string(body);
    // An experimental object whose values are all strings, such as {"x":"y"}, is kept as sent; one
    // value like {"x":{}} drops the whole object.
    if (std::all_of(experimental->begin(), experimental->end(), [](const json& v) { return v.is_string(); }))
        return std::string(body);

    // Members come out in nlohmann::json's key order, so a rewritten body may order its top-level
    // members differently from the sender.
    capabilities->erase(experimental);
    // Written member by member so that the request id keeps its spelling (1.0 stays 1.0).
    std::string text = "{";
    for (auto member = top.begin(); member != top.end(); ++member) {
        if (text.size() > 1) text += ',';
        text += compactJSON(member.key());
        text += ':';
        text += (member.key() == "id" && !parsed->rawIdNumber.empty()) ? parsed->rawIdNumber : compactJSON(*member);
    }
    text += '}';
    return text;
}

} // namespace quorvel::mcp::QuorvelMCPInitialization

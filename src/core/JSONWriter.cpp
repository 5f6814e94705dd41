// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/JSONWriter.h"

#include <cmath>
#include <cstdio>

namespace quorvel {

namespace {

// nlohmann::json escapes; only the slash is escaped on top. Bytes that are not UTF-8 (a Linux file
// name may hold any) become U+FFFD, so the result is always JSON that parses.
void appendString(std::string& out, const std::string& s) {
    const std::string escaped = nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    for (char c : escaped) {
        if (c == '/') out += '\\';
        out += c;
    }
}

void appendDouble(std::string& out, double d) {
    if (!std::isfinite(d)) throw std::invalid_argument("JSON cannot represent a number that is not finite");
    // Whole numbers within the exactly representable range read as integers, the way settings
    // files written elsewhere on the platform show them.
    if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f", d);
        out += (std::string_view(buffer) == "-0") ? "0" : buffer;
        return;
    }
    out += nlohmann::json(d).dump(); // shortest form that reads back as the same double
}

void append(std::string& out, const nlohmann::json& value, JSONStyle style, int depth) {
    const bool pretty = style == JSONStyle::pretty;
    auto newline = [&](int level) {
        if (!pretty) return;
        out += '\n';
        out.append(static_cast<std::size_t>(level) * 2, ' ');
    };
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        out += '{';
        if (value.empty() && pretty) out += '\n';
        bool first = true;
        for (const auto& [key, member] : value.items()) { // nlohmann::json keeps keys sorted
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            appendString(out, key);
            out += pretty ? " : " : ":";
            append(out, member, style, depth + 1);
        }
        newline(depth);
        out += '}';
        break;
    }
    case nlohmann::json::value_t::array: {
        out += '[';
        if (value.empty() && pretty) out += '\n';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            append(out, element, style, depth + 1);
        }
        newline(depth);
        out += ']';
        break;
    }
    case nlohmann::json::value_t::string: appendString(out, value.get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::number_float: appendDouble(out, value.get<double>()); break;
    case nlohmann::json::value_t::discarded: out += "null"; break;
    default: out += value.dump(); break; // null, booleans, integers: one spelling only
    }
}

} // namespace

std::string writeJSON(const nlohmann::json& value, JSONStyle style) {
    std::string out;
    append(out, value, style, 0);
    return out;
}

} // namespace quorvel

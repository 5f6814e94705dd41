// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/BoundedJSON.h"

namespace quorvel::mcp {

namespace {

using json = nlohmann::json;

// Builds the document through nlohmann's own DOM builder and watches depth and the top-level "id".
class BoundedSax {
public:
    // The DOM builder is told not to throw, so its parse_error returns false and parsing stops
    // without an exception.
    explicit BoundedSax(BoundedJSON& out) : out_(out), dom_(out.value, false) {}

    // Every scalar except a float goes through value(), which forgets any kept id spelling once a
    // new value for a top-level "id" arrives.
    bool null() { return value([&] { return dom_.null(); }); }
    bool boolean(bool v) { return value([&] { return dom_.boolean(v); }); }
    bool number_integer(json::number_integer_t v) { return value([&] { return dom_.number_integer(v); }); }
    bool number_unsigned(json::number_unsigned_t v) { return value([&] { return dom_.number_unsigned(v); }); }
    // nlohmann also routes integers too large for 64 bits here, so s is the only exact spelling of
    // such an id; it replaces any earlier one and is kept whatever the DOM call returns.
    bool number_float(json::number_float_t v, const json::string_t& s) {
        const bool ok = dom_.number_float(v, s);
        if (atTopLevelId()) out_.rawIdNumber = s;
        return ok;
    }
    bool string(json::string_t& v) { return value([&] { return dom_.string(v); }); }
    bool binary(json::binary_t& v) { return value([&] { return dom_.binary(v); }); }
    // A container as the id's value clears the spelling; the check runs before depth_ rises, while
    // the key is still seen at level 1.
    bool start_object(std::size_t n) {
        if (atTopLevelId()) out_.rawIdNumber.clear();
        // depth_ counts open containers, so the outermost one is level 1 and the 257th nested one
        // makes the parse fail.
        if (++depth_ > BoundedJSON::maxDepth) return false;
        return dom_.start_object(n);
    }
    bool key(json::string_t& k) {
        // Only keys of the outermost object are remembered; one stays current until the next
        // level-1 key, since nested keys never touch it.
        if (depth_ == 1) topLevelKey_ = k;
        return dom_.key(k);
    }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) {
        if (atTopLevelId()) out_.rawIdNumber.clear();
        if (++depth_ > BoundedJSON::maxDepth) return false;
        return dom_.start_array(n);
    }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
        return dom_.parse_error(position, token, ex);
    }

private:
    // True while the value being started belongs to the top-level "id" member.
    bool atTopLevelId() const { return depth_ == 1 && topLevelKey_ == "id"; }
    template <class F>
    bool value(F&& f) {
        // A later duplicate "id" replaces the earlier one, as in the DOM.
        if (atTopLevelId()) out_.rawIdNumber.clear();
        return f();
    }

    BoundedJSON& out_;
    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::size_t depth_ = 0;
    std::string topLevelKey_;
};

} // namespace

std::optional<BoundedJSON> BoundedJSON::parse(std::string_view text) {
    BoundedJSON result;
    BoundedSax sax(result);
    bool ok = false;
    try {
        // Strict mode makes any text after the value an error.
        ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true);
    } catch (const json::exception&) {
        ok = false;
    }
    if (!ok) return std::nullopt;
    return result;
}

std::string compactJSON(const nlohmann::json& value) {
    // Indent -1 gives output without line breaks; ensure_ascii false leaves non-ASCII characters
    // as UTF-8.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace quorvel::mcp

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/integrations/StrictJSON.h"

#include <optional>
#include <set>
#include <vector>

namespace quorvel {

namespace {

using json = nlohmann::json;

// nlohmann's own DOM builder, watched for repeated keys, depth and a bare top-level value.
class StrictSax {
public:
    // The DOM builder writes straight into out.value; its false flag keeps it from throwing, so
    // every stop surfaces as a false return from the callbacks.
    explicit StrictSax(StrictJSON& out) : out_(out), dom_(out.value, false) {}

    // Each scalar first checks that an object or array is open; a lone top-level value such as 42
    // marks a fragment and stops the parse.
    bool null() { return scalar() && dom_.null(); }
    bool boolean(bool v) { return scalar() && dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return scalar() && dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return scalar() && dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) { return scalar() && dom_.number_float(v, s); }
    bool string(json::string_t& v) { return scalar() && dom_.string(v); }
    bool binary(json::binary_t& v) { return scalar() && dom_.binary(v); }
    bool start_object(std::size_t n) {
        if (!open()) return false;
        // Objects push a key set and arrays push none, so keys_.size() is always the current
        // nesting depth and back() is the innermost container.
        keys_.emplace_back(std::set<std::string>());
        return dom_.start_object(n);
    }
    bool key(json::string_t& k) {
        // Keys arrive only inside an object, so back() holds a set here; for {"a":1,"a":2} the
        // second insert of "a" fails and the parse stops with duplicateKey.
        if (!keys_.back()->insert(k).second) {
            out_.problem = StrictJSON::Problem::duplicateKey;
            return false;
        }
        return dom_.key(k);
    }
    bool end_object() {
        keys_.pop_back();
        return dom_.end_object();
    }
    bool start_array(std::size_t n) {
        if (!open()) return false;
        keys_.emplace_back(std::nullopt);
        return dom_.start_array(n);
    }
    bool end_array() {
        keys_.pop_back();
        return dom_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& ex) {
        // The message is kept for parse() to report, and returning false ends the parse without
        // throwing.
        error_ = ex.what();
        return false;
    }

    bool fragment() const { return fragment_; }
    const std::string& error() const { return error_; }

private:
    bool scalar() {
        if (!keys_.empty()) return true;
        fragment_ = true;
        return false;
    }
    bool open() {
        // keys_.size() counts the containers already open, so at most maxDepth (256) can be open
        // at once; opening the 257th sets tooDeep.
        if (keys_.size() < StrictJSON::maxDepth) return true;
        out_.problem = StrictJSON::Problem::tooDeep;
        return false;
    }

    StrictJSON& out_;
    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::vector<std::optional<std::set<std::string>>> keys_;
    bool fragment_ = false;
    std::string error_;
};

// "[json.exception.parse_error.101] parse error at …": the bracketed code means nothing to a user.
std::string withoutCode(const std::string& message) {
    // Only a message that begins with "[" and contains "] " loses its prefix; any other message is
    // returned whole.
    if (message.starts_with('[')) {
        const std::size_t end = message.find("] ");
        if (end != std::string::npos) return message.substr(end + 2);
    }
    return message;
}

} // namespace

StrictJSON StrictJSON::parse(BytesView text) {
    StrictJSON result;
    StrictSax sax(result);
    bool ok = false;
    try {
        // The true argument makes the parse strict: anything after the one top-level value is an
        // error.
        ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true);
    } catch (const json::exception& error) {
        throw JSONParseError(withoutCode(error.what()));
    }
    if (ok) return result;
    // A duplicate key or excess depth stopped the parse on purpose, so the partly built value is
    // dropped and the result is returned with its problem rather than thrown.
    if (result.problem != Problem::none) {
        result.value = json();
        return result;
    }
    // Checked before the parser's message because a bare scalar is valid JSON and stops without
    // any parse_error call.
    if (sax.fragment()) throw JSONParseError("The JSON text is not an object or an array.");
    // A stop that left no parser message falls back to a generic sentence.
    throw JSONParseError(withoutCode(sax.error().empty() ? std::string("The text is not JSON.") : sax.error()));
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/JSONWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using nlohmann::json;
using quorvel::JSONStyle;
using quorvel::writeJSON;

// Pretty form sorts keys ("editor" before "version", "fontSize" before "lineNumbers"), indents by
// two spaces and writes " : " between key and value. The double 13.0 is written as 13.
TEST(JSONWriter, PrettyFormMatchesThePlatformLayout) {
    json backup = {{"version", 1}, {"editor", {{"wrap", false}, {"fontSize", 13.0}, {"lineNumbers", true}}}};
    EXPECT_EQ(writeJSON(backup, JSONStyle::pretty),
              "{\n  \"editor\" : {\n    \"fontSize\" : 13,\n    \"lineNumbers\" : true,\n    \"wrap\" : false\n  },\n"
              "  \"version\" : 1\n}");
    // An empty object or array is written as its brackets with an empty line between them, the
    // closing bracket at the parent's indent.
    EXPECT_EQ(writeJSON(json{{"a", json::array({1, "x"})}, {"e", json::object()}, {"l", json::array()}}, JSONStyle::pretty),
              "{\n  \"a\" : [\n    1,\n    \"x\"\n  ],\n  \"e\" : {\n\n  },\n  \"l\" : [\n\n  ]\n}");
}

TEST(JSONWriter, CompactFormSortsKeysAndEscapesSlashes) {
    json value = {{"path", "/tmp/a \"b\"\\c\n\x01\xC3\xA9"}, {"next_offset", nullptr}, {"n", -2}};
    EXPECT_EQ(writeJSON(value, JSONStyle::compact),
              "{\"n\":-2,\"next_offset\":null,\"path\":\"\\/tmp\\/a \\\"b\\\"\\\\c\\n\\u0001\xC3\xA9\"}");
}

// Doubles take their shortest form: an integral value loses ".0", -0.0 is written as 0, and 1e300
// keeps exponent form.
TEST(JSONWriter, NumbersKeepTheirValueInTheShortestForm) {
    const std::pair<double, const char*> cases[] = {
        {13.0, "13"}, {12.5, "12.5"}, {-0.0, "0"}, {0.1, "0.1"}, {1e300, "1e+300"}, {-3.0, "-3"},
    };
    for (auto [number, text] : cases) EXPECT_EQ(writeJSON(json(number), JSONStyle::compact), text) << number;
    // NaN throws std::invalid_argument in pretty form, and infinity nested in an array throws in
    // compact form.
    EXPECT_THROW(writeJSON(json(std::numeric_limits<double>::quiet_NaN()), JSONStyle::pretty), std::invalid_argument);
    EXPECT_THROW(writeJSON(json::array({INFINITY}), JSONStyle::compact), std::invalid_argument);
}

// A file name on Linux may hold any bytes; what goes out must still be JSON a client can parse.
TEST(JSONWriter, InvalidUtf8BecomesReplacementCharacters) {
    // Each case maps raw bytes to the written string. 0xFF and a UTF-8 lead byte cut off at the
    // end each give one U+FFFD (EF BF BD). The encoded surrogate ED A0 80 gives three, one per
    // byte.
    const std::pair<std::string, std::string> cases[] = {
        {"a\xFF/b", "\"a\xEF\xBF\xBD\\/b\""},
        {"end\xC3", "\"end\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& [raw, written] : cases) {
        EXPECT_EQ(writeJSON(json(raw), JSONStyle::compact), written);
        // Parsing the pretty output back with nlohmann shows the result is valid JSON.
        EXPECT_NO_THROW(json::parse(writeJSON(json{{"name", raw}}, JSONStyle::pretty)));
    }
}

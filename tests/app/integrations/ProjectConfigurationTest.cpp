// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/integrations/QuorvelMCPDesktopSetup.h"
#include "app/integrations/SetupError.h"
#include "app/integrations/StrictJSON.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace quorvel::test {
namespace {

using nlohmann::json;
namespace Setup = QuorvelMCPDesktopSetup;

const std::string command = "/opt/Quorvel Editor/bin/quorvel";

std::string connection() { return *Setup::projectConfiguration(command); }

// Builds the expected quorvel server entry as parsed JSON, so tests compare structure; key order
// and escaping are checked only by the exact-text tests.
json entry(const std::string& path = command) {
    return {{"type", "stdio"}, {"command", path}, {"args", {"--mcp-stdio"}}};
}

TEST(ProjectConfigurationTest, DocumentIsThePrettySortedEntryWithEscapedSlashes) {
    // The exact text shows the output form: keys sorted (args, command, type), two-space
    // indentation, " : " between key and value, slashes written as "\/", spaces in the path left
    // as they are, and no trailing newline.
    EXPECT_EQ(connection(),
              "{\n"
              "  \"mcpServers\" : {\n"
              "    \"quorvel\" : {\n"
              "      \"args\" : [\n"
              "        \"--mcp-stdio\"\n"
              "      ],\n"
              "      \"command\" : \"\\/opt\\/Quorvel Editor\\/bin\\/quorvel\",\n"
              "      \"type\" : \"stdio\"\n"
              "    }\n"
              "  }\n"
              "}");
    // An empty program path yields no document rather than an entry with an empty command.
    EXPECT_EQ(Setup::projectConfiguration(""), std::nullopt);
}

TEST(ProjectConfigurationTest, DocumentNamesTheRunningProgram) {
    // With no argument, the document names Setup::command(), so the parsed entry must equal one
    // built from that same path.
    const std::optional<std::string> document = Setup::projectConfiguration();
    ASSERT_TRUE(document);
    EXPECT_EQ(json::parse(*document)["mcpServers"]["quorvel"], entry(Setup::command()));
    EXPECT_FALSE(Setup::command().empty());
}

// added covers both a new entry and an equal entry that is rewritten; replaced means an existing
// quorvel entry differed; invalid expects SetupError::invalidConfiguration; notJSON expects
// JSONParseError.
enum class Outcome { added, replaced, invalid, notJSON };

// existing is nullopt when no file is present, which differs from an empty string: an empty string
// is a file that fails to parse.
struct MergeCase {
    const char* name;
    std::optional<std::string> existing;
    Outcome outcome;
};

TEST(ProjectConfigurationTest, MergesIntoAnExistingFileOrRefusesIt) {
    // Mixes other servers, nested arrays, several number forms, booleans, null, non-ASCII text and
    // slashes, so comparing the parsed result shows that all of them survive the merge.
    const std::string others =
        R"({"mcpServers":{"github":{"command":"gh","args":["mcp","--x/y"],"env":{"A":"1"}},)"
        R"("web":{"type":"http","url":"http://h/p"}},"permissions":{"allow":[1,2.5,1e3,true,null]},"z":"é/ü"})";
    // An entry equal as JSON counts as added despite its different key order and "\/" escapes,
    // while an extra env member makes it unequal, so it is replaced. Duplicate keys, a non-object
    // mcpServers and nesting 300 deep are invalid. Text outside strict JSON (comments, trailing
    // text, bare fragments, invalid UTF-8) is a parse error, while a leading byte-order mark is
    // accepted.
    const MergeCase cases[] = {
        {"no file", std::nullopt, Outcome::added},
        {"empty object", "{}", Outcome::added},
        {"other servers and members", others, Outcome::added},
        {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}", Outcome::added},
        {"equal entry written differently",
         R"({"mcpServers":{"quorvel":{"args":["--mcp-stdio"],"type":"stdio","command":"\/opt\/Quorvel Editor\/bin\/quorvel"}}})",
         Outcome::added},
        {"different command", R"({"mcpServers":{"quorvel":{"type":"stdio","command":"/old/quorvel","args":["--mcp-stdio"]}}})",
         Outcome::replaced},
        {"extra member in the entry",
         R"({"mcpServers":{"quorvel":{"type":"stdio","command":"/opt/Quorvel Editor/bin/quorvel","args":["--mcp-stdio"],"env":{}}}})",
         Outcome::replaced},
        {"top-level array", "[]", Outcome::invalid},
        {"servers an array", R"({"mcpServers":[]})", Outcome::invalid},
        {"servers null", R"({"mcpServers":null})", Outcome::invalid},
        {"servers a string", R"({"mcpServers":"quorvel"})", Outcome::invalid},
        {"duplicate mcpServers", R"({"mcpServers":{"a":{}},"mcpServers":{"b":{}}})", Outcome::invalid},
        {"duplicate server", R"({"mcpServers":{"a":{"command":"x"},"a":{"command":"y"}}})", Outcome::invalid},
        {"nested too deep", std::string(300, '[') + std::string(300, ']'), Outcome::invalid},
        {"empty file", "", Outcome::notJSON},
        {"whitespace", " \n", Outcome::notJSON},
        {"number fragment", "42", Outcome::notJSON},
        {"string fragment", "\"mcpServers\"", Outcome::notJSON},
        {"truncated", R"({"mcpServers":{)", Outcome::notJSON},
        {"trailing text", R"({"mcpServers":{}} x)", Outcome::notJSON},
        {"comment", "// servers\n{}", Outcome::notJSON},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11), Outcome::notJSON},
        {"invalid UTF-8 in a string", "{\"a\":\"\xC3\x28\"}", Outcome::notJSON},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The view borrows from c.existing, which lives for the whole loop iteration, so it stays
        // valid across the call.
        const std::optional<BytesView> existing = c.existing ? std::optional<BytesView>(*c.existing) : std::nullopt;
        switch (c.outcome) {
        case Outcome::added:
        case Outcome::replaced: {
            const Setup::Merged merged = Setup::mergedProjectConfiguration(existing, connection());
            EXPECT_EQ(merged.replacesConnection, c.outcome == Outcome::replaced);
            // The expected document is the existing text parsed by the library's ordinary parser
            // with the new entry set on it, so every other member must come through unchanged.
            json expected = c.existing ? json::parse(c.existing->begin(), c.existing->end()) : json::object();
            expected["mcpServers"]["quorvel"] = entry();
            EXPECT_EQ(json::parse(merged.data), expected);
            // Checks that the output is pretty-printed (a newline followed by two-space
            // indentation) and has no final newline.
            EXPECT_NE(merged.data.find("\n  "), std::string::npos);
            EXPECT_NE(merged.data.back(), '\n');
            break;
        }
        case Outcome::invalid:
            // Uses try/catch instead of EXPECT_THROW so that the error's case, and not only its
            // type, can be compared.
            try {
                Setup::mergedProjectConfiguration(existing, connection());
                ADD_FAILURE() << "merged";
            } catch (const SetupError& error) {
                EXPECT_EQ(error, SetupError(SetupError::invalidConfiguration));
            }
            break;
        case Outcome::notJSON:
            EXPECT_THROW(Setup::mergedProjectConfiguration(existing, connection()), JSONParseError);
            break;
        }
    }
}

// Other members are kept and the whole document is sorted again: "a" moves before "mcpServers",
// "web" follows "quorvel", and the slashes in the kept URL are escaped as well.
TEST(ProjectConfigurationTest, KeepsOtherContentAndWritesItSortedWithEscapedSlashes) {
    const std::string existing = R"({"z":1,"mcpServers":{"web":{"url":"http://h/p","type":"http"}},"a":"é"})";
    EXPECT_EQ(Setup::mergedProjectConfiguration(existing, *Setup::projectConfiguration("/q")).data,
              "{\n"
              "  \"a\" : \"é\",\n"
              "  \"mcpServers\" : {\n"
              "    \"quorvel\" : {\n"
              "      \"args\" : [\n"
              "        \"--mcp-stdio\"\n"
              "      ],\n"
              "      \"command\" : \"\\/q\",\n"
              "      \"type\" : \"stdio\"\n"
              "    },\n"
              "    \"web\" : {\n"
              "      \"type\" : \"http\",\n"
              "      \"url\" : \"http:\\/\\/h\\/p\"\n"
              "    }\n"
              "  },\n"
              "  \"z\" : 1\n"
              "}");
}

// The connection argument must itself hold an mcpServers object with an entry. Documents without
// one throw SetupError, and text that is not JSON throws JSONParseError.
TEST(ProjectConfigurationTest, ConnectionWithoutAnEntryIsRefused) {
    for (const std::string connection : {"{}", R"({"mcpServers":{}})", R"({"mcpServers":[]})", "[]"}) {
        SCOPED_TRACE(connection);
        EXPECT_THROW(Setup::mergedProjectConfiguration(std::nullopt, connection), SetupError);
    }
    EXPECT_THROW(Setup::mergedProjectConfiguration(std::nullopt, "nope"), JSONParseError);
}

TEST(ProjectConfigurationTest, ParseErrorsReadWithoutTheLibrarysCode) {
    try {
        Setup::mergedProjectConfiguration(std::string(""), connection());
        FAIL() << "parsed";
    } catch (const JSONParseError& error) {
        EXPECT_EQ(std::string(error.what()).find("[json.exception"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("line 1"), std::string::npos) << error.what();
    }
}

} // namespace
} // namespace quorvel::test

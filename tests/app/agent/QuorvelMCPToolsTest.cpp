// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/agent/MCPAccessError.h"
#include "app/agent/QuorvelMCPToolProvider.h"
#include "app/agent/QuorvelMCPTools.h"
#include "app/editor/EditorDocument.h"
#include "app/editor/EditorWindow.h"
#include "app/editor/QuorvelApplication.h"
#include "app/settings/Preferences.h"
#include "app/settings/UserDefaults.h"
#include "core/TextFileAccess.h"
#include "mcp/MCPToolResult.h"

#include "../TestSupport.h"
#include "MCPToolsTestSupport.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

using namespace quorvel;
using nlohmann::json;
using quorvel::test::messageOf;
using quorvel::test::ScriptedDialogs;
using quorvel::test::QuorvelMCPToolsTest;
using quorvel::test::callNow;

namespace {

// Expected text of every write refused by the read-only gate; the arrows are the non-ASCII
// character counted in the instructions test.
const std::string readOnlyMessage =
    "MCP is read only. Enable Read & write in Quorvel Settings \u2192 Integrations \u2192 MCP to allow changes.";
// Single message for every call whose arguments break the tool's schema, whatever the exact
// mismatch.
const std::string badArguments = "Missing required or unexpected tool argument.";

// Collects only the top-level keys, so comparisons against these sets ignore values and nested
// content.
std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

} // namespace

// The exact catalogue is the golden file's (QuorvelMCPHTTPServerTest); this states what every
// entry must be for the dispatcher to enforce it, whatever tools come and go.
TEST(QuorvelMCPToolsCatalogue, EveryToolHasAClosedSchema) {
    // Each catalogue entry must have exactly these four members and a closed object schema. This
    // is what allows the dispatcher to reject any argument that is not listed.
    for (const json& entry : QuorvelMCPTools::tools()) {
        const std::string name = entry["name"];
        // Optional members (title, icons, outputSchema, _meta) stay absent.
        EXPECT_EQ(keysOf(entry), (std::set<std::string>{"name", "description", "inputSchema", "annotations"})) << name;
        const json& schema = entry["inputSchema"];
        EXPECT_EQ(keysOf(schema), (std::set<std::string>{"type", "properties", "required", "additionalProperties"}))
            << name;
        EXPECT_EQ(schema["type"], "object") << name;
        EXPECT_EQ(schema["additionalProperties"], false) << name;
        ASSERT_TRUE(schema["properties"].is_object()) << name;
        ASSERT_TRUE(schema["required"].is_array()) << name;
        // Every required name must also be a declared property; otherwise a call could never
        // satisfy the schema.
        for (const json& required : schema["required"]) EXPECT_TRUE(schema["properties"].contains(required)) << name;
        for (const auto& [argument, property] : schema["properties"].items()) {
            // Integer properties must be exactly {type: integer, minimum: 0}, and all other
            // properties must carry only their type, so no schema keyword beyond these ever
            // appears.
            const json expectedProperty = property["type"] == "integer" ? json{{"type", "integer"}, {"minimum", 0}}
                                                                        : json{{"type", property["type"]}};
            EXPECT_EQ(property, expectedProperty) << name << "." << argument;
            EXPECT_TRUE(property["type"] == "string" || property["type"] == "boolean" || property["type"] == "integer");
        }
    }
}

// The instructions text is compared byte by byte, so any change to wording, line breaks or
// encoding shows up here.
TEST(QuorvelMCPToolsCatalogue, InstructionsKeepTheirNonASCIICharacters) {
    const std::string& instructions = QuorvelMCPTools::instructions();
    // The size is in bytes of the UTF-8 string, so each arrow adds three bytes rather than one.
    EXPECT_EQ(instructions.size(), 1014u);
    // Six newlines and no trailing newline mean the text has seven lines.
    EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 6);
    EXPECT_NE(instructions.back(), '\n');
    const std::string arrow = "\xE2\x86\x92";
    std::size_t arrows = 0;
    // Each search starts one byte past the last match, so every occurrence is counted once.
    for (auto at = instructions.find(arrow); at != std::string::npos; at = instructions.find(arrow, at + 1)) ++arrows;
    EXPECT_EQ(arrows, 5u);
    EXPECT_NE(instructions.find("Settings \xE2\x86\x92 Integrations \xE2\x86\x92 MCP."), std::string::npos);
    EXPECT_NE(instructions.find("use Quorvel's Claude Code app tab"), std::string::npos); // ASCII apostrophe
    EXPECT_TRUE(instructions.starts_with("Quorvel is the open Mac editor"));
    EXPECT_TRUE(instructions.ends_with("Keep connection credentials private."));
}

// Each reader must return its value only when the JSON type and range match exactly; otherwise it
// throws MCPAccessError naming the argument.
TEST(QuorvelMCPToolsArguments, ReadersAcceptOnlyTheirTypeAndRange) {
    using QuorvelMCPTools::Arguments;
    const Arguments arguments(json{{"path", "a/b"},
                                   {"empty", ""},
                                   {"accent", "\xC3\xA9\xC3\xA9\xC3\xA9"},
                                   {"null", nullptr},
                                   {"number", 5},
                                   {"negative", -3},
                                   {"fraction", 13.5},
                                   {"whole", 5.0},
                                   {"numeral", "5"},
                                   {"huge", 18446744073709551615ull},
                                   {"yes", true},
                                   {"word", "true"},
                                   {"zero", 0}});
    struct Case {
        const char* label;
        std::function<std::string()> read; // the value read, as text
        std::string expected;              // that text, or the failure message
    };
    // These helpers return closures that capture the name and limits by value and the arguments by
    // reference. Each read therefore happens later, inside the loop's try block.
    auto text = [&](const char* name, std::size_t max, bool allowEmpty) {
        return [=, &arguments] { return arguments.text(name, max, allowEmpty); };
    };
    auto integer = [&](const char* name, std::int64_t fallback, std::int64_t low, std::int64_t high) {
        return [=, &arguments] { return std::to_string(arguments.integer(name, fallback, low, high)); };
    };
    auto optionalInteger = [&](const char* name, std::int64_t low, std::int64_t high) {
        return [=, &arguments] {
            const auto value = arguments.optionalInteger(name, low, high);
            return value ? std::to_string(*value) : std::string("none");
        };
    };
    auto boolean = [&](const char* name, std::optional<bool> fallback) {
        return [=, &arguments] { return std::string(arguments.boolean(name, fallback) ? "true" : "false"); };
    };
    auto optionalBoolean = [&](const char* name) {
        return [=, &arguments] {
            const auto value = arguments.optionalBoolean(name);
            return value ? std::string(*value ? "true" : "false") : std::string("none");
        };
    };
    // Among the cases: the "huge" value fails even with the highest int64 bound, because it
    // exceeds int64's range. A whole number stored as a float (5.0) is refused. The number 0 is
    // not a boolean. Absent text is refused even when empty text is allowed. Only boolean() with
    // no fallback reports "Missing" instead of "Invalid".
    const Case cases[] = {
        {"text", text("path", 3, false), "a/b"},
        {"text too long", text("path", 2, false), "Invalid path."},
        {"text counts UTF-8 bytes", text("accent", 5, false), "Invalid accent."},
        {"text at its byte limit", text("accent", 6, false), "\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"text empty refused", text("empty", 10, false), "Invalid empty."},
        {"text empty allowed", text("empty", 10, true), ""},
        {"text absent", text("absent", 10, true), "Invalid absent."},
        {"text null", text("null", 10, true), "Invalid null."},
        {"text of a number", text("number", 10, true), "Invalid number."},
        {"int", integer("number", 1, 1, 9), "5"},
        {"int absent", integer("absent", 7, 1, 9), "7"},
        {"int below", integer("number", 1, 6, 9), "Invalid number."},
        {"int above", integer("number", 1, 1, 4), "Invalid number."},
        {"int at the bounds", integer("negative", 0, -3, -3), "-3"},
        {"int negative", integer("negative", 0, 0, 9), "Invalid negative."},
        {"int fraction", integer("fraction", 0, 0, 99), "Invalid fraction."},
        {"int written as a float", integer("whole", 0, 0, 99), "Invalid whole."},
        {"int of a numeral", integer("numeral", 0, 0, 99), "Invalid numeral."},
        {"int beyond 64 bits signed", integer("huge", 0, 0, std::numeric_limits<std::int64_t>::max()), "Invalid huge."},
        {"int null", integer("null", 0, 0, 9), "Invalid null."},
        {"int of a boolean", integer("yes", 0, 0, 9), "Invalid yes."},
        {"optional int", optionalInteger("zero", 0, 0), "0"},
        {"optional int absent", optionalInteger("absent", 9, 32), "none"},
        {"optional int out of range", optionalInteger("number", 9, 32), "Invalid number."},
        {"bool", boolean("yes", std::nullopt), "true"},
        {"bool absent with default", boolean("absent", false), "false"},
        {"bool absent without default", boolean("absent", std::nullopt), "Missing absent."},
        {"bool null", boolean("null", true), "Invalid null."},
        {"bool of a word", boolean("word", true), "Invalid word."},
        {"bool of zero", boolean("zero", true), "Invalid zero."},
        {"optional bool", optionalBoolean("yes"), "true"},
        {"optional bool absent", optionalBoolean("absent"), "none"},
        {"optional bool null", optionalBoolean("null"), "Invalid null."},
    };
    // A successful read and a thrown message both end up as one string, so a single expected
    // column covers both outcomes.
    for (const Case& c : cases) {
        std::string got;
        try {
            got = c.read();
        } catch (const MCPAccessError& error) {
            got = error.what();
        }
        EXPECT_EQ(got, c.expected) << c.label;
    }
}

TEST(QuorvelMCPToolsResults, ResultsAreOneCompactSortedTextBlock) {
    // The text is compact JSON with keys sorted at every level, '/' escaped as "\/", and 2.0
    // written as 2, all wrapped in one text content block with isError false.
    const json ok = QuorvelMCPTools::result(json{{"zeta", 1}, {"alpha", {{"b", 2.0}, {"a", nullptr}}}, {"mid", "x/y"}});
    EXPECT_EQ(ok,
              (json{{"content", {{{"type", "text"}, {"text", R"({"alpha":{"a":null,"b":2},"mid":"x\/y","zeta":1})"}}}},
                    {"isError", false}}));
    // Errors have the same shape as results but carry isError true and the message as plain text.
    EXPECT_EQ(mcp::MCPToolResult::error("Nope."),
              (json{{"content", {{{"type", "text"}, {"text", "Nope."}}}}, {"isError", true}}));
}


// Tool names match only exactly: a different case, a trailing space, a missing name or a
// non-string name all count as unknown. The arguments must be an object with no undeclared or
// missing required keys; keys that differ only in case count as undeclared.
TEST_F(QuorvelMCPToolsTest, RefusesUnknownToolsAndArgumentsOutsideTheSchema) {
    app->makeNewTab();
    const auto sidebar = [&] { return app->windows().front()->documents().showsSidebar(); };
    const std::tuple<json, std::string> cases[] = {
        {json{{"name", "List_Tabs"}}, "Unknown Quorvel tool."},
        {json{{"name", "list_tabs "}}, "Unknown Quorvel tool."},
        {json{{"arguments", json::object()}}, "Unknown Quorvel tool."},
        {json{{"name", 4}}, "Unknown Quorvel tool."},
        {json{{"name", "list_files"}, {"arguments", {{"vault_id", "x"}, {"query", "y"}}}}, badArguments},
        {json{{"name", "list_tabs"}, {"arguments", {{"extra", true}}}}, badArguments},
        {json{{"name", "set_sidebar"}}, badArguments},
        {json{{"name", "set_sidebar"}, {"arguments", nullptr}}, badArguments},
        {json{{"name", "set_sidebar"}, {"arguments", json::array({false})}}, badArguments},
        {json{{"name", "set_sidebar"}, {"arguments", {{"visible", false}, {"Visible", false}}}}, badArguments},
        // A null is present for the schema and wrong for the reader.
        {json{{"name", "set_sidebar"}, {"arguments", {{"visible", nullptr}}}}, "Invalid visible."},
        {json{{"name", "select_tab"}, {"arguments", {{"tab_id", nullptr}}}}, "Invalid tab_id."},
    };
    // Every call is made able to write, and its gate agrees, so only the name and argument checks
    // can produce these errors.
    for (const auto& [params, message] : cases) {
        const json result = callNow(provider, params, true, [] { return true; });
        EXPECT_EQ(result, mcp::MCPToolResult::error(message)) << params.dump();
    }
    // The sidebar is still shown, which proves that none of the refused set_sidebar calls changed
    // anything.
    EXPECT_TRUE(sidebar());
}

// In the helper calls below, a false flag makes the call read-only without asking the gate, so
// authorizations stays 0. The gate is asked only when the call could write.
TEST_F(QuorvelMCPToolsTest, WriteGateReadsThePermissionAtCallTime) {
    app->makeNewTab();
    WindowDocuments& window = app->windows().front()->documents();

    EXPECT_EQ(failure("set_sidebar", {{"visible", false}}, false), readOnlyMessage);
    EXPECT_EQ(authorizations, 0);

    // With the flag left on, the gate is asked for each of the two writes and refuses both, so the
    // count reaches 2 and neither the sidebar nor the tab list changes.
    authorized = false; // access revoked or made read-only after the call was admitted
    EXPECT_EQ(failure("set_sidebar", {{"visible", false}}), readOnlyMessage);
    EXPECT_EQ(failure("new_document"), readOnlyMessage);
    EXPECT_EQ(authorizations, 2);
    EXPECT_TRUE(window.showsSidebar());
    EXPECT_EQ(window.tabs().size(), 1u);

    // Reading tools never ask.
    EXPECT_EQ(answer("get_editor_settings")["font_size"], 13);
    EXPECT_EQ(call("list_tabs", json::object(), false)["isError"], false);
    EXPECT_EQ(authorizations, 2);

    // The one successful write here asks the gate once, which brings the count to 3 before the
    // argument check below.
    authorized = true;
    EXPECT_EQ(answer("set_sidebar", {{"visible", false}}), json({{"visible", false}}));
    EXPECT_FALSE(window.showsSidebar());

    // Arguments are checked before the gate, which is asked only for calls that could run.
    EXPECT_EQ(failure("set_sidebar", json::object(), false), badArguments);
    EXPECT_EQ(authorizations, 3);

    // Writing is allowed only for the store the call began with.
    QuorvelApplication other(*defaults, dialogs);
    // The gate itself swaps in another store, so the store differs from the one the call began
    // with by the time it would write. The write is refused and the hidden sidebar stays hidden.
    const json swapped = callNow(provider, json{{"name", "set_sidebar"}, {"arguments", {{"visible", true}}}}, true, [&] {
        provider.setStore(&other);
        return true;
    });
    EXPECT_EQ(swapped, mcp::MCPToolResult::error(readOnlyMessage));
    EXPECT_FALSE(window.showsSidebar());
    // Restores the fixture's store so later checks and teardown use the original application.
    provider.setStore(app.get());
}

// A provider with no store refuses every call as revoked, but its catalogue and instructions are
// still served without a store.
TEST_F(QuorvelMCPToolsTest, WithoutItsStoreEveryCallIsRevoked) {
    QuorvelMCPToolProvider detached;
    EXPECT_EQ(callNow(detached, json{{"name", "list_tabs"}}, true, [] { return true; }),
              mcp::MCPToolResult::error("Quorvel MCP access has been revoked."));
    EXPECT_EQ(detached.tools().size(), 27u);
    EXPECT_EQ(detached.instructions().size(), 1014u);

    // Destroying the application clears the provider's store pointer, so later calls report
    // revoked instead of reaching a destroyed store.
    app.reset();
    EXPECT_EQ(provider.store(), nullptr);
    EXPECT_EQ(failure("get_editor_settings"), "Quorvel MCP access has been revoked.");
}

// The image is written to disk first so that it can be opened as a real file and reported with
// kind "image".
TEST_F(QuorvelMCPToolsTest, TabsToolsDescribeAndFindTabs) {
    const auto notes = write("notes.md", "# Notes\n");
    const auto plain = write("plain.txt", "one\ntwo\n");
    const auto picture = std::filesystem::path(dir.path().toStdString()) / "picture.png";
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));

    EditorDocument* first = app->openFileForMCP(notes);
    EditorDocument* second = app->openFileForMCP(plain);
    EditorDocument* image_ = app->openFileForMCP(picture);
    EditorWindow* window = app->windows().front();
    window->select(second);
    makeDirty(second);
    // new_document adds its tab to the existing window and selects it. Its answer has the same
    // fields as a list_tabs entry except "active".
    const json created = answer("new_document");
    ASSERT_EQ(app->windows().size(), 1u);
    ASSERT_EQ(window->documents().tabs().size(), 4u);
    EditorDocument* untitled = window->documents().tabs().back();
    EXPECT_EQ(window->documents().selected(), untitled);
    EXPECT_EQ(created, (json{{"tab_id", idOf(untitled)},
                             {"name", "Untitled"},
                             {"kind", "text"},
                             {"dirty", false},
                             {"syntax", "Plain Text"},
                             {"markdown_preview", false},
                             {"location", "Ln 1, Col 1"},
                             {"saved", false}}));

    const json tabs = answer("list_tabs")["tabs"];
    ASSERT_EQ(tabs.size(), 4u);
    EXPECT_EQ(tabs[0], (json{{"tab_id", idOf(first)},
                             {"name", "notes.md"},
                             {"kind", "text"},
                             {"dirty", false},
                             {"syntax", "Markdown"},
                             {"markdown_preview", false},
                             {"location", "Ln 1, Col 1"},
                             {"saved", true},
                             {"active", false}}));
    // The edited file-backed tab reports dirty true and saved true, so "saved" and "dirty" are
    // separate fields, and its location equals the caret text.
    EXPECT_EQ(tabs[1]["dirty"], true);
    EXPECT_EQ(tabs[1]["saved"], true);
    EXPECT_EQ(tabs[1]["location"], second->caret().toStdString());
    EXPECT_EQ(tabs[2]["kind"], "image");
    EXPECT_EQ(tabs[2]["tab_id"], idOf(image_));
    EXPECT_EQ(tabs[3]["active"], true);
    EXPECT_EQ(tabs[3]["tab_id"], idOf(untitled));

    // Lookup by identifier: either case finds the tab; anything else is no open tab.
    QString lower = QString::fromStdString(idOf(first)).toLower();
    EXPECT_EQ(answer("select_tab", {{"tab_id", lower.toStdString()}})["tab_id"], idOf(first));
    EXPECT_EQ(window->documents().selected(), first);
    // The malformed identifiers pass the argument reader and simply match no tab. The 51-character
    // string is refused by the reader's length limit first, and a number by its type check.
    const std::pair<json, std::string> lookups[] = {
        {idOf(first) + "0", "This tab is no longer open."},
        {"{" + idOf(first) + "}", "This tab is no longer open."},
        {idOf(first).substr(0, 35), "This tab is no longer open."},
        {QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), "This tab is no longer open."},
        {"", "This tab is no longer open."},
        {std::string(51, 'A'), "Invalid tab_id."},
        {7, "Invalid tab_id."},
    };
    for (const auto& [id, message] : lookups) EXPECT_EQ(failure("select_tab", {{"tab_id", id}}), message) << id;
}

// The third window's creation makes it active; qWaitFor polls because activation does not happen
// synchronously.
TEST_F(QuorvelMCPToolsTest, SelectTabActivatesItsWindow) {
    EditorDocument* left = app->makeNewTab();
    EditorDocument* other = app->makeNewTab();
    EditorWindow* first = app->windows().front();
    app->newWindow({new EditorDocument(std::nullopt, std::nullopt)});
    ASSERT_EQ(app->windows().size(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->activeWindow() == app->windows().back(); }));

    EXPECT_EQ(answer("select_tab", {{"tab_id", idOf(left)}})["tab_id"], idOf(left));
    EXPECT_EQ(first->documents().selected(), left);
    // Selecting a tab in the other window must bring that window back to the front.
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->activeWindow() == first; }));
    // list_tabs lists the first window's two tabs before the new window's tab, and only the
    // selected tab in the active window is marked active.
    const json tabs = answer("list_tabs")["tabs"];
    EXPECT_EQ(tabs[0]["active"], true);
    EXPECT_EQ(tabs[1]["tab_id"], idOf(other));
    EXPECT_EQ(tabs[1]["active"], false);
    EXPECT_EQ(tabs[2]["active"], false);
}

// close_tab refuses a tab with unsaved edits instead of prompting, so dialogs.questions must stay
// empty throughout.
TEST_F(QuorvelMCPToolsTest, CloseTabClosesOnlyCleanTabsWithoutAsking) {
    EditorDocument* clean = app->openFileForMCP(write("clean.txt", "a\n"));
    EditorDocument* dirty = app->openFileForMCP(write("dirty.txt", "b\n"));
    makeDirty(dirty);
    WindowDocuments& tabs = app->windows().front()->documents();
    const std::string cleanID = idOf(clean);

    EXPECT_EQ(failure("close_tab", {{"tab_id", idOf(dirty)}}),
              "The tab has unsaved edits. Save it or review it in Quorvel before closing.");
    EXPECT_EQ(tabs.tabs().size(), 2u);
    EXPECT_TRUE(dirty->isDirty());

    EXPECT_EQ(answer("close_tab", {{"tab_id", cleanID}}), json({{"closed", cleanID}}));
    EXPECT_EQ(tabs.tabs(), std::vector<EditorDocument*>{dirty});
    // A closed tab's identifier no longer resolves, so closing it a second time gets the not-open
    // message.
    EXPECT_EQ(failure("close_tab", {{"tab_id", cleanID}}), "This tab is no longer open.");
    EXPECT_TRUE(dialogs.questions.empty());
}

// Moving a tab must keep the same document object, with its unsaved text and undo history, and
// must not ask the user anything.
TEST_F(QuorvelMCPToolsTest, MoveTabToNewWindowCarriesItsEdits) {
    EditorDocument* moved = app->openFileForMCP(write("moved.txt", "text\n"));
    EditorWindow* old = app->windows().front();
    makeDirty(moved);
    const std::u16string text = moved->text();

    const json description = answer("move_tab_to_new_window", {{"tab_id", idOf(moved)}});
    EXPECT_EQ(description["tab_id"], idOf(moved));
    EXPECT_EQ(description["dirty"], true);
    ASSERT_EQ(app->windows().size(), 2u);
    EXPECT_EQ(app->windows().front(), old);
    // The old window stays in windows() with no tabs, and its title falls back to the plain
    // application name.
    EXPECT_TRUE(old->documents().tabs().empty()); // the old window stays open without tabs
    EXPECT_EQ(old->title(), QStringLiteral("Quorvel"));
    EXPECT_EQ(app->windows().back()->documents().tabs(), std::vector<EditorDocument*>{moved});
    EXPECT_EQ(app->windows().back()->documents().selected(), moved);
    EXPECT_EQ(moved->text(), text);
    EXPECT_TRUE(moved->history().canUndo());
    EXPECT_TRUE(dialogs.questions.empty());
}

TEST_F(QuorvelMCPToolsTest, EditorSettingsAreReadValidatedAndStored) {
    const json defaultsAnswer = json{{"font_size", 13}, {"wrap", false}, {"line_numbers", true}};
    // With no stored settings the defaults are font size 13, wrap off and line numbers on; the raw
    // text is the compact key-sorted form.
    EXPECT_EQ(answer("get_editor_settings"), defaultsAnswer);
    EXPECT_EQ(call("get_editor_settings")["content"][0]["text"],
              R"({"font_size":13,"line_numbers":true,"wrap":false})");
    // Calling set with no arguments changes nothing and answers with the current settings.
    EXPECT_EQ(answer("set_editor_settings"), defaultsAnswer);

    // Sizes 8 and 40 fall outside the accepted range, while 32 passes below; fractions and
    // numerals are refused too. A bad wrap refuses the whole call even though font_size 20 is
    // valid.
    const std::pair<json, std::string> refused[] = {
        {{{"font_size", 40}}, "Invalid font_size."},
        {{{"font_size", 8}}, "Invalid font_size."},
        {{{"font_size", 13.5}}, "Invalid font_size."},
        {{{"font_size", "14"}}, "Invalid font_size."},
        {{{"font_size", 20}, {"wrap", "yes"}}, "Invalid wrap."},
        {{{"line_numbers", nullptr}}, "Invalid line_numbers."},
    };
    for (const auto& [arguments, message] : refused)
        EXPECT_EQ(failure("set_editor_settings", arguments), message) << arguments.dump();
    // Unchanged preferences prove that no refused call applied any part of its arguments.
    EXPECT_EQ(app->preferences().editor(), EditorPreferences{});

    QSignalSpy changed(&app->preferences(), &Preferences::editorChanged);
    EXPECT_EQ(answer("set_editor_settings", {{"font_size", 32}, {"wrap", true}}),
              (json{{"font_size", 32}, {"wrap", true}, {"line_numbers", true}}));
    EXPECT_EQ(answer("set_editor_settings", {{"line_numbers", false}}),
              (json{{"font_size", 32}, {"wrap", true}, {"line_numbers", false}}));
    EXPECT_EQ(answer("set_editor_settings", {{"font_size", 32}}),
              (json{{"font_size", 32}, {"wrap", true}, {"line_numbers", false}}));
    // Three successful sets produce only two signals, because the third writes the font size that
    // is already stored.
    EXPECT_EQ(changed.count(), 2);
    // A fresh Preferences read from the same defaults returns the new values, which shows they
    // were persisted and not just held in memory.
    EXPECT_EQ(Preferences(*defaults).editor(), (EditorPreferences{32, true, false}));

    // A stored size that is not whole is answered as it is.
    app->preferences().setFontSize(13.5);
    EXPECT_EQ(call("get_editor_settings")["content"][0]["text"],
              R"({"font_size":13.5,"line_numbers":false,"wrap":true})");
}

TEST_F(QuorvelMCPToolsTest, SetSidebarNeedsAWindow) {
    // With no window, even a null "visible" gets the window message, so set_sidebar checks for a
    // window before reading its argument.
    EXPECT_EQ(failure("set_sidebar", {{"visible", true}}), "Open a Quorvel window first.");
    EXPECT_EQ(failure("set_sidebar", {{"visible", nullptr}}), "Open a Quorvel window first.");

    app->makeNewTab();
    WindowDocuments& window = app->windows().front()->documents();
    QSignalSpy changed(&window, &WindowDocuments::showsSidebarChanged);
    EXPECT_EQ(answer("set_sidebar", {{"visible", false}}), json({{"visible", false}}));
    // Setting the value the sidebar already has emits no change signal, so the three calls produce
    // two signals.
    EXPECT_EQ(answer("set_sidebar", {{"visible", false}}), json({{"visible", false}}));
    EXPECT_EQ(answer("set_sidebar", {{"visible", true}}), json({{"visible", true}}));
    EXPECT_EQ(changed.count(), 2);
    // 0 is refused because the boolean reader accepts only JSON booleans.
    EXPECT_EQ(failure("set_sidebar", {{"visible", 0}}), "Invalid visible.");
}

// The tab "x" does not exist, but a read-only call still reports the gate first; only when writing
// is allowed does the tab lookup run and fail.
TEST_F(QuorvelMCPToolsTest, WritingToolsAreGatedBeforeTheirArgumentsAreRead) {
    // The tab does not exist, yet a read-only editor answers with the gate, not the lookup.
    EXPECT_EQ(failure("edit_text", {{"tab_id", "x"}, {"expected_revision", ""}}, false), readOnlyMessage);
    EXPECT_EQ(failure("edit_text", {{"tab_id", "x"}, {"expected_revision", ""}}), "This tab is no longer open.");
}

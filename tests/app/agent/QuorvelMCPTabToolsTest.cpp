// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/EditorDocument.h"
#include "app/editor/EditorWindow.h"
#include "core/Sha256.h"
#include "core/TextFileError.h"

#include "MCPToolsTestSupport.h"

#include <QImage>

using namespace quorvel;
using nlohmann::json;
using quorvel::test::QuorvelMCPToolsTest;

namespace {

// Shared by every refused edit whose expected revision does not match. Its first 64 characters
// also serve below as a well-formed but wrong revision string.
const std::string stale = "The revision is stale. Read the current file and review the differences before retrying.";

class QuorvelMCPTabToolsTest : public QuorvelMCPToolsTest {
protected:
    // The file is written into the test directory and then opened through the MCP entry point, as
    // an agent would open it.
    EditorDocument* open(const std::string& name, const Bytes& bytes) { return app->openFileForMCP(write(name, bytes)); }
    // The revision an agent sees in read_file: the bytes a save would write now.
    static std::string revisionOf(const EditorDocument* document) {
        return Sha256::hex(document->format().encode(document->text()));
    }
    // Filling in the tab id and the current revision lets each edit pass the revision check, so
    // the test sees only the effect of its arguments.
    json edit(EditorDocument* document, json arguments) {
        arguments["tab_id"] = idOf(document);
        arguments["expected_revision"] = revisionOf(document);
        return answer("edit_text", arguments);
    }
    std::string editFailure(EditorDocument* document, json arguments) {
        arguments["tab_id"] = idOf(document);
        arguments["expected_revision"] = revisionOf(document);
        return failure("edit_text", arguments);
    }
};

} // namespace

TEST_F(QuorvelMCPTabToolsTest, EditsChainRevisionsAndUndoAsOneStep) {
    EditorDocument* document = open("notes.txt", "alpha\nbeta\n");
    const std::string r1 = revisionOf(document);
    // For an unchanged UTF-8 LF file the revision is simply the hash of its bytes on disk.
    EXPECT_EQ(r1, Sha256::hex(Bytes("alpha\nbeta\n")));

    const json state = edit(document, {{"old_text", "beta"}, {"new_text", "gamma"}});
    EXPECT_EQ(document->text(), u"alpha\ngamma\n");
    EXPECT_EQ(state["revision"], Sha256::hex(Bytes("alpha\ngamma\n")));
    // The selection is start and length in UTF-16 units: "alpha\n" is 6 units, and "gamma" is 5.
    EXPECT_EQ(state["selection_utf16"], json::array({6, 5})); // the inserted text is selected
    EXPECT_EQ(state["dirty"], true);
    EXPECT_FALSE(state.contains("find_status"));
    EXPECT_EQ(state["tab_id"], idOf(document));

    // The old revision no longer admits an edit, and nothing changes.
    EXPECT_EQ(failure("edit_text", {{"tab_id", idOf(document)}, {"expected_revision", r1}, {"text", "x"}}), stale);
    // An empty expected revision is also stale, not a separate validation error.
    EXPECT_EQ(failure("edit_text", {{"tab_id", idOf(document)}, {"expected_revision", ""}, {"text", "x"}}), stale);
    EXPECT_EQ(document->text(), u"alpha\ngamma\n");

    // An empty text empties the tab; one undo brings the whole text back.
    EXPECT_EQ(edit(document, {{"text", ""}})["revision"], Sha256::hex(Bytes()));
    EXPECT_EQ(document->text(), u"");
    // A single undo restores the whole text, so the agent's replacement was recorded as one step.
    const json undone = answer("undo_redo", {{"tab_id", idOf(document)}, {"expected_revision", revisionOf(document)}});
    EXPECT_EQ(document->text(), u"alpha\ngamma\n");
    EXPECT_EQ(undone["revision"], state["revision"]);
    const json redone = answer("undo_redo", {{"tab_id", idOf(document)}, {"expected_revision", revisionOf(document)}, {"redo", true}});
    EXPECT_EQ(document->text(), u"");
    EXPECT_EQ(redone["revision"], Sha256::hex(Bytes()));

    // Line breaks of any kind arrive as the editor's LF.
    edit(document, {{"text", "one\r\ntwo\rthree"}});
    EXPECT_EQ(document->text(), u"one\ntwo\nthree");
}

TEST_F(QuorvelMCPTabToolsTest, PassageEditsNeedOneExactOccurrence) {
    EditorDocument* document = open("passages.txt", "aaa Bee bee\n");
    // "aa" occurs twice inside "aaa" at overlapping positions, so overlaps count. The "BEE" case
    // shows matching is case-sensitive, and the "bee\r\n" case shows old_text is not converted to
    // LF. A 400001-character text is refused as too long.
    const std::pair<json, std::string> refused[] = {
        {{{"old_text", "aa"}, {"new_text", "x"}}, "The passage occurs more than once. Include more surrounding text."},
        {{{"old_text", "ee"}, {"new_text", "x"}}, "The passage occurs more than once. Include more surrounding text."},
        {{{"old_text", "BEE"}, {"new_text", "x"}}, "The exact passage was not found."},
        {{{"old_text", "bee\r\n"}, {"new_text", "x"}}, "The exact passage was not found."},
        {{{"text", "all"}, {"old_text", "aaa"}}, "Supply text or a single exact passage, not both."},
        {{{"text", "all"}, {"new_text", ""}}, "Supply text or a single exact passage, not both."},
        {{{"old_text", ""}, {"new_text", "x"}}, "Invalid old_text."},
        {{{"old_text", "Bee"}}, "Invalid new_text."},
        {{{"text", std::string(400001, 'x')}}, "Invalid text."},
    };
    for (const auto& [arguments, message] : refused) EXPECT_EQ(editFailure(document, arguments), message) << arguments.dump();
    EXPECT_EQ(document->text(), u"aaa Bee bee\n");
    // No undo entry shows that none of the refused calls changed the document.
    EXPECT_FALSE(document->history().canUndo());

    // Removing "Bee" leaves the spaces on both sides, hence two spaces.
    edit(document, {{"old_text", "Bee"}, {"new_text", ""}});
    EXPECT_EQ(document->text(), u"aaa  bee\n");
    EXPECT_EQ(document->history().undoText(), QStringLiteral("Edit with MCP"));
}

TEST_F(QuorvelMCPTabToolsTest, FindAndReplaceReportTheFindStatus) {
    // A Markdown file with the preview shown checks that finding a match switches the preview off.
    EditorDocument* document = open("find.md", "cat dog cat\n");
    document->setShowsPreview(true);
    ASSERT_TRUE(document->isShowingMarkdownPreview());
    const std::string id = idOf(document);

    // The search ignores case by default, so "CAT" finds both "cat"; each repeated find moves to
    // the next match.
    json found = answer("find_text", {{"tab_id", id}, {"query", "CAT"}});
    EXPECT_EQ(found["find_status"], "1 of 2");
    EXPECT_EQ(found["selection_utf16"], json::array({0, 3}));
    EXPECT_EQ(found["markdown_preview"], false); // the match must be visible
    EXPECT_TRUE(document->showsFind());
    found = answer("find_text", {{"tab_id", id}, {"query", "CAT"}});
    EXPECT_EQ(found["find_status"], "2 of 2");
    EXPECT_EQ(answer("find_text", {{"tab_id", id}, {"query", "CAT"}, {"match_case", true}})["find_status"], "No matches");

    // A pattern that does not compile changes neither the search nor the text.
    const SearchQuery before = document->search();
    // Each call is refused before touching the document's search state, which is compared with the
    // saved value.
    EXPECT_EQ(failure("find_text", {{"tab_id", id}, {"query", "(", }, {"regex", true}}), "Invalid regular expression");
    EXPECT_EQ(failure("replace_matches", {{"tab_id", id}, {"expected_revision", revisionOf(document)}, {"query", "["},
                                          {"regex", true}, {"replacement", "x"}}),
              "Invalid regular expression");
    EXPECT_EQ(document->search(), before);
    // A string for a boolean flag is refused as invalid even though it might look truthy.
    EXPECT_EQ(failure("find_text", {{"tab_id", id}, {"query", "cat"}, {"backward", "yes"}}), "Invalid backward.");
    EXPECT_EQ(document->search(), before);

    // $1 inserts the captured "a", so each "cat" becomes "bat", and all replaces both matches at
    // once.
    const json replaced = answer("replace_matches", {{"tab_id", id}, {"expected_revision", revisionOf(document)},
                                                     {"query", "c(a)t"}, {"regex", true}, {"replacement", "b$1t"},
                                                     {"all", true}});
    EXPECT_EQ(document->text(), u"bat dog bat\n");
    EXPECT_EQ(replaced["find_status"], "2 replaced");
    EXPECT_EQ(replaced["revision"], Sha256::hex(Bytes("bat dog bat\n")));

    // Without all, only the first whole-word match is replaced, leaving the second "bat".
    answer("replace_matches", {{"tab_id", id}, {"expected_revision", revisionOf(document)}, {"query", "bat"},
                               {"replacement", "rat"}, {"whole_word", true}});
    EXPECT_EQ(document->text(), u"rat dog bat\n");
    // A 64-character string shaped like a revision but matching nothing is refused as stale.
    EXPECT_EQ(failure("replace_matches", {{"tab_id", id}, {"expected_revision", stale.substr(0, 64)}, {"query", "bat"},
                                          {"replacement", "rat"}}),
              stale);
}

TEST_F(QuorvelMCPTabToolsTest, SyntaxPreviewAndLines) {
    EditorDocument* plain = open("plain.txt", "one\ntwo\n");
    const std::string id = idOf(plain);

    // A preview needs Markdown, even to switch it off.
    for (const bool enabled : {true, false})
        EXPECT_EQ(failure("set_markdown_preview", {{"tab_id", id}, {"enabled", enabled}}),
                  "Choose Markdown syntax before opening a Markdown preview.");
    // Language names are matched exactly: lowercase "markdown" and the empty string are both
    // unknown.
    EXPECT_EQ(failure("set_syntax", {{"tab_id", id}, {"language", "markdown"}}),
              "Unknown syntax. Use a language listed by set_syntax.");
    EXPECT_EQ(failure("set_syntax", {{"tab_id", id}, {"language", ""}}),
              "Unknown syntax. Use a language listed by set_syntax.");
    EXPECT_EQ(answer("set_syntax", {{"tab_id", id}, {"language", "Markdown"}})["syntax"], "Markdown");
    EXPECT_EQ(answer("set_markdown_preview", {{"tab_id", id}, {"enabled", true}})["markdown_preview"], true);
    // "Automatic" removes the override, and detection picks Plain Text for a .txt file.
    EXPECT_EQ(answer("set_syntax", {{"tab_id", id}, {"language", "Automatic"}})["syntax"], "Plain Text");
    EXPECT_EQ(plain->languageOverride(), std::nullopt);

    // Lines: 1 to the number of lines (the empty line after the final break counts).
    const json second = answer("go_to_line", {{"tab_id", id}, {"line", 2}});
    EXPECT_EQ(second["location"], "Ln 2, Col 1");
    EXPECT_EQ(second["selection_utf16"], json::array({4, 0}));
    EXPECT_EQ(answer("go_to_line", {{"tab_id", id}, {"line", 1}})["location"], "Ln 1, Col 1");
    EXPECT_EQ(answer("go_to_line", {{"tab_id", id}, {"line", 3}})["location"], "Ln 3, Col 1");
    EXPECT_EQ(failure("go_to_line", {{"tab_id", id}, {"line", 4}}), "That line isn\u2019t in this document.");
    EXPECT_EQ(failure("go_to_line", {{"tab_id", id}, {"line", 0}}), "Invalid line.");
}

TEST_F(QuorvelMCPTabToolsTest, CleanUpsUndoAndFileFormats) {
    // The trailing spaces on "b" and the reversed line order let trim and sort each show an
    // effect.
    EditorDocument* document = open("format.txt", "b  \na\n");
    const std::string id = idOf(document);
    const auto withRevision = [&](json arguments) {
        arguments["tab_id"] = id;
        arguments["expected_revision"] = revisionOf(document);
        return arguments;
    };

    // Nothing to undo is no failure and changes nothing.
    const std::string initial = revisionOf(document);
    EXPECT_EQ(answer("undo_redo", withRevision({}))["revision"], initial);
    EXPECT_EQ(answer("undo_redo", withRevision({{"redo", true}}))["revision"], initial);

    // Operation names are case-sensitive, so "Trim" is refused.
    EXPECT_EQ(failure("clean_up_text", withRevision({{"operation", "Trim"}})), "Use trim, uppercase, lowercase or sort.");
    // Trim turns "b  \na\n" into "b\na\n", and sort then gives "a\nb\n".
    answer("clean_up_text", withRevision({{"operation", "trim"}}));
    answer("clean_up_text", withRevision({{"operation", "sort"}}));
    EXPECT_EQ(document->text(), u"a\nb\n");
    answer("clean_up_text", withRevision({{"operation", "uppercase"}}));
    EXPECT_EQ(document->text(), u"A\nB\n");

    // A format change alone moves the revision to the bytes a save would write.
    const json utf16 = answer("set_file_format", withRevision({{"encoding", "UTF-16 LE"}, {"line_ending", "CRLF"}}));
    // Only the format changed, yet the revision now hashes the UTF-16 LE CRLF bytes of the same
    // text.
    EXPECT_EQ(utf16["revision"], Sha256::hex(TextFileFormat{TextEncoding::utf16LE, LineEnding::crlf}.encode(u"A\nB\n")));
    EXPECT_EQ(document->text(), u"A\nB\n");
    // A call with neither setting keeps the current format and revision.
    EXPECT_EQ(answer("set_file_format", withRevision({}))["revision"], utf16["revision"]);
    // Encoding and line-ending names are matched exactly, so "utf-8", "lf" and the empty name are
    // refused, and CR is not offered.
    const std::pair<json, std::string> refused[] = {
        {{{"encoding", "utf-8"}}, "Unsupported encoding."},
        {{{"encoding", ""}}, "Unsupported encoding."},
        {{{"line_ending", "CR"}}, "Use LF or CRLF."},
        {{{"encoding", "UTF-8"}, {"line_ending", "lf"}}, "Use LF or CRLF."},
    };
    for (const auto& [arguments, message] : refused)
        EXPECT_EQ(failure("set_file_format", withRevision(arguments)), message) << arguments.dump();
    // The refused calls left the UTF-16 LE CRLF format in place.
    EXPECT_EQ(document->format(), (TextFileFormat{TextEncoding::utf16LE, LineEnding::crlf}));
    // The format change is itself an undo step: undoing it restores UTF-8 LF and the hash of the
    // plain bytes.
    EXPECT_EQ(answer("undo_redo", withRevision({}))["revision"],
              Sha256::hex(Bytes("A\nB\n")));
}

TEST_F(QuorvelMCPTabToolsTest, ImageTabsAreReadOnlyAndChecksComeBeforeChanges) {
    const auto picture = std::filesystem::path(dir.path().toStdString()) / "picture.png";
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
    EditorDocument* imageTab = app->openFileForMCP(picture);
    const std::string id = idOf(imageTab);
    // The edit and save calls carry an empty revision that would be stale, yet the read-only
    // refusal comes first, so the tab kind is checked before the revision.
    const json refused[] = {
        {{"name", "set_syntax"}, {"arguments", {{"tab_id", id}, {"language", "Markdown"}}}},
        {{"name", "go_to_line"}, {"arguments", {{"tab_id", id}, {"line", 1}}}},
        {{"name", "find_text"}, {"arguments", {{"tab_id", id}, {"query", "x"}}}},
        {{"name", "edit_text"}, {"arguments", {{"tab_id", id}, {"expected_revision", ""}, {"text", ""}}}},
        {{"name", "save_file"}, {"arguments", {{"tab_id", id}, {"expected_revision", ""}}}},
    };
    for (const json& params : refused)
        EXPECT_EQ(failure(params["name"], params["arguments"]), "This tab is a read-only image.") << params.dump();

    // A text that cannot be written in its format has no revision to compare with.
    EditorDocument* text = open("unwritable.txt", "x\n");
    // A lone high surrogate, 0xD800, cannot be encoded, so no revision can be computed and the
    // encoding error wins over the stale check.
    text->replace({0, 0}, std::u16string(1, char16_t(0xD800)), QStringLiteral("Typing"));
    EXPECT_EQ(failure("edit_text", {{"tab_id", idOf(text)}, {"expected_revision", ""}, {"text", ""}}),
              TextFileError(TextFileError::unsupportedEncoding).what());
}

TEST_F(QuorvelMCPTabToolsTest, SaveInPlaceWritesTheBytesAndNeverOverDiskChanges) {
    // An untitled tab has no path to save to in place, so the save is refused.
    EditorDocument* untitled = app->makeNewTab();
    EXPECT_EQ(failure("save_file", {{"tab_id", idOf(untitled)}, {"expected_revision", revisionOf(untitled)}}),
              "Choose an unused vault path for the untitled tab.");

    const auto path = write("saved.txt", "one\n");
    EditorDocument* document = app->openFileForMCP(path);
    edit(document, {{"text", "two\n"}});
    // Switching to CRLF before saving checks that the save writes the bytes the revision promised,
    // "two\r\n".
    answer("set_file_format", {{"tab_id", idOf(document)}, {"expected_revision", revisionOf(document)}, {"line_ending", "CRLF"}});
    const json saved = answer("save_file", {{"tab_id", idOf(document)}, {"expected_revision", revisionOf(document)}});
    EXPECT_EQ(saved["dirty"], false);
    EXPECT_EQ(saved["revision"], Sha256::hex(Bytes("two\r\n")));
    EXPECT_EQ(TextFileAccess::read(path), Bytes("two\r\n"));
    // A successful save also puts the path first among the recent paths.
    EXPECT_EQ(app->recentPaths().value(0), QString::fromStdString(path.string()));

    // Somebody else changed the file: the save fails and the disk keeps their bytes.
    TextFileAccess::write(Bytes("theirs\n"), path);
    edit(document, {{"text", "mine\n"}});
    // The revision matches the tab, yet the save is refused because the file changed on disk.
    EXPECT_EQ(failure("save_file", {{"tab_id", idOf(document)}, {"expected_revision", revisionOf(document)}}),
              TextFileError(TextFileError::diskChanged).what());
    EXPECT_EQ(TextFileAccess::read(path), Bytes("theirs\n"));
    // The unsaved edit stays in the tab, still marked dirty.
    EXPECT_TRUE(document->isDirty());
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The tools that work on open tabs the way a user does: through the document, window and
// application operations the menus use, so agent edits show at once and undo like typing.
#include "app/agent/QuorvelMCPTools.h"

#include "app/agent/MCPAccessError.h"
#include "app/editor/EditorDocument.h"
#include "app/editor/EditorTextView.h"
#include "app/editor/EditorWindow.h"
#include "app/editor/QuorvelApplication.h"
#include "app/settings/EditorPreferences.h"
#include "app/settings/Preferences.h"
#include "core/Cleanup.h"
#include "core/SearchQuery.h"
#include "core/SyntaxLanguage.h"
#include "core/TextEncoding.h"
#include "core/TextFileFormat.h"
#include "mcp/MCPToolResult.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QUndoStack>

#include <filesystem>
#include <limits>

namespace quorvel::QuorvelMCPTools {

using nlohmann::json;

namespace {

// Reads the search arguments in their order and compiles the pattern, so a pattern that does not
// compile fails before the document's search changes.
SearchQuery searchQuery(const Arguments& arguments) {
    SearchQuery query;
    query.pattern = arguments.utf16Text("query", 4000, false);
    query.isRegex = arguments.boolean("regex", false);
    query.matchCase = arguments.boolean("match_case", false);
    query.wholeWord = arguments.boolean("whole_word", false);
    query.wraps = arguments.boolean("wrap", true);
    // The compiled expression is thrown away here; the call matters only because a pattern that
    // does not compile throws, and findText and replaceMatches call this before setSearch, so a
    // bad regex leaves the tab's search untouched.
    query.expression();
    return query;
}

// Names are matched exactly and case-sensitively, so "Trim" or an empty operation falls through to
// the error listing the four accepted names.
Cleanup cleanup(const std::string& operation) {
    if (operation == "trim") return Cleanup::trim;
    if (operation == "uppercase") return Cleanup::uppercase;
    if (operation == "lowercase") return Cleanup::lowercase;
    if (operation == "sort") return Cleanup::sort;
    throw MCPAccessError("Use trim, uppercase, lowercase or sort.");
}

// The tab description with what an agent needs to chain its next call.
json tabState(const EditorDocument& document, bool reportsFind) {
    json state = metadata(document);
    // The revision is what an agent passes back as expected_revision, which controlTab checks
    // before its next change.
    state["revision"] = revision(document);
    const TextRange selection = document.editor()->selectedRange();
    // Sent as [location, length], so a selection of 3 units starting at unit 10 reads [10, 3].
    state["selection_utf16"] = json::array({selection.location, selection.length});
    // Only the search tools ask for this, through whenSearched; every other tool passes false and
    // the field is absent.
    if (reportsFind) state["find_status"] = document.findMessage().toStdString();
    return state;
}

// The reply of a tool that answers once background work is done. Unanswered when it goes (the tab
// closed meanwhile), it answers that the tab is gone, on a later turn of the event loop rather
// than from inside whatever is tearing the tab down.
class LaterAnswer {
public:
    explicit LaterAnswer(Reply reply) : reply_(std::move(reply)) {}
    // Still holding the reply means neither give nor fail ran, so the agent would otherwise never
    // hear back.
    ~LaterAnswer() {
        if (!reply_) return;
        QTimer::singleShot(0, qApp, [reply = std::move(reply_)] {
            reply(mcp::MCPToolResult::error(tabGone));
        });
    }
    // Not copyable, so only one holder can answer; whenSearched shares it through a shared_ptr
    // instead.
    LaterAnswer(const LaterAnswer&) = delete;
    LaterAnswer& operator=(const LaterAnswer&) = delete;

    template <typename Make>
    void give(Make make) {
        // Once answered, later give or fail calls do nothing, so the reply runs at most once.
        if (!reply_) return;
        Reply reply = std::move(reply_);
        // A moved-from std::function is not guaranteed empty; clearing it makes the check above
        // and the destructor see that the answer was given.
        reply_ = nullptr;
        // If building the result throws, for instance while reading the tab's state, the agent
        // gets an error result rather than no answer.
        try {
            reply(result(make()));
        } catch (const std::exception& error) {
            reply(mcp::MCPToolResult::error(error.what()));
        }
    }
    void fail(const std::exception& error) {
        if (!reply_) return;
        Reply reply = std::move(reply_);
        reply_ = nullptr;
        reply(mcp::MCPToolResult::error(error.what()));
    }

private:
    Reply reply_;
};

// What a search hands its outcome to: the tab state once it is applied, the stale-revision
// refusal when the text moved first, or, through the answer going away, that the tab is gone.
EditorDocument::SearchDone whenSearched(EditorDocument& document, Reply reply) {
    // LaterAnswer cannot be copied but the callback must be, so every copy shares one answer, and
    // it goes only with the last copy.
    auto answer = std::make_shared<LaterAnswer>(std::move(reply));
    // The QPointer turns null when the document is destroyed, which is how a closed tab is told
    // apart from a finished search.
    return [answer, searched = QPointer<EditorDocument>(&document)](bool applied) {
        if (!searched) return; // the tab closed: the answer says so when it goes
        // Not applied means the text changed before the search could act, so the agent is told its
        // revision is stale.
        if (!applied) return answer->fail(MCPAccessError(staleRevision));
        answer->give([&] { return tabState(*searched, true); });
    };
}

json settings(QuorvelApplication& store) {
    const EditorPreferences& editor = store.preferences().editor();
    return json{{"font_size", editor.fontSize}, {"wrap", editor.wrap}, {"line_numbers", editor.lineNumbers}};
}

} // namespace

json listTabs(const Call& call) {
    // Only the selected tab of the active window is marked active; a selected tab in any other
    // window reads false.
    const EditorWindow* active = call.store.activeWindow();
    json tabs = json::array();
    for (const EditorWindow* window : call.store.windows())
        for (const EditorDocument* document : window->documents().tabs()) {
            json description = metadata(*document);
            description["active"] = window == active && document->id() == window->documents().selectedID();
            tabs.push_back(std::move(description));
        }
    return json{{"tabs", std::move(tabs)}};
}

json newDocument(const Call& call) { return metadata(*call.store.makeNewTab()); }

json selectTab(const Call& call) {
    const auto [window, document] = tab(call.arguments, call.store);
    // Brings the window and tab forward the way a user's choice would and reports the tab's
    // metadata.
    call.store.showTab(window, document);
    return metadata(*document);
}

json closeTab(const Call& call) {
    const auto [window, document] = tab(call.arguments, call.store);
    // A dirty tab is refused rather than closed, so an agent can never discard unsaved edits.
    if (document->isDirty())
        throw MCPAccessError("The tab has unsaved edits. Save it or review it in Quorvel before closing.");
    // The identifier is read before closeTab so the reply does not need the document once it is
    // closed.
    const std::string closed = tabIdentifier(*document);
    window->closeTab(document);
    return json{{"closed", closed}};
}

json moveTabToNewWindow(const Call& call) {
    const auto [window, document] = tab(call.arguments, call.store);
    window->moveTabToNewWindow(document);
    return metadata(*document);
}

std::pair<EditorWindow*, EditorDocument*> controlTab(const Arguments& arguments, const QuorvelApplication& store) {
    const auto found = tab(arguments, store);
    // Image tabs are refused for every tool that goes through here; without expected_revision no
    // revision check is made.
    if (found.second->isImage()) throw MCPAccessError("This tab is a read-only image.");
    // The agent must show it has seen the bytes a save would write now.
    if (arguments.has("expected_revision")) checkRevision(arguments, revision(*found.second));
    return found;
}

json setMarkdownPreview(const Call& call) {
    EditorDocument& document = *controlTab(call.arguments, call.store).second;
    // The check uses the effective language, so a syntax chosen with set_syntax counts as well as
    // the detected one.
    if (document.effectiveLanguage() != SyntaxLanguage::markdown)
        throw MCPAccessError("Choose Markdown syntax before opening a Markdown preview.");
    // No default is given, so the call fails unless the agent says whether the preview should
    // show.
    document.setShowsPreview(call.arguments.boolean("enabled"));
    return tabState(document, false);
}

json setSyntax(const Call& call) {
    EditorDocument& document = *controlTab(call.arguments, call.store).second;
    const std::string language = call.arguments.text("language", 40, true);
    // "Automatic" clears the override; any other name must be a known language, else the call
    // fails and nothing changes.
    if (language == "Automatic") {
        document.setLanguageOverride(std::nullopt);
    } else if (const auto chosen = SyntaxLanguage::fromRawValue(language)) {
        document.setLanguageOverride(*chosen);
    } else {
        throw MCPAccessError("Unknown syntax. Use a language listed by set_syntax.");
    }
    return tabState(document, false);
}

json goToLine(const Call& call) {
    EditorDocument& document = *controlTab(call.arguments, call.store).second;
    // Arguments rejects 0 and below; a line past the end passes here and is refused by goToLine,
    // leaving the cursor where it was.
    const std::int64_t line = call.arguments.integer("line", 1, 1, std::numeric_limits<std::int64_t>::max());
    if (!document.goToLine(line)) throw MCPAccessError("That line isn\u2019t in this document.");
    return tabState(document, false);
}

void findText(const Call& call, Reply reply) {
    EditorDocument& document = *controlTab(call.arguments, call.store).second;
    // The query is compiled before setSearch, so an invalid pattern fails without touching the
    // document's search.
    const SearchQuery query = searchQuery(call.arguments);
    const bool backward = call.arguments.boolean("backward", false);
    document.setSearch(query);
    document.openFind();
    if (document.isShowingMarkdownPreview()) document.setShowsPreview(false);
    // The reply moves into the search's completion, so this returns at once and the agent is
    // answered when the search finishes or the tab goes.
    document.find(backward, whenSearched(document, std::move(reply)));
}

void replaceMatches(const Call& call, Reply reply) {
    EditorDocument& document = *controlTab(call.arguments, call.store).second;
    const SearchQuery query = searchQuery(call.arguments);
    const std::u16string replacement = call.arguments.utf16Text("replacement", 400000, true);
    const bool all = call.arguments.boolean("all", false);
    document.setSearch(query);
    document.setReplacement(replacement);
    // Without "all" only one match is replaced; either way the answer comes through whenSearched,
    // like a find.
    if (all)
        document.replaceAll(whenSearched(document, std::move(reply)));
    else
        document.replaceOne(whenSearched(document, std::move(reply)));
}

json editText(const Call& call) {
    EditorDocument& document = *controlTab(call.arguments, call.store).second;
    applyEdit(call.arguments, document);
    return tabState(document, false);
}

json cleanUpText(const Call& call) {
    EditorDocument& document = *controlTab(call.arguments, call.store).second;
    // The operation runs over the document as the cleanup command does, and unknown names fail in
    // cleanup before anything changes.
    document.apply(cleanup(call.arguments.text("operation", 15, true)));
    return tabState(document, false);
}

json undoRedo(const Call& call) {
    EditorDocument& document = *controlTab(call.arguments, call.store).second;
    QUndoStack& history = document.history();
    // An empty undo or redo history is not an error: the state is returned unchanged, and the
    // agent sees no new revision.
    if (call.arguments.boolean("redo", false)) {
        if (history.canRedo()) history.redo();
    } else if (history.canUndo()) {
        history.undo();
    }
    return tabState(document, false);
}

json setFileFormat(const Call& call) {
    EditorDocument& document = *controlTab(call.arguments, call.store).second;
    // Starts from the current format so only the supplied fields change; with neither supplied the
    // same format is applied again.
    TextFileFormat format = document.format();
    if (call.arguments.has("encoding")) {
        const auto encoding = textEncodingFromRawValue(call.arguments.text("encoding", 25, true));
        if (!encoding) throw MCPAccessError("Unsupported encoding.");
        format.encoding = *encoding;
    }
    if (call.arguments.has("line_ending")) {
        const auto lineEnding = lineEndingFromRawValue(call.arguments.text("line_ending", 6, true));
        if (!lineEnding) throw MCPAccessError("Use LF or CRLF.");
        format.lineEnding = *lineEnding;
    }
    document.changeFormat(format);
    return tabState(document, false);
}

json saveFile(const Call& call) {
    const auto [window, document] = controlTab(call.arguments, call.store);
    // Without path or vault_id the tab is saved where it already lives; an untitled tab has
    // nowhere to go and is refused.
    if (!call.arguments.has("path") && !call.arguments.has("vault_id")) {
        if (!document->url()) throw MCPAccessError("Choose an unused vault path for the untitled tab.");
        const std::filesystem::path file = *document->url();
        document->save(file);
        // Only this branch records the file as recent; the vault branch is left to
        // saveToVaultPath.
        call.store.noteRecent(file);
    } else {
        saveToVaultPath(call.arguments, call.store, *document);
    }
    // Runs after either branch so the window reflects the saved tab.
    window->syncWindow();
    return tabState(*document, false);
}

json getEditorSettings(const Call& call) { return settings(call.store); }

json setEditorSettings(const Call& call) {
    // Every setting is optional; an absent one keeps its current value, and a font size outside 9
    // to 32 is rejected before anything changes.
    const auto fontSize = call.arguments.optionalInteger("font_size", 9, 32);
    const auto wrap = call.arguments.optionalBoolean("wrap");
    const auto lineNumbers = call.arguments.optionalBoolean("line_numbers");
    EditorPreferences value = call.store.preferences().editor();
    if (fontSize) value.fontSize = static_cast<double>(*fontSize);
    if (wrap) value.wrap = *wrap;
    if (lineNumbers) value.lineNumbers = *lineNumbers;
    // The merged preferences are validated before they are stored, and the reply reads them back
    // from the store.
    call.store.preferences().setEditor(value.validated());
    return settings(call.store);
}

json setSidebar(const Call& call) {
    // Only the active window's sidebar changes, and the reply reports the visibility read back
    // from it.
    EditorWindow* window = call.store.activeWindow();
    if (!window) throw MCPAccessError("Open a Quorvel window first.");
    const bool visible = call.arguments.boolean("visible");
    window->documents().setShowsSidebar(visible);
    return json{{"visible", window->documents().showsSidebar()}};
}

namespace {

// Where `passage` first occurs in `text` at or after `from`, unit for unit, read a window at a
// time so that a large text is never copied whole.
std::optional<std::int64_t> findExact(const TextSnapshot& text, std::u16string_view passage, std::int64_t from) {
    const auto m = static_cast<std::int64_t>(passage.size());
    // Windows step 65536 units, or the passage length when that is longer, so each read still
    // holds a whole passage.
    const std::int64_t step = std::max<std::int64_t>(std::int64_t{1} << 16, m);
    // With a 3-unit passage, the first window covers units 0 to 65537 and the next starts at
    // 65536, so a match starting at 65535 lies whole in the first.
    for (std::int64_t start = from; start + m <= text.length(); start += step) {
        // Windows overlap by the passage's length less one, so no occurrence falls between two.
        const std::u16string window = text.text({start, step + m - 1});
        const std::size_t at = window.find(passage);
        if (at != std::u16string::npos) return start + static_cast<std::int64_t>(at);
    }
    return std::nullopt;
}

} // namespace

void applyEdit(const Arguments& arguments, EditorDocument& document) {
    static const QString action = QStringLiteral("Edit with MCP");
    // Two modes that exclude each other: the whole text, or one exact passage and its replacement.
    if (arguments.has("text")) {
        if (arguments.has("old_text") || arguments.has("new_text"))
            throw MCPAccessError("Supply text or a single exact passage, not both.");
        const std::u16string text = arguments.utf16Text("text", 400000, true);
        // The whole text is replaced as one undoable "Edit with MCP" step, as if the user had
        // selected all and typed.
        document.replace({0, document.snapshot().length()}, text, action);
        return;
    }
    const std::u16string passage = arguments.utf16Text("old_text", 400000, false);
    const std::u16string replacement = arguments.utf16Text("new_text", 400000, true);
    const TextSnapshot& text = document.snapshot();
    // The search starts at unit 0, so the whole document is scanned, not just what follows the
    // selection.
    const std::optional<std::int64_t> found = findExact(text, passage, 0);
    if (!found) throw MCPAccessError("The exact passage was not found.");
    // Starting one unit later finds an overlapping second occurrence too ("aa" in "aaa").
    if (findExact(text, passage, *found + 1))
        throw MCPAccessError("The passage occurs more than once. Include more surrounding text.");
    // Only the one occurrence found changes, as a single undoable step under the same action name.
    document.replace({*found, static_cast<std::int64_t>(passage.size())}, replacement, action);
}

} // namespace quorvel::QuorvelMCPTools

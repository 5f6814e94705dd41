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
    query.expression();
    return query;
}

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
    state["revision"] = revision(document);
    const TextRange selection = document.editor()->selectedRange();
    state["selection_utf16"] = json::array({selection.location, selection.length});
    if (reportsFind) state["find_status"] = document.findMessage().toStdString();
    return state;
}

const char* const staleRevision =
    "The revision is stale. Read the current file and review the differences before retrying.";

// The reply of a tool that answers once background work is done. Unanswered when it goes (the tab
// closed meanwhile), it answers that the tab is gone, on a later turn of the event loop rather
// than from inside whatever is tearing the tab down.
class LaterAnswer {
public:
    explicit LaterAnswer(Reply reply) : reply_(std::move(reply)) {}
    ~LaterAnswer() {
        if (!reply_) return;
        QTimer::singleShot(0, qApp, [reply = std::move(reply_)] { reply(errorResult("This tab is no longer open.")); });
    }
    LaterAnswer(const LaterAnswer&) = delete;
    LaterAnswer& operator=(const LaterAnswer&) = delete;

    template <typename Make>
    void give(Make make) {
        if (!reply_) return;
        Reply reply = std::move(reply_);
        reply_ = nullptr;
        try {
            reply(result(make()));
        } catch (const std::exception& error) {
            reply(errorResult(error.what()));
        }
    }
    void fail(const std::exception& error) {
        if (!reply_) return;
        Reply reply = std::move(reply_);
        reply_ = nullptr;
        reply(errorResult(error.what()));
    }

private:
    Reply reply_;
};

} // namespace

json settings(QuorvelApplication& store) {
    const EditorPreferences& editor = store.preferences().editor();
    return json{{"font_size", editor.fontSize}, {"wrap", editor.wrap}, {"line_numbers", editor.lineNumbers}};
}

json listTabs(const QuorvelApplication& store) {
    const EditorWindow* active = store.activeWindow();
    json tabs = json::array();
    for (const EditorWindow* window : store.windows())
        for (const EditorDocument* document : window->documents().tabs()) {
            json description = metadata(*document);
            description["active"] = window == active && document->id() == window->documents().selectedID();
            tabs.push_back(std::move(description));
        }
    return json{{"tabs", std::move(tabs)}};
}

json setEditorSettings(const Arguments& arguments, QuorvelApplication& store) {
    const auto fontSize = arguments.optionalInteger("font_size", 9, 32);
    const auto wrap = arguments.optionalBoolean("wrap");
    const auto lineNumbers = arguments.optionalBoolean("line_numbers");
    EditorPreferences value = store.preferences().editor();
    if (fontSize) value.fontSize = static_cast<double>(*fontSize);
    if (wrap) value.wrap = *wrap;
    if (lineNumbers) value.lineNumbers = *lineNumbers;
    store.preferences().setEditor(value.validated());
    return settings(store);
}

json setSidebar(const Arguments& arguments, QuorvelApplication& store) {
    EditorWindow* window = store.activeWindow();
    if (!window) throw MCPAccessError("Open a Quorvel window first.");
    const bool visible = arguments.boolean("visible");
    window->documents().setShowsSidebar(visible);
    return json{{"visible", window->documents().showsSidebar()}};
}

json controlTab(std::string_view name, const Arguments& arguments, QuorvelApplication& store) {
    const auto [window, document] = tab(arguments, store);
    if (name == "select_tab") {
        window->show();
        window->raise();
        window->activateWindow();
        store.noteActivated(window);
        window->select(document);
        return metadata(*document);
    }
    if (name == "close_tab") {
        if (document->isDirty())
            throw MCPAccessError("The tab has unsaved edits. Save it or review it in Quorvel before closing.");
        const std::string closed = tabIdentifier(*document);
        window->closeTab(document);
        return json{{"closed", closed}};
    }
    if (name == "move_tab_to_new_window") {
        EditorDocument* moved = window->documents().take(document);
        window->application().newWindow({moved});
        window->syncWindow();
        return metadata(*moved);
    }

    if (document->isImage()) throw MCPAccessError("This tab is a read-only image.");
    // The agent must show it has seen the bytes a save would write now.
    if (arguments.has("expected_revision")) checkRevision(arguments, revision(*document));

    if (name == "set_markdown_preview") {
        if (document->effectiveLanguage() != SyntaxLanguage::markdown)
            throw MCPAccessError("Choose Markdown syntax before opening a Markdown preview.");
        document->setShowsPreview(arguments.boolean("enabled"));
    } else if (name == "set_syntax") {
        const std::string language = arguments.text("language", 40, true);
        if (language == "Automatic") {
            document->setLanguageOverride(std::nullopt);
        } else if (const auto chosen = SyntaxLanguage::fromRawValue(language)) {
            document->setLanguageOverride(*chosen);
        } else {
            throw MCPAccessError("Unknown syntax. Use a language listed by set_syntax.");
        }
    } else if (name == "go_to_line") {
        const std::int64_t line = arguments.integer("line", 1, 1, std::numeric_limits<std::int64_t>::max());
        if (!document->goToLine(line)) throw MCPAccessError("That line isn\u2019t in this document.");
    } else if (name == "edit_text") {
        applyEdit(arguments, *document);
    } else if (name == "clean_up_text") {
        document->apply(cleanup(arguments.text("operation", 15, true)));
    } else if (name == "undo_redo") {
        QUndoStack& history = document->history();
        if (arguments.boolean("redo", false)) {
            if (history.canRedo()) history.redo();
        } else if (history.canUndo()) {
            history.undo();
        }
    } else if (name == "set_file_format") {
        TextFileFormat format = document->format();
        if (arguments.has("encoding")) {
            const auto encoding = textEncodingFromRawValue(arguments.text("encoding", 25, true));
            if (!encoding) throw MCPAccessError("Unsupported encoding.");
            format.encoding = *encoding;
        }
        if (arguments.has("line_ending")) {
            const auto lineEnding = lineEndingFromRawValue(arguments.text("line_ending", 6, true));
            if (!lineEnding) throw MCPAccessError("Use LF or CRLF.");
            format.lineEnding = *lineEnding;
        }
        document->changeFormat(format);
    } else if (name == "save_file") {
        if (!arguments.has("path") && !arguments.has("vault_id")) {
            if (!document->url()) throw MCPAccessError("Choose an unused vault path for the untitled tab.");
            const std::filesystem::path file = *document->url();
            document->save(file);
            store.noteRecent(file);
        } else {
            saveToVaultPath(arguments, store, *document);
        }
        window->syncWindow();
    } else {
        throw MCPAccessError("Unknown Quorvel tool.");
    }
    return tabState(*document, false);
}

void searchTab(std::string_view name, const Arguments& arguments, QuorvelApplication& store, Reply reply) {
    EditorDocument* document = tab(arguments, store).second;
    if (document->isImage()) throw MCPAccessError("This tab is a read-only image.");
    if (arguments.has("expected_revision")) checkRevision(arguments, revision(*document));
    const SearchQuery query = searchQuery(arguments);
    const bool finding = name == "find_text";
    const bool backward = finding && arguments.boolean("backward", false);
    const std::u16string replacement = finding ? std::u16string() : arguments.utf16Text("replacement", 400000, true);
    const bool all = !finding && arguments.boolean("all", false);

    auto answer = std::make_shared<LaterAnswer>(std::move(reply));
    const QPointer<EditorDocument> searched(document);
    EditorDocument::SearchDone done = [answer, searched](bool applied) {
        if (!searched) return; // the tab closed: the answer says so when it goes
        if (!applied) return answer->fail(MCPAccessError(staleRevision));
        answer->give([&] { return tabState(*searched, true); });
    };
    document->setSearch(query);
    if (finding) {
        document->openFind();
        if (document->isShowingMarkdownPreview()) document->setShowsPreview(false);
        document->find(backward, std::move(done));
        return;
    }
    document->setReplacement(replacement);
    if (all)
        document->replaceAll(std::move(done));
    else
        document->replaceOne(std::move(done));
}

void applyEdit(const Arguments& arguments, EditorDocument& document) {
    static const QString action = QStringLiteral("Edit with MCP");
    if (arguments.has("text")) {
        if (arguments.has("old_text") || arguments.has("new_text"))
            throw MCPAccessError("Supply text or a single exact passage, not both.");
        const std::u16string text = arguments.utf16Text("text", 400000, true);
        document.replace({0, static_cast<std::int64_t>(document.text().size())}, text, action);
        return;
    }
    const std::u16string passage = arguments.utf16Text("old_text", 400000, false);
    const std::u16string replacement = arguments.utf16Text("new_text", 400000, true);
    const std::u16string_view text = document.text();
    const std::size_t found = text.find(passage);
    if (found == std::u16string_view::npos) throw MCPAccessError("The exact passage was not found.");
    // Starting one unit later finds an overlapping second occurrence too ("aa" in "aaa").
    if (text.find(passage, found + 1) != std::u16string_view::npos)
        throw MCPAccessError("The passage occurs more than once. Include more surrounding text.");
    document.replace({static_cast<std::int64_t>(found), static_cast<std::int64_t>(passage.size())}, replacement,
                     action);
}

} // namespace quorvel::QuorvelMCPTools

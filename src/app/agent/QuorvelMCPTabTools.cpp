// SPDX-License-Identifier: GPL-3.0-or-later
// The tools that work on open tabs the way a user does: through the document, window and
// application operations the menus use, so agent edits show at once and undo like typing.
#include "app/agent/QuorvelMCPTools.h"

#include "app/agent/MCPAccessError.h"
#include "app/editor/EditorDocument.h"
#include "app/editor/EditorWindow.h"
#include "app/editor/QuorvelApplication.h"
#include "app/settings/EditorPreferences.h"
#include "app/settings/Preferences.h"

namespace quorvel::QuorvelMCPTools {

using nlohmann::json;

namespace {

const std::string notAvailable = "This tool is not available yet.";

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
    throw MCPAccessError(notAvailable);
}

void applyEdit(const Arguments&, EditorDocument&) { throw MCPAccessError(notAvailable); }

} // namespace quorvel::QuorvelMCPTools

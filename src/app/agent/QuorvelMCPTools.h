// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editor's MCP tools: the fixed catalogue agents list, the server instructions, and the one
// dispatcher every tool call goes through (argument checks, the write gate, results), with the
// pieces the tools share. Everything here runs on the main thread.

#include "core/Bytes.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct evp_md_ctx_st;

namespace quorvel {

class EditorDocument;
class EditorWindow;
class FolderVault;
class QuorvelApplication;

namespace QuorvelMCPTools {

// The 27 tool definitions in "tools/list" order; built on first use, never changed afterwards.
const nlohmann::json& tools();
// The "instructions" of every initialize result.
const std::string& instructions();

// One definition: the property groups (objects of argument name → property schema) merged left
// to right, the input schema closed to other arguments, annotations derived from the two flags.
nlohmann::json tool(std::string_view name, std::string_view description,
                    std::initializer_list<nlohmann::json> properties, const std::vector<std::string>& required,
                    bool writes, bool destructive);

// Typed access to a call's "arguments"; every reader throws MCPAccessError with the agent's
// message. A JSON null is a value of the wrong type, never an absent argument.
class Arguments {
public:
    // A non-object value counts as no arguments at all.
    explicit Arguments(nlohmann::json object);

    const nlohmann::json& object() const { return object_; }
    bool has(std::string_view name) const;

    // A string of at most `max` UTF-8 bytes, not empty unless `allowEmpty`; absent fails.
    std::string text(std::string_view name, std::size_t max, bool allowEmpty) const;
    // The same string in the editor's UTF-16 units.
    std::u16string utf16Text(std::string_view name, std::size_t max, bool allowEmpty) const;
    // An integer within [minimum, maximum]; absent gives `fallback`.
    std::int64_t integer(std::string_view name, std::int64_t fallback, std::int64_t minimum,
                         std::int64_t maximum) const;
    std::optional<std::int64_t> optionalInteger(std::string_view name, std::int64_t minimum,
                                                std::int64_t maximum) const;
    // Absent gives `fallback`, or fails with "Missing {name}." when there is none.
    bool boolean(std::string_view name, std::optional<bool> fallback = std::nullopt) const;
    std::optional<bool> optionalBoolean(std::string_view name) const;

private:
    const nlohmann::json* find(std::string_view name) const;

    nlohmann::json object_;
};

// A successful tool result: one text block of compact JSON with sorted keys.
nlohmann::json result(const nlohmann::json& object);
// A failed tool result: one text block holding the message.
nlohmann::json errorResult(std::string_view message);
// Lowercase hexadecimal SHA-256 (64 characters).
std::string digest(BytesView bytes);
// The same of bytes handed over in pieces.
class Digester {
public:
    Digester();
    ~Digester();
    Digester(const Digester&) = delete;
    Digester& operator=(const Digester&) = delete;
    void update(BytesView bytes);
    // The digest of everything so far; once only.
    std::string hex();

private:
    evp_md_ctx_st* context_;
};
// "tab_id" of a document: its UUID in upper case with hyphens.
std::string tabIdentifier(const EditorDocument& document);
// The document revision: the digest of the exact bytes a save would write now. Throws the
// encoding failure when the text cannot be written in the document's format.
std::string revision(const EditorDocument& document);
// Reads "expected_revision"; throws the stale-revision refusal unless it equals `current`.
void checkRevision(const Arguments& arguments, const std::string& current);
// The tab description agents see.
nlohmann::json metadata(const EditorDocument& document);
// The window and document of "tab_id"; throws "This tab is no longer open." when none has it.
std::pair<EditorWindow*, EditorDocument*> tab(const Arguments& arguments, const QuorvelApplication& store);

// Receives the finished tool result object (success or error result), exactly once.
using Reply = std::function<void(nlohmann::json toolResult)>;

// Runs one "tools/call" (`params` holds "name" and "arguments") against `store` and hands the
// tool result to `reply`: at once for every tool except a file search and a search in a tab,
// which reply from the main thread after their background work. A failure before that point is thrown, its what() being
// the message for the agent. `authorization` is asked only for writing tools, at the gate (and
// once more by "trash_file" just before it moves the file).
void call(const nlohmann::json& params, QuorvelApplication& store, bool allowsWriting,
          const std::function<bool()>& authorization, Reply reply);

// The tool implementations the dispatcher hands calls to, after the arguments have passed the
// schema check and the write gate. Each throws its failure (MCPAccessError or the underlying
// file, text or preference error) and changes nothing when it does.

// Vault files (QuorvelMCPFileTools.cpp).
// The vault of "vault_id"; throws "Open the folder in Quorvel before accessing it." when no
// available vault has that identifier.
FolderVault& resolveVault(const Arguments& arguments, const QuorvelApplication& store);
nlohmann::json listVaults(const QuorvelApplication& store);
// "list_files" and "search_files" (`searching`): reads its arguments at once, scans in the
// background and replies on the main thread.
void findFiles(const Arguments& arguments, QuorvelApplication& store, bool searching, Reply reply);
nlohmann::json read(const Arguments& arguments, QuorvelApplication& store);
// "open_file": the tab of a vault file, opened or found.
nlohmann::json openFile(const Arguments& arguments, QuorvelApplication& store);
// The part of "save_file" that names a vault path ("vault_id" and "path"): an untitled document
// becomes the new file, a named one writes a copy there and stays bound to its own file.
void saveToVaultPath(const Arguments& arguments, QuorvelApplication& store, EditorDocument& document);
nlohmann::json manageFile(std::string_view name, const Arguments& arguments, QuorvelApplication& store,
                          const std::function<bool()>& authorization);

// Tabs and editing (QuorvelMCPTabTools.cpp).
nlohmann::json listTabs(const QuorvelApplication& store);
nlohmann::json settings(QuorvelApplication& store);
nlohmann::json setEditorSettings(const Arguments& arguments, QuorvelApplication& store);
nlohmann::json setSidebar(const Arguments& arguments, QuorvelApplication& store);
// Every tab tool not handled above or below: select, close, move, preview, syntax, lines, edits,
// clean-ups, undo, format and save.
nlohmann::json controlTab(std::string_view name, const Arguments& arguments, QuorvelApplication& store);
// "find_text" and "replace_matches": the search runs in the background and `reply` hears the tab
// state once its outcome is applied (or the stale-revision refusal when the text moved first).
void searchTab(std::string_view name, const Arguments& arguments, QuorvelApplication& store, Reply reply);
// "edit_text" on the live text of `document`: the whole text, or one exact unique passage.
void applyEdit(const Arguments& arguments, EditorDocument& document);

} // namespace QuorvelMCPTools

} // namespace quorvel

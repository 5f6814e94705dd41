// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editor's MCP tools: one table that defines each tool once (name, description, schema,
// access and handler), the catalogue agents list, generated from it, the server instructions,
// and the one dispatcher every tool call goes through (argument checks, the write gate,
// results), with the pieces the tools share. Everything here runs on the main thread.
//
// Adding a tool: write its handler beside its kin (QuorvelMCPFileTools.cpp for vault files,
// QuorvelMCPTabTools.cpp for tabs and settings), declare it below and add its row to the table
// (QuorvelMCPCatalogue.cpp); the golden catalogue in the tests shows the new entry.

#include "core/Bytes.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvel {

class EditorDocument;
class EditorWindow;
class FolderVault;
class QuorvelApplication;

namespace QuorvelMCPTools {

// What a tool may do to the user's files and editor. It decides the tool's annotations, and
// every tool that does not only read passes the write gate.
enum class ToolAccess { reads, writes, destructive };

class Arguments;

// Receives the finished tool result object (success or error result), exactly once.
using Reply = std::function<void(nlohmann::json toolResult)>;

// What a handler works with: the call's arguments (already checked against the schema), the
// store, and the write authorization, which "trash_file" asks once more just before it acts.
struct Call {
    const Arguments& arguments;
    QuorvelApplication& store;
    const std::function<bool()>& authorization;
};

// A tool's own work. It throws its failure (MCPAccessError or the underlying file, text or
// preference error) and changes nothing when it does.
// Most tools answer at once with the object their result carries...
using Answer = nlohmann::json (*)(const Call& call);
// ...a few work in the background and reply from the main thread when they are done.
using AnswerLater = void (*)(const Call& call, Reply reply);

struct Tool {
    std::string_view name;
    ToolAccess access;
    std::variant<Answer, AnswerLater> handler;
    std::string_view description;
    // Property groups (objects of argument name → property schema), merged left to right.
    std::vector<nlohmann::json> properties;
    std::vector<std::string> required;
};

// The 27 tools in "tools/list" order; built on first use, never changed afterwards.
const std::vector<Tool>& table();
// Their definitions as "tools/list" answers them, in the same order.
const nlohmann::json& tools();
// The "instructions" of every initialize result.
const std::string& instructions();

// One definition: the property groups merged, the input schema closed to other arguments,
// annotations derived from the access.
nlohmann::json tool(std::string_view name, std::string_view description,
                    const std::vector<nlohmann::json>& properties, const std::vector<std::string>& required,
                    ToolAccess access);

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
// "tab_id" of a document: its UUID in upper case with hyphens.
std::string tabIdentifier(const EditorDocument& document);
// The document revision: the digest of the exact bytes a save would write now. Throws the
// encoding failure when the text cannot be written in the document's format.
std::string revision(const EditorDocument& document);
// The refusal of a call whose "expected_revision" is not the current one.
inline constexpr const char* staleRevision =
    "The revision is stale. Read the current file and review the differences before retrying.";
// Reads "expected_revision"; throws the stale-revision refusal unless it equals `current`.
void checkRevision(const Arguments& arguments, const std::string& current);
// The tab description agents see.
nlohmann::json metadata(const EditorDocument& document);
// The refusal of a call on a tab that no window has (any more).
inline constexpr const char* tabGone = "This tab is no longer open.";
// The window and document of "tab_id"; throws the tab-gone refusal when none has it.
std::pair<EditorWindow*, EditorDocument*> tab(const Arguments& arguments, const QuorvelApplication& store);

// Runs one "tools/call" (`params` holds "name" and "arguments") against `store` and hands the
// tool result to `reply`: at once, or from the main thread after the background work of the
// tools that answer later. A failure before that point is thrown, its what() being the message
// for the agent. `authorization` is asked only for writing tools, at the gate (and once more by
// "trash_file" just before it moves the file).
void call(const nlohmann::json& params, QuorvelApplication& store, bool allowsWriting,
          const std::function<bool()>& authorization, Reply reply);

// The handlers the table names, in catalogue order within each file.

// Vault files (QuorvelMCPFileTools.cpp).
nlohmann::json listVaults(const Call& call);
void listFiles(const Call& call, Reply reply);
void searchFiles(const Call& call, Reply reply);
nlohmann::json readFile(const Call& call);
nlohmann::json openFile(const Call& call);
nlohmann::json createFile(const Call& call);
nlohmann::json createFolder(const Call& call);
nlohmann::json renameFile(const Call& call);
nlohmann::json trashFile(const Call& call);
// The vault of "vault_id"; throws "Open the folder in Quorvel before accessing it." when no
// available vault has that identifier.
FolderVault& resolveVault(const Arguments& arguments, const QuorvelApplication& store);
// The part of "save_file" that names a vault path ("vault_id" and "path"): an untitled document
// becomes the new file, a named one writes a copy there and stays bound to its own file.
void saveToVaultPath(const Arguments& arguments, QuorvelApplication& store, EditorDocument& document);

// Tabs, editing and settings (QuorvelMCPTabTools.cpp).
nlohmann::json listTabs(const Call& call);
nlohmann::json newDocument(const Call& call);
nlohmann::json selectTab(const Call& call);
nlohmann::json closeTab(const Call& call);
nlohmann::json moveTabToNewWindow(const Call& call);
nlohmann::json setMarkdownPreview(const Call& call);
nlohmann::json setSyntax(const Call& call);
nlohmann::json goToLine(const Call& call);
// "find_text" and "replace_matches": the search runs in the background and the reply carries
// the tab state once its outcome is applied (or the stale-revision refusal when the text moved
// first).
void findText(const Call& call, Reply reply);
void replaceMatches(const Call& call, Reply reply);
nlohmann::json editText(const Call& call);
nlohmann::json cleanUpText(const Call& call);
nlohmann::json undoRedo(const Call& call);
nlohmann::json setFileFormat(const Call& call);
nlohmann::json saveFile(const Call& call);
nlohmann::json getEditorSettings(const Call& call);
nlohmann::json setEditorSettings(const Call& call);
nlohmann::json setSidebar(const Call& call);
// The first half every tool on a tab's text shares: the tab of "tab_id", refused when it shows
// an image, and, when the call names one, "expected_revision" checked against the bytes a save
// would write now.
std::pair<EditorWindow*, EditorDocument*> controlTab(const Arguments& arguments, const QuorvelApplication& store);
// "edit_text" on the live text of `document`: the whole text, or one exact unique passage.
void applyEdit(const Arguments& arguments, EditorDocument& document);

} // namespace QuorvelMCPTools

} // namespace quorvel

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

namespace quorvel {

class EditorDocument;
class EditorWindow;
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
// The tab description agents see.
nlohmann::json metadata(const EditorDocument& document);
// The window and document of "tab_id"; throws "This tab is no longer open." when none has it.
std::pair<EditorWindow*, EditorDocument*> tab(const Arguments& arguments, const QuorvelApplication& store);

// Runs one "tools/call" (`params` holds "name" and "arguments") against `store`. Answers the
// success result; every failure is thrown, its what() being the message for the agent.
// `authorization` is asked only for writing tools, at the moment of the gate.
nlohmann::json call(const nlohmann::json& params, QuorvelApplication& store, bool allowsWriting,
                    const std::function<bool()>& authorization);

} // namespace QuorvelMCPTools

} // namespace quorvel

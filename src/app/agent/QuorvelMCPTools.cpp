// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/agent/QuorvelMCPTools.h"

#include "app/agent/MCPAccessError.h"
#include "app/editor/EditorDocument.h"
#include "app/editor/EditorWindow.h"
#include "app/editor/QuorvelApplication.h"
#include "core/JSONWriter.h"
#include "core/Sha256.h"
#include "mcp/MCPToolResult.h"

#include <QString>
#include <QUuid>

#include <cctype>
#include <limits>
#include <unordered_map>

namespace quorvel::QuorvelMCPTools {

using nlohmann::json;

namespace {

const std::string unknownTool = "Unknown Quorvel tool.";
const std::string badArguments = "Missing required or unexpected tool argument.";
// The refusal call throws when a tool that changes something fails the write gate.
const std::string readOnly =
    "MCP is read only. Enable Read & write in Quorvel Settings \u2192 Integrations \u2192 MCP to allow changes.";

// For example, invalid("tab_id") gives the message "Invalid tab_id.".
MCPAccessError invalid(std::string_view name) { return MCPAccessError("Invalid " + std::string(name) + "."); }

// Hexadecimal digits in either case with the standard 8-4-4-4-12 hyphenation, nothing else.
bool isCanonicalUUID(std::string_view text) {
    // 32 hex digits plus 4 hyphens make 36 characters.
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast keeps std::isxdigit away from negative char values, which it does not accept.
        if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// The position of `name` in the table and the catalogue.
std::size_t indexOf(std::string_view name) {
    // The map is built once, on the first call; its string_view keys point at the table's names,
    // which the table keeps unchanged, and a duplicate name keeps its first position.
    static const std::unordered_map<std::string_view, std::size_t> positions = [] {
        std::unordered_map<std::string_view, std::size_t> byName;
        for (std::size_t i = 0; i < table().size(); ++i) byName.emplace(table()[i].name, i);
        return byName;
    }();
    const auto found = positions.find(name);
    if (found == positions.end()) throw MCPAccessError(unknownTool);
    return found->second;
}

void checkArguments(const json& entry, const json& arguments) {
    // The catalogue entry at the table's index supplies the schema, so the check follows exactly
    // what agents were shown.
    const json& schema = entry["inputSchema"];
    const json& allowed = schema["properties"];
    // Any argument the schema does not list is refused.
    for (const auto& [name, value] : arguments.items())
        if (!allowed.contains(name)) throw MCPAccessError(badArguments);
    // A required argument that is present as JSON null counts as given here; its typed reader
    // refuses it later.
    for (const json& name : schema["required"])
        if (!arguments.contains(name.get_ref<const std::string&>())) throw MCPAccessError(badArguments);
}

} // namespace

// Taking the object by value lets the caller move it in without a copy.
Arguments::Arguments(json object) : object_(object.is_object() ? std::move(object) : json::object()) {}

const json* Arguments::find(std::string_view name) const {
    const auto it = object_.find(std::string(name));
    return it == object_.end() ? nullptr : &*it;
}

bool Arguments::has(std::string_view name) const { return find(name) != nullptr; }

std::string Arguments::text(std::string_view name, std::size_t max, bool allowEmpty) const {
    const json* value = find(name);
    // An argument that is absent, null or not a string gives "Invalid {name}.".
    if (!value || !value->is_string()) throw invalid(name);
    const auto& text = value->get_ref<const std::string&>();
    // The limit counts UTF-8 bytes, not characters; "é" uses 2 of them.
    if (text.size() > max || (!allowEmpty && text.empty())) throw invalid(name);
    return text;
}

std::u16string Arguments::utf16Text(std::string_view name, std::size_t max, bool allowEmpty) const {
    // The length was checked in UTF-8 bytes before conversion, so `max` does not bound UTF-16
    // units.
    return QString::fromStdString(text(name, max, allowEmpty)).toStdU16String();
}

std::optional<std::int64_t> Arguments::optionalInteger(std::string_view name, std::int64_t minimum,
                                                       std::int64_t maximum) const {
    const json* value = find(name);
    if (!value) return std::nullopt;
    // The JSON library keeps non-negative integers as unsigned; 2^63, for example, exceeds the
    // largest int64_t and is refused before the cast.
    if (value->is_number_unsigned()) {
        // Above the largest signed value the number cannot be in any range we accept.
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw invalid(name);
        const auto signedNumber = static_cast<std::int64_t>(number);
        if (signedNumber < minimum || signedNumber > maximum) throw invalid(name);
        return signedNumber;
    }
    // Floating values such as 3.0 are refused, like any other non-integer.
    if (!value->is_number_integer()) throw invalid(name);
    const auto number = value->get<std::int64_t>();
    if (number < minimum || number > maximum) throw invalid(name);
    return number;
}

std::int64_t Arguments::integer(std::string_view name, std::int64_t fallback, std::int64_t minimum,
                                std::int64_t maximum) const {
    // The fallback is returned as given and is not checked against the range.
    return optionalInteger(name, minimum, maximum).value_or(fallback);
}

std::optional<bool> Arguments::optionalBoolean(std::string_view name) const {
    const json* value = find(name);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) throw invalid(name);
    return value->get<bool>();
}

bool Arguments::boolean(std::string_view name, std::optional<bool> fallback) const {
    if (const auto value = optionalBoolean(name)) return *value;
    if (fallback) return *fallback;
    throw MCPAccessError("Missing " + std::string(name) + ".");
}

// The object is serialised compactly and carried as the result's text block.
json result(const json& object) { return mcp::MCPToolResult::text(writeJSON(object, JSONStyle::compact)); }

void checkRevision(const Arguments& arguments, const std::string& current) {
    // The comparison is exact, so letter case matters and an empty argument matches only an empty
    // current revision.
    if (arguments.text("expected_revision", 64, true) != current)
        throw MCPAccessError(staleRevision);
}

std::string tabIdentifier(const EditorDocument& document) {
    // QUuid writes lowercase digits; the upper-case form gives 36 characters that tab() reads
    // back.
    return document.id().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::string revision(const EditorDocument& document) {
    // A clean document would write the bytes it last read or wrote: the codec gives back exactly
    // the bytes it decoded.
    if (!document.isDirty())
        if (std::optional<std::string> saved = document.savedDigest()) return *saved;
    // Otherwise the bytes a save would write, hashed piece by piece as they are encoded.
    Sha256 digest;
    // Encoding streams its pieces into the digest, so the full encoded file is never held in
    // memory.
    document.format().encode(document.snapshot(), [&](BytesView piece) { digest.update(piece); });
    return digest.hex();
}

json metadata(const EditorDocument& document) {
    // A document without a URL is named "Untitled" and reports saved as false.
    return json{
        {"tab_id", tabIdentifier(document)},
        {"name", document.url() ? document.url()->filename().string() : std::string("Untitled")},
        {"kind", document.isImage() ? "image" : "text"},
        {"dirty", document.isDirty()},
        {"syntax", std::string(document.effectiveLanguage().rawValue())},
        {"markdown_preview", document.isShowingMarkdownPreview()},
        {"location", document.caret().toStdString()},
        {"saved", document.url().has_value()},
    };
}

std::pair<EditorWindow*, EditorDocument*> tab(const Arguments& arguments, const QuorvelApplication& store) {
    // Text longer than 36 bytes or badly shaped gets the tab-gone refusal rather than "Invalid
    // tab_id.".
    const std::string text = arguments.text("tab_id", 50, true);
    if (!isCanonicalUUID(text)) throw MCPAccessError(tabGone);
    const QUuid id = QUuid::fromString(QLatin1String(text.data(), static_cast<qsizetype>(text.size())));
    if (id.isNull()) throw MCPAccessError(tabGone);
    // Every window's tabs are searched in order, and the first document with that id wins.
    for (EditorWindow* window : store.windows())
        for (EditorDocument* document : window->documents().tabs())
            if (document->id() == id) return {window, document};
    throw MCPAccessError(tabGone);
}

void call(const json& params, QuorvelApplication& store, bool allowsWriting,
          const std::function<bool()>& authorization, Reply reply) {
    if (!params.is_object() || !params.contains("name") || !params["name"].is_string())
        throw MCPAccessError(unknownTool);
    const std::size_t index = indexOf(params["name"].get_ref<const std::string&>());
    const Tool& tool = table()[index];

    json given = json::object();
    // Arguments that are absent or JSON null count as an empty object.
    if (const auto it = params.find("arguments"); it != params.end() && !it->is_null()) {
        if (!it->is_object()) throw MCPAccessError(badArguments);
        given = *it;
    }
    // tools() keeps table order, so the same index finds this tool's schema.
    checkArguments(tools()[index], given);

    // Tools that only read skip the gate; every other tool needs writing allowed and a non-empty
    // authorization that returns true, and only then is authorization run.
    if (tool.access != ToolAccess::reads && !(allowsWriting && authorization && authorization()))
        throw MCPAccessError(readOnly);

    const Arguments arguments(std::move(given));
    const Call context{arguments, store, authorization};
    // A tool that answers later gets the reply and returns at once; it must call the reply itself.
    if (const auto* later = std::get_if<AnswerLater>(&tool.handler)) return (*later)(context, std::move(reply));
    // Exceptions from an immediate handler propagate to the caller instead of being turned into a
    // reply here.
    reply(result(std::get<Answer>(tool.handler)(context)));
}

} // namespace quorvel::QuorvelMCPTools

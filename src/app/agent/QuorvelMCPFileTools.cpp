// SPDX-License-Identifier: GPL-3.0-or-later
// The tools that reach the user's files through vaults: every path an agent names is checked to
// lie inside an open vault folder before anything is read, written, renamed or trashed, and the
// operation then goes through the folder that was checked (VaultPath).
#include "app/agent/QuorvelMCPTools.h"

#include "app/BackgroundTask.h"
#include "app/agent/MCPAccessError.h"
#include "app/agent/VaultPath.h"
#include "app/agent/VaultSearch.h"
#include "app/editor/EditorDocument.h"
#include "app/editor/EditorWindow.h"
#include "app/editor/QuorvelApplication.h"
#include "app/platform/FileTypes.h"
#include "app/vaults/FinderNameOrder.h"
#include "app/vaults/FolderVault.h"
#include "core/Sha256.h"
#include "core/TextPager.h"
#include "core/TextFileAccess.h"
#include "core/TextFileError.h"
#include "core/TextFileFormat.h"
#include "mcp/MCPToolResult.h"

#include <QString>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <limits>

namespace quorvel::QuorvelMCPTools {

using nlohmann::json;

namespace {

constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

const std::string vaultClosed = "This vault was closed.";
const std::string openTheFolder = "Open the folder in Quorvel before accessing it.";

std::string vaultIdentifier(const FolderVault& vault) { return Sha256::hex(vault.url().string()); }

std::string utf8(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

EditorDocument* openDocument(const QuorvelApplication& store, const std::filesystem::path& url) {
    const auto found = store.owner(url, nullptr);
    return found ? found->second : nullptr;
}

json imageResult(const std::filesystem::path& url, const Bytes& bytes) {
    return json{{"kind", "image"},
                {"name", url.filename().string()},
                {"bytes", bytes.size()},
                {"revision", Sha256::hex(bytes)}};
}

struct PageBounds {
    std::int64_t offset;
    std::int64_t limit;
};

PageBounds pageBounds(const Arguments& arguments) {
    return {arguments.integer("offset", 0, 0, largest), arguments.integer("limit", 12000, 1, 20000)};
}

// A page holds at most 32 bytes of UTF-8 for each character asked for (and always one
// character): far more than any script or emoji sequence needs, but a run of combining marks
// cannot make a page larger than its limit suggests.
std::size_t pageBytes(PageBounds bounds) { return static_cast<std::size_t>(bounds.limit) * 32; }

std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? largest : sum;
}

json textPage(json object, const TextPager& pager, const TextFileFormat& format, std::string revision,
              PageBounds bounds) {
    object["kind"] = "text";
    object["text"] = utf8(pager.page());
    object["revision"] = std::move(revision);
    object["encoding"] = std::string(rawValue(format.encoding));
    object["line_ending"] = std::string(rawValue(format.lineEnding));
    object["next_offset"] = pager.more() ? json(saturatingSum(bounds.offset, pager.characters())) : json(nullptr);
    return object;
}

// A page of a file's text. The whole file is read, hashed and checked in blocks, but only the
// page is kept, so any page of a large file costs little memory beyond one block.
json filePage(const VaultPath& file, const Arguments& arguments) {
    // Invalid bounds are reported after the decoding, which comes first.
    std::optional<PageBounds> bounds;
    try {
        bounds = pageBounds(arguments);
    } catch (const MCPAccessError&) {
    }
    std::optional<TextPager> pager;
    if (bounds) pager.emplace(bounds->offset, bounds->limit, pageBytes(*bounds));
    Sha256 revision;
    TextFileFormat::StreamDecoder decoder([&](std::u16string_view piece) {
        if (pager) pager->feed(piece);
    });
    file.read([&](BytesView block) {
        revision.update(block);
        decoder.feed(block);
    });
    const TextFileFormat format = decoder.finish();
    const PageBounds used = bounds ? *bounds : pageBounds(arguments);
    pager->finish();
    return textPage(json{{"name", file.url.filename().string()}}, *pager, format, revision.hex(), used);
}

json page(const VaultSearch::Result& found, std::int64_t offset, std::int64_t limit) {
    const auto count = static_cast<std::int64_t>(found.matches.size());
    const std::int64_t start = std::min(offset, count);
    const std::int64_t end = std::min(count, start + limit);
    json entries = json::array();
    for (std::int64_t i = start; i < end; ++i) {
        const VaultSearch::Match& match = found.matches[static_cast<std::size_t>(i)];
        entries.push_back(json{{"path", match.path}, {"kind", match.kind}});
    }
    return json{{"entries", std::move(entries)},
                {"next_offset", count - start > limit ? json(offset + limit) : json(nullptr)},
                {"content_files_examined", found.examined}};
}

// The checked place of "path" in the vault of "vault_id".
VaultPath vaultPath(const Arguments& arguments, const QuorvelApplication& store, VaultPath::Expect expect) {
    const std::string path = arguments.text("path", 4000, false);
    return VaultPath::resolve(path, resolveVault(arguments, store).url(), expect);
}

// The checks rename and trash share: the file is not open, and the agent has seen its bytes.
Bytes checkedForMove(const VaultPath& file, const Arguments& arguments, const QuorvelApplication& store) {
    if (openDocument(store, file.url))
        throw MCPAccessError("Close the file in Quorvel before renaming or trashing it.");
    Bytes bytes = file.read();
    checkRevision(arguments, Sha256::hex(bytes));
    return bytes;
}

// "list_files" and "search_files" (`searching`): reads its arguments at once, scans in the
// background and replies on the main thread.
void findFiles(const Arguments& arguments, QuorvelApplication& store, bool searching, Reply reply) {
    VaultSearch search;
    search.root = resolveVault(arguments, store).url();
    if (searching) {
        search.query = arguments.text("query", 500, false);
        search.searchContents = arguments.optionalBoolean("search_contents").value_or(false);
    }
    const std::int64_t offset = arguments.integer("offset", 0, 0, largest);
    const std::int64_t limit = arguments.integer("limit", 50, 1, 100);
    // Read here: QLocale's default belongs to the main thread.
    search.locale = FinderNameOrder::userLocale();
    QuorvelApplication* application = &store;
    runInBackground(
        &store, [search] { return search.run(); },
        [application, root = search.root, offset, limit, reply = std::move(reply)](VaultSearch::Result found) {
            const std::vector<FolderVault*> vaults = application->mcpVaults();
            if (std::none_of(vaults.begin(), vaults.end(), [&](const FolderVault* vault) { return vault->url() == root; })) {
                reply(mcp::MCPToolResult::error(vaultClosed));
                return;
            }
            reply(result(page(found, offset, limit)));
        });
}

} // namespace

FolderVault& resolveVault(const Arguments& arguments, const QuorvelApplication& store) {
    const std::string id = arguments.text("vault_id", 64, true);
    for (FolderVault* vault : store.mcpVaults())
        if (vaultIdentifier(*vault) == id) {
            if (!vault->isAvailable()) break;
            return *vault;
        }
    throw MCPAccessError(openTheFolder);
}

json listVaults(const Call& call) {
    json vaults = json::array();
    for (const FolderVault* vault : call.store.mcpVaults())
        vaults.push_back(json{{"id", vaultIdentifier(*vault)},
                              {"name", vault->url().filename().string()},
                              {"available", vault->isAvailable()}});
    return json{{"vaults", std::move(vaults)}};
}

void listFiles(const Call& call, Reply reply) { findFiles(call.arguments, call.store, false, std::move(reply)); }

void searchFiles(const Call& call, Reply reply) { findFiles(call.arguments, call.store, true, std::move(reply)); }

json readFile(const Call& call) {
    const Arguments& arguments = call.arguments;
    EditorDocument* document = nullptr;
    std::optional<VaultPath> file;
    std::optional<std::filesystem::path> url;
    if (!arguments.has("tab_id")) {
        file = vaultPath(arguments, call.store, VaultPath::Expect::existingFile);
        url = file->url;
        document = openDocument(call.store, file->url);
    } else if (arguments.has("vault_id") || arguments.has("path")) {
        throw MCPAccessError("Supply a tab ID or a vault path.");
    } else {
        document = tab(arguments, call.store).second;
        url = document->url();
    }

    // A vault file is read through the folder that was checked; an open tab's own file as the
    // tab reaches it, never through a link that appeared after it was opened.
    if (url && FileTypes::isImage(*url)) return imageResult(*url, file ? file->read() : document->readFile());
    if (document) {
        std::string documentRevision = revision(*document);
        const PageBounds bounds = pageBounds(arguments);
        TextPager pager(bounds.offset, bounds.limit, pageBytes(bounds));
        for (const std::u16string_view chunk : document->snapshot().chunks()) {
            if (pager.more()) break; // the page is full
            pager.feed(chunk);
        }
        pager.finish();
        return textPage(metadata(*document), pager, document->format(), std::move(documentRevision), bounds);
    }
    if (!file) throw MCPAccessError("Choose a file or an open tab.");
    return filePage(*file, arguments);
}

json openFile(const Call& call) {
    const VaultPath file = vaultPath(call.arguments, call.store, VaultPath::Expect::existingFile);
    // The application takes the bytes read through the checked folder rather than the path.
    std::optional<Bytes> bytes;
    if (!openDocument(call.store, file.url)) bytes = file.read();
    return metadata(*call.store.openFileForMCP(file.url, std::move(bytes)));
}

void saveToVaultPath(const Arguments& arguments, QuorvelApplication& store, EditorDocument& document) {
    const VaultPath destination = vaultPath(arguments, store, VaultPath::Expect::unusedName);
    if (openDocument(store, destination.url)) throw TextFileError(TextFileError::openDestination);
    document.save(destination.url, {.asCopy = document.url().has_value(), .mustBeNew = true}, [&](BytesView bytes) {
        destination.folder.createFile(destination.name, bytes, destination.url);
    });
    store.noteRecent(destination.url);
}

json createFile(const Call& call) {
    const VaultPath file = vaultPath(call.arguments, call.store, VaultPath::Expect::unusedName);
    if (FileTypes::isImage(file.url)) throw MCPAccessError("create_file writes plain text. Choose a text filename.");
    const std::u16string text = TextFileFormat::normalizeLineEndings(call.arguments.utf16Text("text", 400000, true));
    const Bytes bytes = TextFileFormat{TextEncoding::utf8, LineEnding::lf}.encode(text);
    file.folder.createFile(file.name, bytes, file.url);
    return json{{"created", true}, {"revision", Sha256::hex(bytes)}};
}

json createFolder(const Call& call) {
    const VaultPath created = vaultPath(call.arguments, call.store, VaultPath::Expect::unusedName);
    created.folder.createFolder(created.name, created.url);
    return json{{"created", true}};
}

json renameFile(const Call& call) {
    const VaultPath file = vaultPath(call.arguments, call.store, VaultPath::Expect::existingFile);
    const std::string revision = Sha256::hex(checkedForMove(file, call.arguments, call.store));
    const std::string newPath = call.arguments.text("new_path", 4000, false);
    const VaultPath destination =
        VaultPath::resolve(newPath, resolveVault(call.arguments, call.store).url(), VaultPath::Expect::unusedName);
    file.folder.move(file.name, destination.folder, destination.name, destination.url);
    return json{{"path", newPath}, {"revision", revision}};
}

json trashFile(const Call& call) {
    const VaultPath file = vaultPath(call.arguments, call.store, VaultPath::Expect::existingFile);
    const Bytes bytes = checkedForMove(file, call.arguments, call.store);
    // Only text the editor could open goes to the Trash this way; anything else stays in place.
    (void)TextFileFormat::decode(bytes);
    if (!call.authorization || !call.authorization()) throw MCPAccessError("MCP write access was revoked.");
    file.folder.trash(file.name, file.url);
    return json{{"trashed", true}};
}

} // namespace quorvel::QuorvelMCPTools

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/FileTypes.h"

#include <QMimeDatabase>

#include <array>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quorvel::FileTypes {

namespace {

// Debian's database knows no Swift and calls .ts a Qt translation or a video.
constexpr std::array<std::string_view, 19> ownTextExtensions{
    "swift", "js",   "jsx",  "mjs",      "cjs", "ts",   "tsx",      "mts",   "cts", "json",
    "jsonl", "geojson", "html", "htm", "css", "md", "markdown", "mdown", "mkd"};

// Only ASCII A to Z change, whatever the locale, so "PNG" becomes "png" while the bytes of a UTF-8
// "Ä" stay as they are.
std::string lowered(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

// Expects an already lowered extension; the own table is checked first, so "ts" is text whatever
// the database says.
Kind lookUp(const std::string& extension) {
    for (std::string_view own : ownTextExtensions)
        if (extension == own) return Kind::text;
    // A bare name keeps the answer about the extension alone, never about a whole-name pattern
    // such as "Makefile" or "*.tar.gz".
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + QString::fromUtf8(extension), QMimeDatabase::MatchExtension);
    // An extension the database does not know yields its default type, which counts as other.
    if (!type.isValid() || type.isDefault()) return Kind::other;
    // Images are tested before text, so an image type that also inherits text/plain stays an
    // image.
    if (type.name().startsWith(QLatin1String("image/"))) return Kind::image;
    if (type.inherits(QStringLiteral("text/plain"))) return Kind::text;
    return Kind::other;
}

} // namespace

Kind kindForExtension(std::string_view extension) {
    if (extension.empty()) return Kind::other;
    static std::mutex mutex;
    // The cache lives for the process and is shared by all threads; the database query runs
    // outside the lock, so two threads may look up one key at once, and emplace then keeps
    // whichever entry was stored first.
    static std::unordered_map<std::string, Kind> cache;
    // Lowering first makes "PNG" and "png" share one cache entry.
    std::string key = lowered(extension);
    {
        std::lock_guard lock(mutex);
        if (auto found = cache.find(key); found != cache.end()) return found->second;
    }
    const Kind kind = lookUp(key);
    std::lock_guard lock(mutex);
    cache.emplace(std::move(key), kind);
    return kind;
}

// extension() keeps the dot: "photo.PNG" gives ".PNG", looked up as "PNG"; "name." gives "." and a
// dotfile such as ".hidden" gives nothing, both failing the size check.
bool isImage(const std::filesystem::path& url) {
    const std::string extension = url.extension().string();
    return extension.size() > 1 && kindForExtension(std::string_view(extension).substr(1)) == Kind::image;
}

// Not cached; the table lists the same nineteen extensions as ownTextExtensions, each with a
// specific type.
std::string mimeTypeName(const std::filesystem::path& url) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> ownTypes{{
        {"swift", "text/x-swift"},       {"js", "text/javascript"},       {"jsx", "text/javascript"},
        {"mjs", "text/javascript"},      {"cjs", "text/javascript"},      {"ts", "application/x-typescript"},
        {"tsx", "application/x-typescript"}, {"mts", "application/x-typescript"}, {"cts", "application/x-typescript"},
        {"json", "application/json"},    {"jsonl", "application/jsonl"},  {"geojson", "application/geo+json"},
        {"html", "text/html"},           {"htm", "text/html"},            {"css", "text/css"},
        {"md", "text/markdown"},         {"markdown", "text/markdown"},   {"mdown", "text/markdown"},
        {"mkd", "text/markdown"},
    }};
    const std::string extension = url.extension().string();
    if (extension.size() > 1) {
        const std::string key = lowered(std::string_view(extension).substr(1));
        for (const auto& [own, type] : ownTypes)
            if (key == own) return std::string(type);
        const QMimeType type =
            QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + QString::fromUtf8(key), QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault()) return type.name().toStdString();
    }
    // Reached with no extension, as for "README", or when neither the table nor the database knows
    // it.
    return "text/plain";
}

} // namespace quorvel::FileTypes

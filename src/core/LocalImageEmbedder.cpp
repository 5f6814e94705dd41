// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/LocalImageEmbedder.h"

#include "core/UrlScheme.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

namespace quorvel::LocalImageEmbedder {

namespace fs = std::filesystem;

namespace {

// Keys are lowercase and carry no dot; mimeTypeForExtension lowers the extension before comparing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> imageTypes{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpe", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
}};

// -1 for any other character tells relativePath to keep the escape as written.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path part of a relative reference: the query and fragment do not name the file, and
// percent escapes stand for the bytes of the file name. Malformed escapes stay as written.
std::string relativePath(std::string_view reference) {
    // find_first_of gives npos when there is neither, and substr then keeps the whole reference.
    reference = reference.substr(0, reference.find_first_of("?#"));
    std::string path;
    path.reserve(reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
        // An escape needs two characters after the '%': "a%20b.png" becomes "a b.png", while "%zz"
        // or a trailing "%4" is copied unchanged.
        if (reference[i] == '%' && i + 2 < reference.size()) {
            const int high = hexValue(reference[i + 1]);
            const int low = hexValue(reference[i + 2]);
            if (high >= 0 && low >= 0) {
                // The decoded byte may be any value, NUL included; dataURL refuses a path holding
                // one.
                path += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        path += reference[i];
    }
    return path;
}

std::string base64(std::string_view bytes) {
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // writes: 5 bytes give 4 × 2 + 1 = 9.
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    // The returned length leaves out that NUL, which the resize drops.
    encoded.resize(static_cast<std::size_t>(length));
    return encoded;
}

} // namespace

std::optional<std::string_view> mimeTypeForExtension(std::string_view extension) {
    // Only ASCII letters are lowered, so the result does not depend on the locale.
    std::string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    for (const auto& [name, type] : imageTypes)
        if (name == lower) return type;
    return std::nullopt;
}

std::optional<std::string> dataURL(std::string_view imageURL, const std::optional<fs::path>& markdownFile,
                                   TextFileAccess::Links links) {
    if (!markdownFile) return std::nullopt;
    if (urlScheme(imageURL)) return std::nullopt;
    const std::string path = relativePath(imageURL);
    // A leading slash is an absolute path, two are a host; a NUL would cut the name short.
    if (path.starts_with('/') || imageURL.starts_with('/') || path.find('\0') != std::string::npos)
        return std::nullopt;

    // The decoded path joined to the Markdown file's folder; lexically_normal folds "." and ".."
    // without touching the disk: docs/a.md with img/../p.png gives docs/p.png.
    const fs::path resolved = (markdownFile->parent_path() / path).lexically_normal();
    // extension() keeps the dot (".PNG"); a name without one gives an empty string, which matches
    // no type.
    std::string extension = resolved.extension().string();
    if (extension.starts_with('.')) extension.erase(0, 1);
    const std::optional<std::string_view> mimeType = mimeTypeForExtension(extension);
    if (!mimeType) return std::nullopt;

    std::optional<Bytes> bytes;
    try {
        // Any error the read throws becomes none as well, so an image that cannot be read never
        // fails the page.
        bytes = TextFileAccess::read(resolved, links, maximumBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!bytes) return std::nullopt;
    std::string url = "data:";
    url += *mimeType;
    url += ";base64,";
    // The encoded text is about a third longer than the image bytes.
    url += base64(*bytes);
    return url;
}

} // namespace quorvel::LocalImageEmbedder

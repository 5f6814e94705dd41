// SPDX-License-Identifier: GPL-3.0-or-later
// Renders arbitrary input, read once as UTF-8 and once as raw UTF-16 code units (lone surrogates
// included), and checks that the page keeps its frame and that every tag in the body is one the
// renderer writes itself: nothing from the document may become markup.

#include "core/MarkdownPreview.h"
#include "core/MarkdownTableLimit.h"

#include <unicode/ustring.h>

#include <array>
#include <filesystem>
#include <optional>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

using quorvel::MarkdownPreview::html;
using quorvel::MarkdownPreview::pageEnd;
using quorvel::MarkdownPreview::pageTemplate;

namespace {

// Tags ending in a double quote open an attribute value.
constexpr std::array<std::string_view, 45> knownTags{
    "<p>",     "</p>",   "<h1>",        "</h1>",         "<h2>",       "</h2>",         "<h3>",
    "</h3>",   "<h4>",   "</h4>",       "<h5>",          "</h5>",      "<h6>",          "</h6>",
    "<blockquote>",      "</blockquote>", "<ol>",        "</ol>",      "<ul>",          "</ul>",
    "<li value=\"",      "</li>",       "<pre><code>",   "</code></pre>", "<hr>",     "<table>",
    "</table>", "<tr>",  "</tr>",       "<td>",          "</td>",      "<code>",        "</code>",
    "<em>",    "</em>",  "<strong>",    "</strong>",     "<br>",       "<del>",         "</del>",
    "<a href=\"",        "</a>",        "<img alt=\"",   "<span class=\"image-alt\">", "</span>",
};

std::string_view knownTagAt(std::string_view rest) {
    for (std::string_view tag : knownTags)
        if (rest.starts_with(tag)) return tag;
    return {};
}

// Skips an attribute value starting at `at` and the quote that ends it; false when the value
// holds a character that could end the tag or the value early.
bool skipValue(std::string_view body, std::size_t& at) {
    const std::size_t close = body.find('"', at);
    if (close == std::string_view::npos) return false;
    if (body.substr(at, close - at).find_first_of("<>'") != std::string_view::npos) return false;
    at = close + 1;
    return true;
}

// Every tag is one the renderer writes and every piece of text is escaped, so nothing from the
// document can open a tag or leave an attribute value.
bool isSafeBody(std::string_view body) {
    std::size_t at = 0;
    while (at < body.size()) {
        const char c = body[at];
        if (c == '"' || c == '\'' || c == '>') return false;
        if (c != '<') {
            ++at;
            continue;
        }
        const std::string_view tag = knownTagAt(body.substr(at));
        if (tag.empty()) return false;
        at += tag.size();
        if (!tag.ends_with('"')) continue;
        if (!skipValue(body, at)) return false;
        if (tag == "<img alt=\"") {
            constexpr std::string_view source = " src=\"data:image/";
            if (!body.substr(at).starts_with(source)) return false;
            at += source.size();
            if (!skipValue(body, at)) return false;
        }
        if (at >= body.size() || body[at] != '>') return false;
        ++at;
    }
    return true;
}

std::string utf8(const std::u16string& text) {
    std::string out(3 * text.size(), '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) std::abort();
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

void check(const std::u16string& source, const std::optional<std::filesystem::path>& file) {
    const std::string page = html(source, file);
    if (!page.starts_with(pageTemplate) || !page.ends_with(pageEnd)) std::abort();
    const std::string_view body =
        std::string_view(page).substr(pageTemplate.size(), page.size() - pageTemplate.size() - pageEnd.size());
    if (!isSafeBody(body)) std::abort();
    // The guard against multiplying tables only works if its estimate really bounds the cells.
    if (count(body, "<td>") > quorvel::MarkdownTableLimit::cellBound(utf8(source))) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string asUtf8(size, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(asUtf8.data(), static_cast<int32_t>(asUtf8.size()), &length,
                         reinterpret_cast<const char*>(data), static_cast<int32_t>(size), 0xFFFD, nullptr, &status);
    if (U_SUCCESS(status)) {
        asUtf8.resize(static_cast<std::size_t>(length));
        check(asUtf8, std::nullopt);
    }

    std::u16string asUtf16(size / 2, u'\0');
    if (!asUtf16.empty()) std::memcpy(asUtf16.data(), data, asUtf16.size() * 2);
    // A Markdown file in a folder that does not exist still runs image addresses through resolving.
    check(asUtf16, std::filesystem::path("/nonexistent-quorvel-fuzz/doc.md"));
    return 0;
}

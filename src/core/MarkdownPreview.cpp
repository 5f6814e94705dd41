// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/MarkdownPreview.h"

#include "core/HtmlEscape.h"
#include "core/LocalImageEmbedder.h"
#include "core/MarkdownTableLimit.h"
#include "core/UrlScheme.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvel::MarkdownPreview {

namespace {

// ICU counts in int32_t, so long texts go through in pieces that never split a surrogate pair.
std::optional<std::string> utf8(std::u16string_view text) {
    constexpr std::size_t pieceLength = 1 << 20;
    std::string out;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t length = std::min(pieceLength, text.size() - position);
        if (position + length < text.size() && U16_IS_LEAD(text[position + length - 1])) --length;
        const std::size_t start = out.size();
        // A code unit takes at most three bytes; a pair takes four for its two units.
        out.resize(start + 3 * length);
        int32_t written = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8WithSub(out.data() + start, static_cast<int32_t>(3 * length), &written, text.data() + position,
                           static_cast<int32_t>(length), 0xFFFD, nullptr, &status);
        if (U_FAILURE(status)) return std::nullopt;
        out.resize(start + static_cast<std::size_t>(written));
        position += length;
    }
    return out;
}

struct Extensions {
    cmark_syntax_extension* table = nullptr;
    cmark_syntax_extension* strikethrough = nullptr;
};

// Registration touches the library's global registry and is not thread-safe; pages are built
// on background threads, so it happens once, guarded by the static's initialisation.
const Extensions& extensions() {
    static const Extensions found = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return Extensions{cmark_find_syntax_extension("table"), cmark_find_syntax_extension("strikethrough")};
    }();
    return found;
}

struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IterDeleter {
    void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

// The parser aborts the process when one of its buffers passes about 1 GiB and keeps line
// lengths in 32 bits; a source this large is shown as plain text instead.
constexpr std::size_t largestParsedSource = std::size_t(512) << 20;

// None when the source is rejected: a table that would grow far beyond the source is refused
// before the parser spends gigabytes of memory on its padding cells.
std::unique_ptr<cmark_node, NodeDeleter> parse(std::string_view markdown) {
    if (markdown.size() > largestParsedSource) return nullptr;
    if (MarkdownTableLimit::exceeded(markdown)) return nullptr;
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    if (!parser) return nullptr;
    const Extensions& found = extensions();
    for (cmark_syntax_extension* extension : {found.table, found.strikethrough})
        if (!extension || !cmark_parser_attach_syntax_extension(parser.get(), extension)) return nullptr;
    // Every parse switches the extensions' characters on and off in a table the library shares
    // between all parsers (in feeding, for table cells, and in finishing), so overlapping parses
    // would clear it under each other and drop strikethrough at random.
    static std::mutex parsing;
    const std::lock_guard lock(parsing);
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    return std::unique_ptr<cmark_node, NodeDeleter>(cmark_parser_finish(parser.get()));
}

enum Style : unsigned {
    emphasized = 1u << 0,
    stronglyEmphasized = 1u << 1,
    code = 1u << 2,
    strikethrough = 1u << 3,
    softBreak = 1u << 4,
    lineBreak = 1u << 5,
    // Raw HTML renders like text, but it is a run of its own.
    rawHTML = 1u << 6,
};

// A stretch of inline content with one set of attributes, inside one leaf block.
struct Run {
    std::string text;
    unsigned styles = 0;
    std::optional<std::string_view> link;
    bool isImage = false;
    std::string_view imageURL;
};

bool isAllowedLink(std::string_view url) {
    if (url.starts_with('#')) return true;
    const std::optional<std::string_view> scheme = urlScheme(url);
    if (!scheme) return false;
    std::string lower(*scheme);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower == "http" || lower == "https" || lower == "mailto";
}

// Appends runs to the body, merging neighbours whose attributes are equal so that a styled
// stretch split into several text nodes by the parser becomes one element.
class RunWriter {
public:
    RunWriter(std::string& body, const std::optional<std::filesystem::path>& fileURL, TextFileAccess::Links links)
        : body_(body), fileURL_(fileURL), links_(links) {}

    void add(Run run) {
        if (pending_ && canMerge(*pending_, run)) {
            pending_->text += run.text;
            return;
        }
        flush();
        pending_ = std::move(run);
    }

    void flush() {
        if (!pending_) return;
        write(*pending_);
        pending_.reset();
    }

private:
    // Each image and each break is an element of its own, even beside an identical one.
    static bool canMerge(const Run& a, const Run& b) {
        constexpr unsigned separate = softBreak | lineBreak;
        return !a.isImage && !b.isImage && a.styles == b.styles && !(a.styles & separate) && a.link == b.link;
    }

    void write(const Run& run) {
        const bool anchored = run.link && isAllowedLink(*run.link);
        if (anchored) {
            body_ += "<a href=\"";
            appendEscapedHtml(body_, *run.link);
            body_ += "\">";
        }
        if (run.styles & strikethrough) body_ += "<del>";
        if (run.styles & stronglyEmphasized) body_ += "<strong>";
        if (run.styles & emphasized) body_ += "<em>";
        if (run.styles & code) body_ += "<code>";

        if (run.isImage) {
            const std::string alt = escapedHtml(run.text);
            if (std::optional<std::string> source = LocalImageEmbedder::dataURL(run.imageURL, fileURL_, links_)) {
                body_ += "<img alt=\"";
                body_ += alt;
                body_ += "\" src=\"";
                body_ += *source;
                body_ += "\">";
            } else {
                body_ += "<span class=\"image-alt\">";
                body_ += alt.empty() ? std::string_view("Image") : std::string_view(alt);
                body_ += "</span>";
            }
        } else if (run.styles & lineBreak) {
            body_ += "<br>";
        } else if (run.styles & softBreak) {
            body_ += '\n';
        } else {
            appendEscapedHtml(body_, run.text);
        }

        if (run.styles & code) body_ += "</code>";
        if (run.styles & emphasized) body_ += "</em>";
        if (run.styles & stronglyEmphasized) body_ += "</strong>";
        if (run.styles & strikethrough) body_ += "</del>";
        if (anchored) body_ += "</a>";
    }

    std::string& body_;
    const std::optional<std::filesystem::path>& fileURL_;
    const TextFileAccess::Links links_;
    std::optional<Run> pending_;
};

bool isType(cmark_node* node, const char* typeString) {
    return std::strcmp(cmark_node_get_type_string(node), typeString) == 0;
}

std::string_view literal(cmark_node* node) {
    const char* text = cmark_node_get_literal(node);
    return text ? std::string_view(text) : std::string_view();
}

// Walks the parsed document in order. A block's tags surround exactly the runs inside it, so
// opening each block where the walk enters it and closing it where the walk leaves it gives the
// same tags as comparing the block stacks of consecutive runs; blocks without inline content
// still show, so an empty table cell keeps its column.
class BodyBuilder {
public:
    BodyBuilder(std::string& body, const std::optional<std::filesystem::path>& fileURL, TextFileAccess::Links links)
        : body_(body), runs_(body, fileURL, links) {}

    void build(cmark_node* document) {
        std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document));
        cmark_event_type event;
        while ((event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
            cmark_node* node = cmark_iter_get_node(iter.get());
            const bool entering = event == CMARK_EVENT_ENTER;
            const cmark_node_type type = cmark_node_get_type(node);
            if (type == CMARK_NODE_DOCUMENT) continue;
            if ((type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK)
                block(node, type, entering);
            else
                inlineNode(node, type, entering);
        }
        runs_.flush();
    }

private:
    void block(cmark_node* node, cmark_node_type type, bool entering) {
        runs_.flush();
        switch (type) {
        case CMARK_NODE_PARAGRAPH: body_ += entering ? "<p>" : "</p>"; break;
        case CMARK_NODE_HEADING:
            body_ += entering ? "<h" : "</h";
            body_ += std::to_string(cmark_node_get_heading_level(node));
            body_ += '>';
            break;
        case CMARK_NODE_BLOCK_QUOTE: body_ += entering ? "<blockquote>" : "</blockquote>"; break;
        case CMARK_NODE_LIST: {
            const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
            if (entering) {
                body_ += ordered ? "<ol>" : "<ul>";
                ordinals_.push_back(ordered ? cmark_node_get_list_start(node) : 1);
            } else {
                body_ += ordered ? "</ol>" : "</ul>";
                ordinals_.pop_back();
            }
            break;
        }
        case CMARK_NODE_ITEM:
            if (entering) {
                body_ += "<li value=\"";
                body_ += std::to_string(ordinals_.empty() ? 1 : ordinals_.back()++);
                body_ += "\">";
            } else {
                body_ += "</li>";
            }
            break;
        // The leaves below have no exit event: their whole content comes with the entry.
        case CMARK_NODE_CODE_BLOCK:
            body_ += "<pre><code>";
            addText(literal(node), 0);
            runs_.flush();
            body_ += "</code></pre>";
            break;
        case CMARK_NODE_THEMATIC_BREAK: body_ += "<hr>"; break;
        case CMARK_NODE_HTML_BLOCK:
            addText(literal(node), rawHTML);
            runs_.flush();
            break;
        default:
            if (isType(node, "table"))
                body_ += entering ? "<table>" : "</table>";
            else if (isType(node, "table_header") || isType(node, "table_row"))
                body_ += entering ? "<tr>" : "</tr>";
            else if (isType(node, "table_cell"))
                body_ += entering ? "<td>" : "</td>";
            break;
        }
    }

    void inlineNode(cmark_node* node, cmark_node_type type, bool entering) {
        const int step = entering ? 1 : -1;
        // An image's content is its alternate text, not runs of its own.
        if (type == CMARK_NODE_IMAGE) {
            if (entering && imageDepth_++ == 0) {
                imageAlt_.clear();
                imageURL_ = cmark_node_get_url(node);
            } else if (!entering && --imageDepth_ == 0) {
                Run image;
                image.text = std::move(imageAlt_);
                image.styles = styles_;
                image.link = currentLink();
                image.isImage = true;
                image.imageURL = imageURL_ ? imageURL_ : "";
                runs_.add(std::move(image));
                imageAlt_.clear();
            }
            return;
        }
        if (imageDepth_ > 0) {
            if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE || type == CMARK_NODE_HTML_INLINE)
                imageAlt_ += literal(node);
            else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK)
                imageAlt_ += ' ';
            return;
        }
        switch (type) {
        case CMARK_NODE_TEXT: addText(literal(node), styles_); break;
        case CMARK_NODE_CODE: addText(literal(node), styles_ | code); break;
        case CMARK_NODE_HTML_INLINE: addText(literal(node), styles_ | rawHTML); break;
        case CMARK_NODE_SOFTBREAK: addText("\n", styles_ | softBreak); break;
        case CMARK_NODE_LINEBREAK: addText("\n", styles_ | lineBreak); break;
        case CMARK_NODE_EMPH: adjust(emphasisDepth_, step, emphasized); break;
        case CMARK_NODE_STRONG: adjust(strongDepth_, step, stronglyEmphasized); break;
        case CMARK_NODE_LINK:
            if (entering)
                links_.push_back(cmark_node_get_url(node) ? cmark_node_get_url(node) : "");
            else if (!links_.empty())
                links_.pop_back();
            break;
        default:
            if (isType(node, "strikethrough")) adjust(strikethroughDepth_, step, strikethrough);
            break;
        }
    }

    void addText(std::string_view text, unsigned styles) {
        Run run;
        run.text = text;
        run.styles = styles;
        run.link = currentLink();
        runs_.add(std::move(run));
    }

    // Nested emphasis of one kind is still one style.
    void adjust(int& depth, int step, Style style) {
        depth += step;
        styles_ = depth > 0 ? styles_ | style : styles_ & ~unsigned(style);
    }

    std::optional<std::string_view> currentLink() const {
        if (links_.empty()) return std::nullopt;
        return links_.back();
    }

    std::string& body_;
    RunWriter runs_;
    unsigned styles_ = 0;
    int emphasisDepth_ = 0;
    int strongDepth_ = 0;
    int strikethroughDepth_ = 0;
    std::vector<std::string_view> links_;
    std::vector<std::int64_t> ordinals_;
    int imageDepth_ = 0;
    std::string imageAlt_;
    const char* imageURL_ = nullptr;
};

std::string page(std::string_view body) {
    std::string out;
    out.reserve(pageTemplate.size() + body.size() + pageEnd.size());
    out += pageTemplate;
    out += body;
    out += pageEnd;
    return out;
}

} // namespace

std::string preformattedPage(std::string_view utf8Source) {
    std::string body = "<pre>";
    appendEscapedHtml(body, utf8Source);
    body += "</pre>";
    return page(body);
}

std::string html(std::u16string_view source, const std::optional<std::filesystem::path>& fileURL,
                 TextFileAccess::Links links) {
    const std::optional<std::string> markdown = utf8(source);
    if (!markdown) return preformattedPage({});
    const auto document = parse(*markdown);
    if (!document) return preformattedPage(*markdown);

    std::string body;
    body.reserve(markdown->size() + markdown->size() / 4);
    BodyBuilder(body, fileURL, links).build(document.get());
    return page(body);
}

} // namespace quorvel::MarkdownPreview

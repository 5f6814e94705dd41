// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Renders the text of a Markdown tab as one self-contained HTML page for the preview pane: its own
// style sheet, no scripts, no network, local images embedded as data URLs.

#include "core/TextFileAccess.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::MarkdownPreview {

// Everything before the body. The security policy in it is what keeps the page from running
// scripts or loading anything from outside.
inline constexpr std::string_view pageTemplate =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
    "style-src 'unsafe-inline'\">\n"
    "<style>\n"
    ":root { color-scheme: light dark; }\n"
    "body { font: 15px/1.6 -apple-system, sans-serif; margin: 24px auto; padding: 0 24px; max-width: 50rem; "
    "overflow-wrap: anywhere; }\n"
    "h1, h2, h3, h4, h5, h6 { line-height: 1.25; }\n"
    "p, blockquote, pre, table { margin-block: 0 1em; }\n"
    "code { font-family: ui-monospace, monospace; font-size: .9em; }\n"
    "pre { overflow: auto; background: color-mix(in srgb, CanvasText 7%, Canvas); padding: 12px; "
    "border-radius: 5px; }\n"
    "blockquote { padding-inline-start: 12px; border-inline-start: 3px solid GrayText; margin-inline-start: 0; }\n"
    "table { border-collapse: collapse; }\n"
    "td { border: 1px solid GrayText; padding: 4px 8px; }\n"
    "tr:first-child { font-weight: 600; }\n"
    "img { max-width: 100%; height: auto; }\n"
    ".image-alt { color: GrayText; font-style: italic; }\n"
    "</style></head><body>";

inline constexpr std::string_view pageEnd = "</body></html>";

// The whole page for Markdown source (editor text; lone surrogates read as U+FFFD). Relative
// image addresses resolve against the folder of fileURL, the Markdown file, and are read
// following links only where `links`, the way the file itself is read, allows; an untitled
// document has none and embeds no images. Never fails.
std::string html(std::u16string_view source, const std::optional<std::filesystem::path>& fileURL,
                 TextFileAccess::Links links = TextFileAccess::Links::follow);

// The page for a source the parser rejects: the source as escaped preformatted text.
std::string preformattedPage(std::string_view utf8Source);

} // namespace quorvel::MarkdownPreview

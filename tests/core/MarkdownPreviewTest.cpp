// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/HtmlEscape.h"
#include "core/LocalImageEmbedder.h"
#include "core/MarkdownPreview.h"
#include "core/MarkdownTableLimit.h"
#include "core/UrlScheme.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

// Widens each byte to one UTF-16 unit, so it converts correctly only for ASCII input.
std::u16string u16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The page between the template and the closing tags; fails the test when the frame is wrong.
std::string body(std::u16string_view source, const std::optional<fs::path>& file = std::nullopt) {
    // Strips the fixed head and tail to give the body.
    const std::string page = MarkdownPreview::html(source, file);
    EXPECT_TRUE(page.starts_with(MarkdownPreview::pageTemplate));
    EXPECT_TRUE(page.ends_with(MarkdownPreview::pageEnd));
    // A page shorter than head plus tail has already failed the checks above. It is returned whole
    // so that substr never gets a length that has wrapped round.
    if (page.size() < MarkdownPreview::pageTemplate.size() + MarkdownPreview::pageEnd.size()) return page;
    return page.substr(MarkdownPreview::pageTemplate.size(),
                       page.size() - MarkdownPreview::pageTemplate.size() - MarkdownPreview::pageEnd.size());
}

std::string body(std::string_view ascii, const std::optional<fs::path>& file = std::nullopt) {
    return body(std::u16string_view(u16(ascii)), file);
}

// Built by appending: GCC 12 warns falsely about a concatenation of a temporary here.
std::string pageWith(std::string_view bodyHtml) {
    // Gives the whole page expected for a body, to compare against html().
    std::string page(MarkdownPreview::pageTemplate);
    page += bodyHtml;
    page += MarkdownPreview::pageEnd;
    return page;
}

// One Markdown source paired with the body HTML expected for it.
struct Case {
    const char* markdown;
    const char* body;
};

void expectBodies(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(body(std::string_view(c.markdown)), c.body) << "source: " << c.markdown;
}

} // namespace

// The head's byte size and LF count are pinned, so any change to the template fails here. Empty
// source gives the head and tail with nothing between.
TEST(MarkdownPreview, TemplateIsTheFixedHeadOfEveryPage) {
    EXPECT_EQ(MarkdownPreview::pageTemplate.size(), 971u);
    EXPECT_EQ(std::count(MarkdownPreview::pageTemplate.begin(), MarkdownPreview::pageTemplate.end(), '\n'), 15);
    EXPECT_EQ(MarkdownPreview::pageEnd, "</body></html>");
    EXPECT_EQ(MarkdownPreview::html(u"# Hi", std::nullopt), pageWith("<h1>Hi</h1>"));
    EXPECT_EQ(MarkdownPreview::html(u"", std::nullopt), pageWith(""));
}

// List items carry explicit value attributes. They count from the list's own start, so "3." gives
// 3 and 4, and a nested list starts again at 1. A fence's info string is dropped, and two trailing
// spaces or a backslash give <br> while a plain soft break keeps its LF.
TEST(MarkdownPreview, BlocksAndInlineStyles) {
    expectBodies({
        {"# Hi\n\nSome *text*.", "<h1>Hi</h1><p>Some <em>text</em>.</p>"},
        {"- a\n- b", "<ul><li value=\"1\"><p>a</p></li><li value=\"2\"><p>b</p></li></ul>"},
        {"3. a\n4. b", "<ol><li value=\"3\"><p>a</p></li><li value=\"4\"><p>b</p></li></ol>"},
        {"- a\n  - b\n- c",
         "<ul><li value=\"1\"><p>a</p><ul><li value=\"1\"><p>b</p></li></ul></li><li value=\"2\"><p>c</p></li></ul>"},
        {"```swift\na < b\n```", "<pre><code>a &lt; b\n</code></pre>"},
        {"    indented\n", "<pre><code>indented\n</code></pre>"},
        {"a\n\n---\n\nb", "<p>a</p><hr><p>b</p>"},
        {"> q\n>\n> r", "<blockquote><p>q</p><p>r</p></blockquote>"},
        {"Title\n=====\n\n###### six", "<h1>Title</h1><h6>six</h6>"},
        {"~~x~~", "<p><del>x</del></p>"},
        {"***x***", "<p><strong><em>x</em></strong></p>"},
        {"a  \nb", "<p>a<br>b</p>"},
        {"a\\\nb", "<p>a<br>b</p>"},
        {"a\nb", "<p>a\nb</p>"},
        {"`x` and *`y`*", "<p><code>x</code> and <em><code>y</code></em></p>"},
        // One style over text the parser splits into several nodes is one element.
        {"*a *b* c*", "<p><em>a b c</em></p>"},
        {"*a\nb*", "<p><em>a</em><em>\n</em><em>b</em></p>"},
    });
}

// Every cell, header row included, is written as td. Alignment markers add nothing, and inline
// styles inside cells are kept.
TEST(MarkdownPreview, Tables) {
    expectBodies({
        {"a | b\n--|--\n1 | 2", "<table><tr><td>a</td><td>b</td></tr><tr><td>1</td><td>2</td></tr></table>"},
        {"| a | b |\n|:--|--:|\n| ~~x~~ | *y* |",
         "<table><tr><td>a</td><td>b</td></tr><tr><td><del>x</del></td><td><em>y</em></td></tr></table>"},
        // An empty cell keeps its place, so the next value stays in its own column.
        {"| a | b |\n|---|---|\n|   | 2 |", "<table><tr><td>a</td><td>b</td></tr><tr><td></td><td>2</td></tr></table>"},
    });
}

// The header has 1000 columns and there are 2000 one-cell rows, so the table would have 1000 cells
// per row. html() must then give exactly preformattedPage of the source instead of a table.
TEST(MarkdownPreview, TableThatWouldMultiplyItsSourceIsRejected) {
    std::string header = "|", delimiter = "|";
    for (int column = 0; column < 1000; ++column) header += "a|", delimiter += "-|";
    std::string source = header + "\n" + delimiter + "\n";
    for (int row = 0; row < 2000; ++row) source += "x\n";
    EXPECT_EQ(MarkdownPreview::html(u16(source), std::nullopt), MarkdownPreview::preformattedPage(source));
}

// For "a|b\n-|-\n1|2\n" the bound is 2 columns × 3 lines (header, delimiter, row) = 6. Lines
// inside a block quote are seen through, and a bare CR or CR LF ends a line just as LF does.
TEST(MarkdownTableLimit, BoundsTheCellsOfEveryTable) {
    const std::pair<std::string_view, std::size_t> cases[] = {
        {"", 0},
        {"plain\ntext", 0},
        {"a|b\n-|-\n1|2\n", 6},
        {"| a | b | c |\n|:--|:-:|--:|\nx\n\nafter", 9},
        {"> | a |\n> | - |\n> | x |\n\n| y |", 3},
        {"a\n---\nb\nc", 4},
        {"a|b\n-|-\n1\n--\nx", 12},
        {"a|b\r-|-\rx", 6},
        {"a|b\r\n-|-\r\nx\r\n\r\ny", 6},
    };
    for (const auto& [markdown, bound] : cases) EXPECT_EQ(MarkdownTableLimit::cellBound(markdown), bound) << markdown;
}

// The five special characters are escaped in text, code and attributes. Entities in the source are
// decoded first: "&amp;" in text comes out as "&amp;", but inside a code span it is literal and
// comes out as "&amp;amp;".
TEST(MarkdownPreview, EscapesEverythingFromTheDocument) {
    expectBodies({
        {"A \"quote\" and an apostrophe's & <tag>", "<p>A &quot;quote&quot; and an apostrophe&#39;s &amp; &lt;tag&gt;</p>"},
        {"`<a href=\"x\">&amp;`", "<p><code>&lt;a href=&quot;x&quot;&gt;&amp;amp;</code></p>"},
        {"```\n<script>alert('x')</script>\n```", "<pre><code>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;\n</code></pre>"},
        {"&lt;b&gt; &amp; &quot;", "<p>&lt;b&gt; &amp; &quot;</p>"},
        {"[t](https://a.test/'\"x)", "<p><a href=\"https://a.test/&#39;&quot;x\">t</a></p>"},
        {"![a\"b<c>'d](https://a.test/x.png)", "<p><span class=\"image-alt\">a&quot;b&lt;c&gt;&#39;d</span></p>"},
    });
}

// Inline HTML is escaped inside its paragraph. An HTML block is escaped with its line breaks and
// no <p>, and Markdown inside it ("*x*") is not parsed.
TEST(MarkdownPreview, RawHtmlIsShownAsText) {
    expectBodies({
        {"<b>x</b>", "<p>&lt;b&gt;x&lt;/b&gt;</p>"},
        {"a <img src=x onerror=alert(1)> b", "<p>a &lt;img src=x onerror=alert(1)&gt; b</p>"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;\n"},
        {"<div>\n*x*\n</div>\n\npara", "&lt;div&gt;\n*x*\n&lt;/div&gt;\n<p>para</p>"},
        {"*<b>*", "<p><em>&lt;b&gt;</em></p>"},
    });
}

// Only http, https and mailto (in any case) and bare "#" fragments become anchors. Relative and
// absolute paths, "//" addresses, javascript, file and data keep only the link text. An anchor
// wraps each inline piece separately, so "[*a* b]" gives two anchors with one href.
TEST(MarkdownPreview, LinksOnlyForAllowedSchemesAndFragments) {
    expectBodies({
        {"[t](https://x.test/?a=1&b=2)", "<p><a href=\"https://x.test/?a=1&amp;b=2\">t</a></p>"},
        {"[t](http://x.test)", "<p><a href=\"http://x.test\">t</a></p>"},
        {"[t](HTTPS://X.test)", "<p><a href=\"HTTPS://X.test\">t</a></p>"},
        {"[t](mailto:a@b.test)", "<p><a href=\"mailto:a@b.test\">t</a></p>"},
        {"<https://x.test>", "<p><a href=\"https://x.test\">https://x.test</a></p>"},
        {"<a@b.test>", "<p><a href=\"mailto:a@b.test\">a@b.test</a></p>"},
        {"[t](#sec)", "<p><a href=\"#sec\">t</a></p>"},
        {"[t](other.md)", "<p>t</p>"},
        {"[t](javascript:x)", "<p>t</p>"},
        {"[t](JavaScript:alert(1))", "<p>t</p>"},
        {"[t](file:///etc/passwd)", "<p>t</p>"},
        {"[t](data:text/html,x)", "<p>t</p>"},
        {"[t](//x.test/a)", "<p>t</p>"},
        {"[t](/abs)", "<p>t</p>"},
        {"[*a* b](https://x.test)", "<p><a href=\"https://x.test\"><em>a</em></a><a href=\"https://x.test\"> b</a></p>"},
        {"~~[t](https://x.test)~~", "<p><a href=\"https://x.test\"><del>t</del></a></p>"},
        {"[t][r]\n\n[r]: https://x.test", "<p><a href=\"https://x.test\">t</a></p>"},
    });
}

// Without a Markdown file path no image is embedded. An image becomes a span holding its
// description flattened to plain text, and "Image" when the description is empty.
TEST(MarkdownPreview, RemoteAndUntitledImagesShowTheirAlternateText) {
    expectBodies({
        {"![cat](https://x.test/cat.png)", "<p><span class=\"image-alt\">cat</span></p>"},
        {"![](https://x.test/cat.png)", "<p><span class=\"image-alt\">Image</span></p>"},
        {"![cat](cat.png)", "<p><span class=\"image-alt\">cat</span></p>"},
        {"![a *b* `c`](x.png)", "<p><span class=\"image-alt\">a b c</span></p>"},
        {"*![cat](x.png)*", "<p><em><span class=\"image-alt\">cat</span></em></p>"},
        {"[![cat](x.png)](https://x.test)",
         "<p><a href=\"https://x.test\"><span class=\"image-alt\">cat</span></a></p>"},
        // Neighbouring images are two elements even when they are alike.
        {"![a](x.png)![a](x.png)", "<p><span class=\"image-alt\">a</span><span class=\"image-alt\">a</span></p>"},
    });
}

// UTF-16 input comes out as UTF-8. A lone high or low surrogate and a NUL each become U+FFFD.
TEST(MarkdownPreview, EditorTextBecomesUtf8) {
    EXPECT_EQ(body(std::u16string_view(u"caf\u00e9 \U0001F600")), "<p>caf\u00e9 \U0001F600</p>");
    const std::u16string loneSurrogates{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)};
    EXPECT_EQ(body(std::u16string_view(loneSurrogates)), "<p>a\uFFFDb\uFFFD</p>");
    const std::u16string withNul{u'a', u'\0', u'b'};
    EXPECT_EQ(body(std::u16string_view(withNul)), "<p>a\uFFFDb</p>");
}

// The preformatted page escapes the same five characters and wraps the source in <pre> inside the
// usual head and tail.
TEST(MarkdownPreview, RejectedSourceIsEscapedPreformattedText) {
    EXPECT_EQ(MarkdownPreview::preformattedPage("<b>\"x\" & 'y'\n"),
              pageWith("<pre>&lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;\n</pre>"));
}

// 20000 '>' must give 20000 nested block quotes. The size is exactly 20000 × 25 bytes of open and
// close tags plus 8 for "<p>x</p>".
TEST(MarkdownPreview, DeepNestingAndLargeInputRender) {
    const std::size_t depth = 20000;
    const std::string quotes = body(std::string(depth, '>') + " x");
    EXPECT_TRUE(quotes.find("<p>x</p>") != std::string::npos);
    EXPECT_EQ(quotes.size(), depth * (sizeof("<blockquote></blockquote>") - 1) + sizeof("<p>x</p>") - 1);

    std::string lists;
    // Each item is indented two more spaces than the last, for 2000 levels of nested lists.
    for (std::size_t i = 0; i < 2000; ++i) lists += std::string(2 * i, ' ') + "- x\n";
    EXPECT_TRUE(body(lists).ends_with("</li></ul>"));

    // Runs of 20000 emphasis, bracket, backtick or '<' characters only have to render some body
    // without failing.
    for (const std::string& source : {std::string(depth, '*') + "x" + std::string(depth, '*'),
                                      std::string(depth, '[') + "x" + std::string(depth, ']') + "(https://x.test)",
                                      std::string(depth, '`') + "x", std::string(depth, '<')})
        EXPECT_FALSE(body(source).empty());

    std::string large;
    const std::string chunk = "# Head\n\nSome *text* with `code` and [a link](https://x.test).\n\n"
                              "| a | b |\n|---|---|\n| 1 | 2 |\n\n- item\n- item\n\n> quote\n\n";
    const std::size_t repeats = 20000;
    for (std::size_t i = 0; i < repeats; ++i) large += chunk;
    // 20000 small tables, each 2 columns × 3 lines, must all still render as tables rather than
    // falling back to preformatted text.
    const std::string rendered = body(large);
    std::size_t tables = 0;
    for (std::size_t at = rendered.find("<table>"); at != std::string::npos; at = rendered.find("<table>", at + 1))
        ++tables;
    EXPECT_EQ(tables, repeats);
}

TEST(MarkdownPreview, PagesBuiltOnSeveralThreadsAtOnceAgree) {
    // The parser library keeps which characters start extension syntax (such as "~") in a
    // process-wide table that every parse switches on and off; parses that overlap clear it
    // under each other and lose struck-through text at random.
    std::string source;
    for (int i = 0; i < 2000; ++i) source += "~~x~~ | a\n";
    const std::string expected = MarkdownPreview::html(u16(source), std::nullopt);
    // The expected page must hold strikethrough, or losing it under contention could not be told
    // apart.
    ASSERT_NE(expected.find("<del>x</del>"), std::string::npos);

    std::atomic<bool> done = false;
    // Parses on this thread overlap the 50 renders on the main thread. done is atomic so that the
    // loop sees the stop flag.
    std::thread other([&] {
        while (!done) MarkdownPreview::html(u"~~y~~", std::nullopt);
    });
    int mismatches = 0;
    for (int round = 0; round < 50; ++round)
        if (MarkdownPreview::html(u16(source), std::nullopt) != expected) ++mismatches;
    done = true;
    other.join();
    EXPECT_EQ(mismatches, 0);
}

// Only & < > " ' are replaced. An entity already in the text is escaped again, and other bytes,
// UTF-8 included, pass unchanged.
TEST(HtmlEscape, ReplacesTheFiveSpecialCharacters) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"plain caf\u00e9", "plain caf\u00e9"},
        {"&<>\"'", "&amp;&lt;&gt;&quot;&#39;"},
        {"&amp;", "&amp;amp;"},
        {"a<b>c", "a&lt;b&gt;c"},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(escapedHtml(text), escaped) << text;
}

// A scheme starts with a letter and runs up to the first colon, and "+" may appear in it. A single
// letter counts, so "C:x.png" has scheme "C". A leading digit, dot, '#' or colon, a space before
// the colon, or no colon gives nullopt.
TEST(UrlScheme, IsTheLeadingLetterRunBeforeAColon) {
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"https://x", "https"}, {"svn+ssh://x", "svn+ssh"}, {"C:x.png", "C"},     {"mailto:a", "mailto"},
        {"a.png", std::nullopt}, {"./a:b", std::nullopt},   {"1ab:x", std::nullopt}, {"#x:y", std::nullopt},
        {"", std::nullopt},      {":x", std::nullopt},      {"a b:c", std::nullopt},
    };
    for (const auto& [url, scheme] : cases) EXPECT_EQ(urlScheme(url), scheme) << url;
}

namespace {

// Each test gets a fresh directory from mkdtemp holding docs/img. The Markdown file's path is
// docs/readme.md; that file is never written, only its path is passed. TearDown deletes the whole
// tree.
class LocalImages : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorvel-images.XXXXXX").string();
        // mkdtemp fills in the XXXXXX of pattern in place. ASSERT ends SetUp when it fails.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root / "docs" / "img");
        markdown = root / "docs" / "readme.md";
    }
    void TearDown() override { fs::remove_all(root); }

    static void write(const fs::path& file, std::string_view bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }

    // Passing the Markdown path is what makes local images eligible for embedding.
    std::string render(std::string_view source) { return body(source, markdown); }

    fs::path root;
    fs::path markdown;
};

} // namespace

// Extensions match in any case, and both jpg and jpeg map to image/jpeg. "abc" encodes to YWJj.
// svg, bmp and txt files, a file named just "png" and one ending ".png.md" get only the alt span.
TEST_F(LocalImages, EmbedsTheFiveTypesByExtensionInAnyCase) {
    const std::pair<const char*, const char*> types[] = {
        {"a.png", "image/png"},   {"b.JPG", "image/jpeg"}, {"c.jpeg", "image/jpeg"}, {"d.Gif", "image/gif"},
        {"e.webp", "image/webp"}, {"f.AVIF", "image/avif"},
    };
    for (const auto& [name, type] : types) {
        write(root / "docs" / name, "abc");
        EXPECT_EQ(render(std::string("![x](") + name + ")"),
                  std::string("<p><img alt=\"x\" src=\"data:") + type + ";base64,YWJj\"></p>")
            << name;
    }
    for (const char* name : {"g.svg", "h.bmp", "i.txt", "png", "j.png.md"}) {
        write(root / "docs" / name, "abc");
        EXPECT_EQ(render(std::string("![x](") + name + ")"), "<p><span class=\"image-alt\">x</span></p>") << name;
    }
}

// Relative addresses resolve from docs/. "./" and ".." are resolved, query and fragment are
// stripped, %20 is decoded, an address in angle brackets may hold a space, and the folder above
// docs/ is reachable.
TEST_F(LocalImages, ResolvesRelativePathsAgainstTheMarkdownFolder) {
    const std::string kilobyte(1024, '\x89');
    write(root / "docs" / "cat.png", kilobyte);
    write(root / "docs" / "img" / "my cat.png", "ab");
    write(root / "up.png", "a");
    const Case cases[] = {
        {"![cat](cat.png)", "<p><img alt=\"cat\" src=\"data:image/png;base64,"},
        {"![cat](./img/../cat.png?v=2#top)", "<p><img alt=\"cat\" src=\"data:image/png;base64,"},
        {"![c](img/my%20cat.png)", "<p><img alt=\"c\" src=\"data:image/png;base64,YWI=\"></p>"},
        {"![c](<img/my cat.png>)", "<p><img alt=\"c\" src=\"data:image/png;base64,YWI=\"></p>"},
        {"![x](../up.png)", "<p><img alt=\"x\" src=\"data:image/png;base64,YQ==\"></p>"},
    };
    for (const Case& c : cases) EXPECT_TRUE(render(c.markdown).starts_with(c.body)) << c.markdown;
    const std::string page = render("![cat](cat.png)");
    // 1024 bytes give 4 × ⌈1024 / 3⌉ = 1368 Base64 characters inside the fixed img markup.
    EXPECT_EQ(page.size(), std::string_view("<p><img alt=\"cat\" src=\"data:image/png;base64,\"></p>").size() +
                               4 * ((kilobyte.size() + 2) / 3));
    // Without a Markdown path, the same source gives only the alt span.
    EXPECT_EQ(body(std::string_view("![cat](cat.png)"), std::nullopt), "<p><span class=\"image-alt\">cat</span></p>");
}

TEST_F(LocalImages, RefusesWhatItMustNotOrCannotEmbed) {
    write(root / "docs" / "cat.png", "abc");
    fs::create_directory(root / "docs" / "folder.png");
    // A named pipe with a .png name has to be refused like the folder named folder.png.
    ASSERT_EQ(mkfifo((root / "docs" / "pipe.png").c_str(), 0600), 0);
    const std::string absolute = (root / "docs" / "cat.png").string();
    // Refused: a missing file, an absolute path, file URLs, "//localhost" paths, a percent-encoded
    // leading slash, remote and data addresses, a directory, a pipe and an encoded NUL.
    for (const std::string& address : std::vector<std::string>
         {"missing.png", absolute, "file://" + absolute, "//localhost" + absolute, "%2F" + absolute.substr(1),
          "https://x.test/cat.png", "data:image/png;base64,YWJj", "folder.png", "pipe.png", "cat.png%00.png"})
        EXPECT_EQ(render("![cat](" + address + ")"), "<p><span class=\"image-alt\">cat</span></p>") << address;
}

// An image is read the way its Markdown file is: through a symbolic link only where the file's
// own path was read following links.
TEST_F(LocalImages, LinksAreFollowedOnlyWhereTheMarkdownFileFollowsThem) {
    using Links = TextFileAccess::Links;
    // pointer.png links to a file outside docs/, and linked/ links to the whole temporary
    // directory.
    write(root / "outside.png", "abc");
    fs::create_symlink(root / "outside.png", root / "docs" / "pointer.png");
    fs::create_directory_symlink(root, root / "docs" / "linked");
    const std::string embedded = "data:image/png;base64,YWJj";
    for (const char* address : {"pointer.png", "linked/outside.png"}) {
        EXPECT_EQ(LocalImageEmbedder::dataURL(address, markdown, Links::follow), embedded) << address;
        EXPECT_EQ(LocalImageEmbedder::dataURL(address, markdown, Links::refuse), std::nullopt) << address;
    }
    // "../outside.png" holds no link on its way, so it is embedded even when links are refused.
    EXPECT_EQ(LocalImageEmbedder::dataURL("../outside.png", markdown, Links::refuse), embedded);
    // html() passes its Links argument on to image reading, so the linked image shows only its alt
    // text.
    const std::string page = MarkdownPreview::html(u"![x](pointer.png)", markdown, Links::refuse);
    EXPECT_NE(page.find("<span class=\"image-alt\">x</span>"), std::string::npos);
}

// resize_file pads both files with zero bytes, to exactly maximumBytes and to one byte more.
TEST_F(LocalImages, SizeLimitIsTenMillionBytes) {
    fs::path exact = root / "docs" / "exact.png";
    fs::path over = root / "docs" / "over.png";
    write(exact, "");
    write(over, "");
    fs::resize_file(exact, LocalImageEmbedder::maximumBytes);
    fs::resize_file(over, LocalImageEmbedder::maximumBytes + 1);

    const std::optional<std::string> url = LocalImageEmbedder::dataURL("exact.png", markdown);
    ASSERT_TRUE(url.has_value());
    // 10,000,000 bytes give 4 × 3,333,334 = 13,333,336 Base64 characters after the 22-character
    // prefix.
    EXPECT_EQ(url->size(), std::string_view("data:image/png;base64,").size() + 4 * ((10'000'000 + 2) / 3));
    EXPECT_EQ(LocalImageEmbedder::dataURL("over.png", markdown), std::nullopt);
    // A file over the limit falls back to the alt span.
    EXPECT_EQ(render("![cat](over.png)"), "<p><span class=\"image-alt\">cat</span></p>");
}

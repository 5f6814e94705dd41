// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SyntaxLanguage.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace quorvel {

namespace {

using Kind = SyntaxLanguage::TokenKind;

constexpr std::string_view languageNames[] = {
    "Plain Text", "Swift", "JavaScript", "TypeScript", "JSON", "HTML", "CSS", "Markdown",
};

constexpr std::string_view kindNames[] = {"comment", "quoted", "keyword", "number", "heading", "property"};

struct ExtensionEntry {
    std::string_view extension;
    SyntaxLanguage::Case language;
};

constexpr ExtensionEntry extensions[] = {
    {"swift", SyntaxLanguage::swift},
    {"js", SyntaxLanguage::javascript},   {"jsx", SyntaxLanguage::javascript},
    {"mjs", SyntaxLanguage::javascript},  {"cjs", SyntaxLanguage::javascript},
    {"ts", SyntaxLanguage::typescript},   {"tsx", SyntaxLanguage::typescript},
    {"mts", SyntaxLanguage::typescript},  {"cts", SyntaxLanguage::typescript},
    {"json", SyntaxLanguage::json},       {"jsonl", SyntaxLanguage::json},
    {"geojson", SyntaxLanguage::json},
    {"html", SyntaxLanguage::html},       {"htm", SyntaxLanguage::html},
    {"css", SyntaxLanguage::css},
    {"md", SyntaxLanguage::markdown},     {"markdown", SyntaxLanguage::markdown},
    {"mdown", SyntaxLanguage::markdown},  {"mkd", SyntaxLanguage::markdown},
};

// ---- Patterns -------------------------------------------------------------------------------
// Order matters: at each position the first kind that matches wins, so text inside a comment
// or string is never coloured again as a keyword or number.

constexpr std::u16string_view blockOrLineComment = uR"re(/\*[\s\S]*?(?:\*/|\z)|//[^\n]*)re";
constexpr std::u16string_view number =
    uR"re(\b(?:0[xX][\da-fA-F]+|\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)\b)re";
constexpr std::u16string_view doubleQuoted = uR"re("(?:[^"\\\n]|\\.)*")re";

constexpr std::u16string_view swiftQuoted = uR"re("""[\s\S]*?(?:"""|\z)|"(?:[^"\\\n]|\\.)*")re";
constexpr std::u16string_view swiftKeyword =
    uR"re(\b(?:import|let|var|func|struct|class|enum|protocol|extension|case|default|if|else|guard|switch|while|for|in|return|throw|throws|try|catch|do|async|await|actor|private|public|internal|static|mutating|init|deinit|self|Self|nil|true|false|some|any|where|defer|break|continue)\b)re";

constexpr std::u16string_view scriptQuoted =
    uR"re("(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'|`(?:[^`\\]|\\[\s\S])*`)re";
constexpr std::u16string_view scriptKeywordStart =
    uR"re(\b(?:import|export|from|let|const|var|function|class|extends|new|if|else|for|in|of|while|return|throw|try|catch|finally|async|await|true|false|null|undefined|this|super|switch|case|default|break|continue)re";
constexpr std::u16string_view typescriptKeywordExtra =
    uR"re(|type|interface|readonly|implements|declare|public|private|protected|abstract|keyof|infer|satisfies|as|never|unknown|number|string|boolean)re";
constexpr std::u16string_view scriptKeywordEnd = uR"re()\b)re";

constexpr std::u16string_view jsonProperty = uR"re("(?:[^"\\\n]|\\.)*"(?=\s*:))re";
constexpr std::u16string_view jsonKeyword = uR"re(\b(?:true|false|null)\b)re";

constexpr std::u16string_view htmlComment = uR"re(<!--[\s\S]*?(?:-->|\z))re";
constexpr std::u16string_view htmlQuoted = uR"re((?<==)\s*(?:"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'))re";
constexpr std::u16string_view htmlKeyword = uR"re(</?[A-Za-z][\w:-]*|/?>|<!DOCTYPE)re";
constexpr std::u16string_view htmlProperty = uR"re([A-Za-z_:][\w:.-]*(?=\s*=))re";

constexpr std::u16string_view cssComment = uR"re(/\*[\s\S]*?(?:\*/|\z))re";
constexpr std::u16string_view cssQuoted = uR"re("(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*')re";
constexpr std::u16string_view cssProperty = uR"re([-A-Za-z_][-\w]*(?=\s*:\s*[^{}]*[;}]))re";
constexpr std::u16string_view cssKeyword = uR"re(@[\w-]+|![ \t]*important\b)re";
constexpr std::u16string_view cssNumber =
    uR"re(#[\da-fA-F]{3,8}\b|\b(?:0[xX][\da-fA-F]+|\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)\b)re";

constexpr std::u16string_view markdownQuoted =
    uR"re(^[ \t]*(?:```|~~~)[^\n]*(?:\n[\s\S]*?^[ \t]*(?:```|~~~)[^\n]*|[\s\S]*\z)|`[^`\n]+`)re";
constexpr std::u16string_view markdownHeading = uR"re(^ {0,3}#{1,6}[ \t]+[^\n]*)re";
constexpr std::u16string_view markdownKeyword = uR"re(^ {0,3}(?:>|[-*+]|\d+\.)[ \t]+|!?\[[^\]\n]*\]\([^\n)]*\))re";
constexpr std::u16string_view markdownProperty = uR"re(\*\*[^*\n]+\*\*|__[^_\n]+__|\*[^*\n]+\*|_[^_\n]+_)re";

using PatternList = std::vector<std::pair<Kind, std::u16string>>;

PatternList patternList(SyntaxLanguage::Case language) {
    auto s = [](std::u16string_view v) { return std::u16string(v); };
    switch (language) {
    case SyntaxLanguage::plain:
        return {};
    case SyntaxLanguage::swift:
        return {{Kind::comment, s(blockOrLineComment)},
                {Kind::quoted, s(swiftQuoted)},
                {Kind::keyword, s(swiftKeyword)},
                {Kind::number, s(number)}};
    case SyntaxLanguage::javascript:
    case SyntaxLanguage::typescript: {
        std::u16string keyword(scriptKeywordStart);
        if (language == SyntaxLanguage::typescript) keyword += typescriptKeywordExtra;
        keyword += scriptKeywordEnd;
        return {{Kind::comment, s(blockOrLineComment)},
                {Kind::quoted, s(scriptQuoted)},
                {Kind::keyword, std::move(keyword)},
                {Kind::number, s(number)}};
    }
    case SyntaxLanguage::json:
        return {{Kind::property, s(jsonProperty)},
                {Kind::quoted, s(doubleQuoted)},
                {Kind::keyword, s(jsonKeyword)},
                {Kind::number, s(number)}};
    case SyntaxLanguage::html:
        return {{Kind::comment, s(htmlComment)},
                {Kind::quoted, s(htmlQuoted)},
                {Kind::keyword, s(htmlKeyword)},
                {Kind::property, s(htmlProperty)}};
    case SyntaxLanguage::css:
        return {{Kind::comment, s(cssComment)},
                {Kind::quoted, s(cssQuoted)},
                {Kind::property, s(cssProperty)},
                {Kind::keyword, s(cssKeyword)},
                {Kind::number, s(cssNumber)}};
    case SyntaxLanguage::markdown:
        return {{Kind::quoted, s(markdownQuoted)},
                {Kind::heading, s(markdownHeading)},
                {Kind::keyword, s(markdownKeyword)},
                {Kind::property, s(markdownProperty)}};
    }
    return {};
}

// One compiled expression per language with the capture-group number of each kind, so a match
// is classified by number rather than by looking names up per token.
struct CompiledLanguage {
    std::unique_ptr<icu::RegexPattern> pattern;
    std::vector<std::pair<std::int32_t, Kind>> groups; // in list order
};

CompiledLanguage compile(SyntaxLanguage::Case language) {
    CompiledLanguage compiled;
    const PatternList list = patternList(language);
    if (list.empty()) return compiled;

    std::u16string source;
    for (const auto& [kind, pattern] : list) {
        if (!source.empty()) source += u'|';
        source += u"(?<";
        const std::string_view name = rawValue(kind);
        source.append(name.begin(), name.end());
        source += u'>';
        source += pattern;
        source += u')';
    }

    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const icu::UnicodeString sourceString(false, source.data(), static_cast<std::int32_t>(source.size()));
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(sourceString, UREGEX_MULTILINE, parseError, status));
    if (U_FAILURE(status) || !pattern) return compiled;

    for (const auto& [kind, unused] : list) {
        const std::string_view name = rawValue(kind);
        const std::int32_t group =
            pattern->groupNumberFromName(name.data(), static_cast<std::int32_t>(name.size()), status);
        if (U_FAILURE(status)) return compiled;
        compiled.groups.emplace_back(group, kind);
    }
    compiled.pattern = std::move(pattern);
    return compiled;
}

const CompiledLanguage& compiledLanguage(SyntaxLanguage::Case language) {
    // Built once, on first use, under the thread-safe initialisation of function statics;
    // RegexPattern is immutable afterwards and safe to share between threads.
    static const std::array<CompiledLanguage, SyntaxLanguage::allCases.size()> all = [] {
        std::array<CompiledLanguage, SyntaxLanguage::allCases.size()> result;
        for (const auto language : SyntaxLanguage::allCases) result[language] = compile(language);
        return result;
    }();
    return all[language];
}

// ---- Bounding a pass ------------------------------------------------------------------------

struct PassGuard {
    const SyntaxLanguage::Limits& limits;
    std::chrono::steady_clock::time_point deadline;
    bool hasDeadline;
    bool stopped = false;
    // Where ICU tries a match: the position it last reported, or where find() began.
    int64_t attemptPosition = 0;

    explicit PassGuard(const SyntaxLanguage::Limits& l)
        : limits(l), deadline(std::chrono::steady_clock::now() + l.timeLimit),
          hasDeadline(l.timeLimit > std::chrono::steady_clock::duration::zero()) {}

    bool shouldStop() {
        if (!stopped)
            stopped = limits.stop.stop_requested() || (hasDeadline && std::chrono::steady_clock::now() >= deadline);
        return stopped;
    }

    // ICU calls this once per 10,000 backtracking states: the heavy, super-linear work.
    static UBool onMatchWork(const void* context, int32_t) {
        return !static_cast<PassGuard*>(const_cast<void*>(context))->shouldStop();
    }

    // ICU calls this for every start position a find tries. It costs a third of the pass, so
    // it is installed only to locate an attempt that overflowed ICU's backtracking stack.
    static UBool onFindProgress(const void* context, int64_t position) {
        static_cast<PassGuard*>(const_cast<void*>(context))->attemptPosition = position;
        return true;
    }
};

} // namespace

std::string_view SyntaxLanguage::rawValue() const noexcept { return languageNames[case_]; }

std::optional<SyntaxLanguage> SyntaxLanguage::fromRawValue(std::string_view rawValue) noexcept {
    for (const auto language : allCases)
        if (languageNames[language] == rawValue) return SyntaxLanguage(language);
    return std::nullopt;
}

SyntaxLanguage SyntaxLanguage::detect(std::optional<std::string_view> path) noexcept {
    if (!path) return plain;
    std::string_view name = *path;
    // A trailing separator does not make an empty last component ("/a/b.md/" names b.md).
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return plain;
    const std::string_view extension = name.substr(dot + 1);

    const auto lookUp = [](std::string_view key) {
        for (const auto& entry : extensions)
            if (entry.extension == key) return SyntaxLanguage(entry.language);
        return SyntaxLanguage(plain);
    };
    // A few non-ASCII letters lower-case to ASCII (KELVIN SIGN to "k"), so those extensions go
    // through full Unicode lower-casing; a character takes at most four bytes and lower-casing
    // never shortens a character to less than one, so long ones cannot hit.
    constexpr std::size_t longestExtension = 8;
    if (extension.empty() || extension.size() > 4 * longestExtension) return plain;
    const bool ascii =
        std::all_of(extension.begin(), extension.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        std::string lowered;
        icu::UnicodeString::fromUTF8(icu::StringPiece(extension.data(), static_cast<std::int32_t>(extension.size())))
            .toLower(icu::Locale::getRoot())
            .toUTF8String(lowered);
        return lookUp(lowered);
    }
    if (extension.size() > longestExtension) return plain;
    std::array<char, longestExtension> lowered{};
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const char c = extension[i];
        lowered[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lookUp(std::string_view(lowered.data(), extension.size()));
}

std::chrono::steady_clock::duration SyntaxLanguage::defaultTimeLimit(std::size_t textLength) noexcept {
    // Ordinary text tokenises at tens of megabytes per second; allow about a hundred times
    // longer than that before deciding the input is pathological.
    using namespace std::chrono;
    constexpr auto base = seconds(2);
    const auto perUnit = nanoseconds(1000);
    const auto cap = hours(1);
    if (textLength > static_cast<std::size_t>(cap / perUnit)) return cap;
    return base + perUnit * static_cast<std::int64_t>(textLength);
}

std::vector<SyntaxLanguage::Token> SyntaxLanguage::tokens(std::u16string_view text) const {
    return tokens(text, Limits{{}, defaultTimeLimit(text.size())}).tokens;
}

SyntaxLanguage::TokenizeResult SyntaxLanguage::tokens(std::u16string_view text, const Limits& limits) const {
    TokenizeResult result;
    const CompiledLanguage& compiled = compiledLanguage(case_);
    // No built-in pattern matches the empty string, so empty text has no tokens.
    if (!compiled.pattern || text.empty()) return result;

    PassGuard guard(limits);
    if (guard.shouldStop()) {
        result.complete = false;
        return result;
    }

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled.pattern->matcher(status));
    if (U_FAILURE(status)) return result;

    // UText rather than UnicodeString: it aliases the caller's buffer and has 64-bit lengths.
    UText input = UTEXT_INITIALIZER;
    utext_openUChars(&input, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return result;
    matcher->reset(&input);
    matcher->setMatchCallback(&PassGuard::onMatchWork, &guard, status);

    const auto length = static_cast<int64_t>(text.size());
    std::size_t sinceCheck = 0;
    int64_t searchFrom = 0;
    bool restart = false;
    for (;;) {
        const bool found = restart ? matcher->find(searchFrom, status) : matcher->find(status);
        restart = false;
        if (status == U_REGEX_STACK_OVERFLOW) {
            // A string longer than some ten thousand characters exhausts ICU's backtracking
            // stack. Failing the whole pass would leave the rest of the text uncoloured;
            // instead no token starts where that attempt began, and the search goes on from
            // the next character, as if the long stretch had not matched. Matching is
            // deterministic, so repeating the search with progress reports finds that position.
            status = U_ZERO_ERROR;
            guard.attemptPosition = searchFrom;
            matcher->setFindProgressCallback(&PassGuard::onFindProgress, &guard, status);
            matcher->find(searchFrom, status);
            const bool overflowedAgain = status == U_REGEX_STACK_OVERFLOW;
            status = U_ZERO_ERROR;
            matcher->setFindProgressCallback(nullptr, nullptr, status);
            if (!overflowedAgain || U_FAILURE(status)) {
                status = U_REGEX_STOPPED_BY_CALLER;
                break;
            }
            int64_t next = guard.attemptPosition;
            if (next >= length) break;
            next += (U16_IS_LEAD(text[next]) && next + 1 < length && U16_IS_TRAIL(text[next + 1])) ? 2 : 1;
            searchFrom = next;
            restart = true;
            continue;
        }
        if (U_FAILURE(status) || !found) break;

        const int64_t start = matcher->start64(status);
        const int64_t end = matcher->end64(status);
        if (U_FAILURE(status)) break;
        if (end > start) {
            for (const auto& [group, kind] : compiled.groups) {
                if (matcher->start64(group, status) >= 0) {
                    result.tokens.push_back(Token{TextRange{start, end - start}, kind});
                    break;
                }
            }
        }
        searchFrom = end;
        // A pass of many cheap matches never reaches ICU's callbacks; check between matches too.
        if (++sinceCheck == 256) {
            sinceCheck = 0;
            if (guard.shouldStop()) break;
        }
    }
    if (U_FAILURE(status) || guard.stopped) result.complete = false;
    utext_close(&input);
    return result;
}

std::string_view rawValue(SyntaxLanguage::TokenKind kind) noexcept { return kindNames[static_cast<int>(kind)]; }

} // namespace quorvel

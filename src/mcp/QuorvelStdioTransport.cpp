// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/QuorvelStdioTransport.h"

#include "mcp/QuorvelMCPInitialization.h"

#include <cctype>

namespace quorvel::mcp {

namespace {

// Enough of either end of a cut line to hold its id.
constexpr std::size_t keptEndBytes = 4096;

// The four JSON whitespace bytes, nothing else.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The raw token travels with the parsed value so the id can be echoed as spelled; a token that is
// not valid JSON, such as "1-2" accepted by the loose number scan, gives no id.
std::optional<JSONRPCId> idFromToken(std::string_view token) {
    try {
        return JSONRPCId::from(nlohmann::json::parse(token), std::string(token));
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Deliberately loose: any run of these bytes is taken, and the JSON parse in idFromToken decides
// whether it is a number.
bool isNumberByte(char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// Reads forwards through the start of a message.
struct Forward {
    std::string_view text;
    std::size_t at = 0;

    void skipSpace() {
        while (at < text.size() && isSpace(text[at])) ++at;
    }
    bool take(char c) {
        skipSpace();
        if (at >= text.size() || text[at] != c) return false;
        ++at;
        return true;
    }
    // A string or number token, as written.
    std::optional<std::string_view> token() {
        skipSpace();
        const std::size_t start = at;
        if (at < text.size() && text[at] == '"') {
            for (++at; at < text.size(); ++at) {
                // A backslash skips the byte after it, so an escaped quote never ends the string.
                if (text[at] == '\\') ++at;
                else if (text[at] == '"') return text.substr(start, ++at - start);
            }
            // The string runs past the kept head, so no token can be read.
            return std::nullopt;
        }
        while (at < text.size() && isNumberByte(text[at])) ++at;
        if (at == start) return std::nullopt;
        return text.substr(start, at - start);
    }
};

// Only the first two members are examined: the id is found as the first member, or as the second
// after "jsonrpc", e.g. {"jsonrpc":"2.0","id":7,...} gives 7; any other key first gives none.
std::optional<JSONRPCId> idAtStart(std::string_view head) {
    Forward reader{head};
    if (!reader.take('{')) return std::nullopt;
    for (int member = 0; member < 2; ++member) {
        const auto key = reader.token();
        if (!key || !reader.take(':')) return std::nullopt;
        const auto value = reader.token();
        if (!value) return std::nullopt;
        // Only string and number ids reach here; null, objects or arrays fail in token().
        if (*key == "\"id\"") return idFromToken(*value);
        if (*key != "\"jsonrpc\"" || !reader.take(',')) return std::nullopt;
    }
    return std::nullopt;
}

// Mirrors idAtStart from the back: expects the text to end with "id":VALUE} where the member
// follows a comma or the opening brace.
std::optional<JSONRPCId> idAtEnd(std::string_view tail) {
    std::size_t end = tail.size();
    const auto skipSpace = [&] {
        while (end > 0 && isSpace(tail[end - 1])) --end;
    };
    const auto take = [&](char c) {
        skipSpace();
        if (end == 0 || tail[end - 1] != c) return false;
        --end;
        return true;
    };
    if (!take('}')) return std::nullopt;
    skipSpace();
    const std::size_t valueEnd = end;
    if (end > 0 && tail[end - 1] == '"') {
        // The opening quote is the first one, going back, that no backslash escapes.
        for (--end; end > 0; --end) {
            if (tail[end - 1] != '"') continue;
            std::size_t backslashes = 0;
            while (end - 1 > backslashes && tail[end - 2 - backslashes] == '\\') ++backslashes;
            if (backslashes % 2 == 0) break;
        }
        // No unescaped opening quote inside the kept tail.
        if (end == 0) return std::nullopt;
        --end;
    } else {
        while (end > 0 && isNumberByte(tail[end - 1])) --end;
        if (end == valueEnd) return std::nullopt;
    }
    const std::string_view value = tail.substr(end, valueEnd - end);
    if (!take(':')) return std::nullopt;
    skipSpace();
    constexpr std::string_view key = "\"id\"";
    // The key must be exactly "id" with no space inside its quotes.
    if (end < key.size() || tail.substr(end - key.size(), key.size()) != key) return std::nullopt;
    end -= key.size();
    // A member of the outermost object follows a comma or its opening brace; a nested "id"
    // would have its object's closing brace after it, which the check above already refused.
    if (!take(',') && !take('{')) return std::nullopt;
    return idFromToken(value);
}

} // namespace

// The start is tried first; the tail is only a fallback when the head does not show an id.
std::optional<JSONRPCId> QuorvelStdioFraming::idOfCutMessage(std::string_view head, std::string_view tail) {
    if (auto id = idAtStart(head)) return id;
    return idAtEnd(tail);
}

// Reads byte by byte from the stream buffer so that an oversized line is never held whole.
std::optional<QuorvelStdioTransport::Received> QuorvelStdioTransport::receive() {
    std::streambuf& input = *input_.rdbuf();
    for (;;) {
        std::string line;
        std::string tail;
        bool oversized = false;
        bool ended = false;
        bool any = false;
        for (;;) {
            const auto c = input.sbumpc();
            if (c == std::char_traits<char>::eof()) {
                ended = true;
                break;
            }
            any = true;
            if (c == '\n') break;
            if (!oversized) {
                line.push_back(static_cast<char>(c));
                // On passing the limit the line keeps its first keptEndBytes and the tail its last
                // keptEndBytes; later bytes go to the tail only.
                if (line.size() > maxLineBytes) {
                    oversized = true;
                    tail = line.substr(line.size() - keptEndBytes);
                    line.resize(keptEndBytes);
                    line.shrink_to_fit();
                }
            } else {
                tail.push_back(static_cast<char>(c));
                // The tail is trimmed back to keptEndBytes each time it reaches twice that, so it
                // holds between 4096 and 8191 of the last bytes read.
                if (tail.size() >= 2 * keptEndBytes) tail.erase(0, tail.size() - keptEndBytes);
            }
        }
        // End of input with no byte since the last newline; a final line without a newline was
        // already counted in `any` and is still returned.
        if (ended && !any) return std::nullopt;
        if (oversized) return Oversized{QuorvelStdioFraming::idOfCutMessage(line, tail)};
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) return QuorvelMCPInitialization::normalized(line);
        // An empty line (or one holding only "\r") is skipped, unless input has ended, which gives
        // none.
        if (ended) return std::nullopt;
    }
}

bool QuorvelStdioTransport::send(const JSONRPCMessage& message) {
    std::string line = message.write();
    // The + 1 is the newline added below; only responses are replaced, other messages go out
    // whatever their size.
    if (line.size() + 1 > maxAnswerLineBytes && message.isResponse()) {
        line = JSONRPCMessage::errorResponse(
                   message.id, JSONRPCError::internalError("The answer is larger than a stdio message may be (10 MiB)"))
                   .write();
    }
    line.push_back('\n');
    // The lock keeps lines written from different threads from interleaving.
    const std::lock_guard lock(outputMutex_);
    output_.write(line.data(), static_cast<std::streamsize>(line.size()));
    output_.flush();
    return static_cast<bool>(output_);
}

} // namespace quorvel::mcp

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/InstanceRequest.h"

#include <algorithm>
#include <cstdint>

namespace quorvel::InstanceRequest {

namespace {

// Each message opens with these four bytes; a received prefix that differs from them is rejected
// at once.
constexpr std::string_view magic = "QVL1";
constexpr std::size_t headerSize = magic.size() + 4;

// Writes the low 32 bits least significant byte first: 300 becomes the bytes 0x2C 0x01 0x00 0x00.
void appendLength(std::string& out, std::size_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Rebuilds the little-endian value from the four bytes at `at`; the caller has already checked
// that they arrived.
std::uint32_t readLength(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

bool encodable(const std::string& path) {
    return !path.empty() && path.front() == '/' && path.size() <= maximumPathSize &&
           path.find('\0') == std::string::npos;
}

std::string message(const std::vector<const std::string*>& paths) {
    std::string out(magic);
    appendLength(out, paths.size());
    for (const std::string* path : paths) {
        appendLength(out, path->size());
        out += *path;
    }
    return out;
}

} // namespace

std::vector<std::string> encode(const std::vector<std::string>& paths) {
    std::vector<std::string> messages;
    std::vector<const std::string*> batch;
    std::size_t size = headerSize;
    for (const std::string& path : paths) {
        if (!encodable(path)) continue;
        // Flushes the batch when the next path would pass maximumSize; a lone path always fits,
        // since with the header it takes at most 65548 bytes.
        if (!batch.empty() && size + 4 + path.size() > maximumSize) {
            messages.push_back(message(batch));
            batch.clear();
            size = headerSize;
        }
        batch.push_back(&path);
        size += 4 + path.size();
    }
    // A list with no encodable path still yields one 8-byte message without paths.
    if (!batch.empty() || messages.empty()) messages.push_back(message(batch));
    return messages;
}

Decoded decode(std::string_view bytes) {
    if (bytes.size() > maximumSize) return {State::invalid, {}};
    const std::size_t known = std::min(bytes.size(), magic.size());
    if (bytes.substr(0, known) != magic.substr(0, known)) return {State::invalid, {}};
    // A matching prefix shorter than the 8-byte header only means more is due, so the default
    // incomplete state is returned.
    if (bytes.size() < headerSize) return {};
    const std::uint32_t count = readLength(bytes, magic.size());
    // Every path takes at least five bytes: a cheap bound before anything is allocated.
    if (count > (maximumSize - headerSize) / 5) return {State::invalid, {}};
    Decoded decoded;
    std::size_t at = headerSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (bytes.size() < at + 4) return {};
        const std::uint32_t length = readLength(bytes, at);
        at += 4;
        // A zero or oversized length is invalid at once, while too few bytes for the length or the
        // path only mean incomplete.
        if (length == 0 || length > maximumPathSize) return {State::invalid, {}};
        if (bytes.size() < at + length) return {};
        std::string path(bytes.substr(at, length));
        if (!encodable(path)) return {State::invalid, {}};
        decoded.paths.push_back(std::move(path));
        at += length;
    }
    // Bytes left after the last path make the input invalid, so only exactly one message counts as
    // complete.
    if (at != bytes.size()) return {State::invalid, {}};
    decoded.state = State::complete;
    return decoded;
}

} // namespace quorvel::InstanceRequest

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/SocketOwner.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace quorvel::SocketOwner {

namespace {

// An address and port as the kernel's tables print them: the address's bytes in memory order
// as one hexadecimal number per 32 bits, the port in hexadecimal. IPv6 tables list an IPv4 peer
// in its mapped form (::ffff:a.b.c.d).
std::optional<std::string> tableForm(const std::string& address, std::uint16_t port, bool ipv6Table) {
    in_addr v4{};
    in6_addr v6{};
    unsigned char bytes[16] = {};
    std::size_t length = 0;
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        if (ipv6Table) {
            bytes[10] = bytes[11] = 0xFF;
            std::memcpy(bytes + 12, &v4, 4);
            length = 16;
        } else {
            std::memcpy(bytes, &v4, 4);
            length = 4;
        }
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1 && ipv6Table) {
        std::memcpy(bytes, &v6, 16);
        length = 16;
    } else {
        return std::nullopt;
    }
    std::string text;
    char word[9];
    for (std::size_t at = 0; at < length; at += 4) {
        std::uint32_t value;
        std::memcpy(&value, bytes + at, 4);
        std::snprintf(word, sizeof word, "%08X", value);
        text += word;
    }
    char portText[6];
    std::snprintf(portText, sizeof portText, "%04X", port);
    return text + ":" + portText;
}

// Looks for the socket whose own end is our remote end and whose far end is our local end.
std::optional<uid_t> ownerIn(const char* table, bool ipv6, const mcp::HTTPConnectionEnds& ends) {
    const auto theirs = tableForm(ends.remoteAddress, ends.remotePort, ipv6);
    const auto ours = tableForm(ends.localAddress, ends.localPort, ipv6);
    if (!theirs || !ours) return std::nullopt;
    std::ifstream lines(table);
    std::string line;
    std::getline(lines, line); // the column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        long uid = -1;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
        if (local == *theirs && remote == *ours && uid >= 0) return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

} // namespace

std::optional<uid_t> ofPeer(const mcp::HTTPConnectionEnds& ends) {
    if (auto owner = ownerIn("/proc/net/tcp", false, ends)) return owner;
    return ownerIn("/proc/net/tcp6", true, ends);
}

bool peerBelongsTo(const mcp::HTTPConnectionEnds& ends, uid_t user) {
    const std::optional<uid_t> owner = ofPeer(ends);
    return owner && *owner == user;
}

bool peerIsThisUser(const mcp::HTTPConnectionEnds& ends) { return peerBelongsTo(ends, ::geteuid()); }

} // namespace quorvel::SocketOwner

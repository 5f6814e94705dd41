// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/agent/QuorvelMCPToken.h"

#include "app/platform/SecretStore.h"

#include <openssl/rand.h>

#include <array>

namespace quorvel::QuorvelMCPToken {

namespace {

// Builds the message shown to the user with the store's status code; loadExisting also uses it for
// a stored value that is not a valid token, passing the success status.
MCPAccessError readFailure(int status) {
    return MCPAccessError("Unable to read the MCP token from Keychain (" + std::to_string(status) + ").");
}

} // namespace

// Puts the scheme and one space before the token and does not check the token itself.
std::string bearer(std::string_view token) { return "Bearer " + std::string(token); }

bool isWellFormed(const QString& token) {
    // The size counts UTF-16 code units, and 32 random bytes in hex give exactly 64.
    if (token.size() != 64) return false;
    for (const QChar c : token) {
        // Only lowercase a–f passes, which matches the lowercase output of QByteArray::toHex in
        // generate, so an uppercase copy of a valid token is refused.
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
        if (!hex) return false;
    }
    return true;
}

std::optional<QString> loadExisting() {
    const auto found = SecretStore::lookup(QString::fromLatin1(service), QString::fromLatin1(account));
    // Only a missing item gives no token; any other non-success status throws.
    if (found.status == SecretStore::itemNotFound) return std::nullopt;
    if (found.status != SecretStore::success) throw readFailure(found.status);
    // Anything but a token we could have written (wrong length, stray spaces, other bytes) is
    // unusable as a header value and is reported as a read failure.
    const QString token = QString::fromUtf8(*found.value);
    if (!isWellFormed(token)) throw readFailure(SecretStore::success);
    return token;
}

QString generate() {
    std::array<unsigned char, 32> bytes{};
    // RAND_bytes returns 1 on success, and any other result throws rather than giving a token from
    // weaker bytes.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw MCPAccessError("Unable to generate an access token.");
    const QString token =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size()).toHex());
    // The raw bytes are wiped once the hex copy exists.
    bytes.fill(0);
    return token;
}

void save(const QString& token) {
    const int status = SecretStore::store(QString::fromLatin1(service), QString::fromLatin1(account),
                                          QStringLiteral("Quorvel MCP access token"), token.toUtf8());
    // The store's status code goes into the message so the user can see which failure happened.
    if (status != SecretStore::success)
        throw MCPAccessError("Unable to save the MCP token in Keychain (" + std::to_string(status) + ").");
}

} // namespace quorvel::QuorvelMCPToken

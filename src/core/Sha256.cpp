// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Sha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace quorvel {

namespace {

[[noreturn]] void unavailable() { throw std::runtime_error("SHA-256 is unavailable."); }

// Throws instead of returning an error, so no caller ever sees a partial or empty digest.
std::string hexadecimal(const unsigned char* hash, unsigned int length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    // Each byte becomes two digits, high nibble first: 0xA7 gives "a7", so a 32-byte digest makes
    // 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[hash[i] >> 4];
        text += digits[hash[i] & 0xF];
    }
    return text;
}

} // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    // A constructor that throws never reaches the destructor, so the context is freed here before
    // throwing.
    if (!context_ || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context_);
        unavailable();
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::update(BytesView bytes) {
    if (EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1) unavailable();
}

Sha256::Digest Sha256::digest() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> hash{};
    unsigned int length = 0;
    // Finalizing closes the context for further updates; any length other than 32 counts as
    // failure.
    if (EVP_DigestFinal_ex(context_, hash.data(), &length) != 1 || length != 32) unavailable();
    Digest digest{};
    // Only the first 32 bytes of the larger buffer are copied.
    std::copy_n(hash.begin(), digest.size(), digest.begin());
    return digest;
}

std::string Sha256::hex() { return hex(digest()); }

std::string Sha256::hex(const Digest& digest) {
    return hexadecimal(digest.data(), static_cast<unsigned int>(digest.size()));
}

std::string Sha256::hex(BytesView bytes) {
    // Hashes the whole buffer in one call, with no Sha256 object or context kept.
    std::array<unsigned char, EVP_MAX_MD_SIZE> hash{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), hash.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32)
        unavailable();
    return hexadecimal(hash.data(), length);
}

} // namespace quorvel

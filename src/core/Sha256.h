// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SHA-256, as 32 bytes or in lowercase hexadecimal (64 characters): content revisions and the
// check that a file on disk still holds the bytes last read or written, without keeping them.

#include "core/Bytes.h"

#include <array>
#include <string>

struct evp_md_ctx_st;

namespace quorvel {

class Sha256 {
public:
    // Throws std::runtime_error("SHA-256 is unavailable.") when libcrypto cannot provide it.
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    using Digest = std::array<unsigned char, 32>;

    void update(BytesView bytes);
    // The digest of everything so far; once only.
    Digest digest();
    std::string hex();

    static std::string hex(BytesView bytes);
    static std::string hex(const Digest& digest);

private:
    evp_md_ctx_st* context_;
};

} // namespace quorvel

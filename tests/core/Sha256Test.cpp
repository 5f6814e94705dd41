// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Sha256.h"
#include "core/TextFileFormat.h"

#include <gtest/gtest.h>

#include <string>

using namespace quorvel;

// Checks known digests for empty, short and binary input, the binary one holding a zero byte that
// a C-string length would cut off; then feeding the same bytes in pieces, an empty piece among
// them, must give the digest of the whole.
TEST(Sha256, DigestsBytesWholeOrInPieces) {
    EXPECT_EQ(Sha256::hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256::hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256::hex(std::string("\0\xFF", 2)), "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8");
    Sha256 pieces;
    pieces.update("a");
    pieces.update("");
    pieces.update("bc");
    EXPECT_EQ(pieces.hex(), Sha256::hex("abc"));
}

// A revision taken from a snapshot encoded in pieces is the digest of the bytes a save writes.
TEST(Sha256, RevisionOfASnapshotEqualsTheDigestOfItsBytes) {
    std::u16string text;
    for (int i = 0; i < 40000; ++i) text += u"line \u00e9\U0001F600\n";
    const TextSnapshot snapshot(text);
    // A default format and a UTF-16 big-endian CRLF one, so the pieces handed to update differ in
    // unit width and line endings.
    for (const TextFileFormat format : {TextFileFormat{}, TextFileFormat{TextEncoding::utf16BE, LineEnding::crlf}}) {
        Sha256 revision;
        format.encode(snapshot, [&](BytesView piece) { revision.update(piece); });
        EXPECT_EQ(revision.hex(), Sha256::hex(format.encode(text)));
    }
}

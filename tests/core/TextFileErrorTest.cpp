// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FileSystemError.h"
#include "core/TextFileError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string_view>
#include <unordered_set>
#include <utility>

using quorvel::FileSystemError;
using quorvel::TextFileError;

TEST(TextFileError, CarriesItsFixedSentence) {
    // Each case is paired with its full sentence, compared byte for byte, so any change of wording
    // in one of the four messages fails here.
    const std::pair<TextFileError::Case, std::string_view> cases[] = {
        {TextFileError::unsupportedEncoding,
         "This file isn\xE2\x80\x99t supported plain text. Quorvel opens UTF-8 and UTF-16 with a byte-order mark."},
        {TextFileError::mixedLineEndings,
         "This file uses mixed or unsupported line endings. Quorvel left the original file untouched."},
        {TextFileError::diskChanged, "Another app changed or removed this file since Quorvel opened or saved it."},
        {TextFileError::openDestination, "That file is already open in Quorvel. Choose another destination."},
    };
    // Putting every error into a hash set and counting it afterwards shows that the four cases
    // hash and compare as four different values.
    std::unordered_set<TextFileError> distinct;
    for (const auto& [c, sentence] : cases) {
        distinct.insert(TextFileError(c));
        EXPECT_EQ(TextFileError(c).description(), sentence);
        // what() must hand back the same sentence as description(), read here as a C string.
        EXPECT_EQ(std::string_view(TextFileError(c).what()), sentence);
    }
    EXPECT_EQ(distinct.size(), std::size(cases));
    // Equality goes by the case alone: two errors built separately from the same case compare
    // equal.
    EXPECT_EQ(TextFileError(TextFileError::mixedLineEndings), TextFileError(TextFileError::mixedLineEndings));
    EXPECT_FALSE(TextFileError(TextFileError::openDestination) == TextFileError(TextFileError::diskChanged));
}

TEST(FileSystemError, IsTheSystemDescriptionWithThePath) {
    FileSystemError e(ENOENT, "/tmp/x.txt");
    // what() puts the path first, then a colon and a space, then the C library's text for the
    // errno value, which is kept as given.
    EXPECT_STREQ(e.what(), "/tmp/x.txt: No such file or directory");
    EXPECT_EQ(e.errnoValue(), ENOENT);
}

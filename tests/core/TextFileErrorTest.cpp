// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FileSystemError.h"
#include "core/TextFileError.h"

#include <gtest/gtest.h>

#include <cerrno>

using quorvel::FileSystemError;
using quorvel::TextFileError;

TEST(TextFileError, CarriesItsFixedSentence) {
    EXPECT_EQ(TextFileError(TextFileError::unsupportedEncoding).description(),
              "This file isn\xE2\x80\x99t supported plain text. Quorvel opens UTF-8 and UTF-16 with a byte-order mark.");
    EXPECT_STREQ(TextFileError(TextFileError::diskChanged).what(),
                 "Another app changed or removed this file since Quorvel opened or saved it.");
    EXPECT_EQ(TextFileError(TextFileError::mixedLineEndings), TextFileError(TextFileError::mixedLineEndings));
    EXPECT_FALSE(TextFileError(TextFileError::openDestination) == TextFileError(TextFileError::diskChanged));
}

TEST(FileSystemError, IsTheSystemDescriptionWithThePath) {
    FileSystemError e(ENOENT, "/tmp/x.txt");
    EXPECT_STREQ(e.what(), "/tmp/x.txt: No such file or directory");
    EXPECT_EQ(e.errnoValue(), ENOENT);
}

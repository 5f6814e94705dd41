// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/PlatformTexts.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Each case pairs a text with the text that must be shown; only the exact whole texts listed are
// replaced, and every other input comes back unchanged.
TEST(PlatformTextsTest, NamesOfTheOtherDesktopsFacilitiesBecomeLinuxOnesAndOtherTextsStay) {
    const struct {
        const char* original;
        const char* shown;
    } cases[] = {
        {"Reveal in Finder", "Show in File Manager"},
        {"Show in Finder", "Show in File Manager"},
        {"Finder Color Labels", "Color Labels"},
        {"Finder colors: ", "Color labels: "},
        {"Not found on this Mac", "Not found on this computer"},
        {"Listening on this Mac", "Listening on this computer"},
        // Only whole texts are replaced, exactly as written.
        {"Finder colors:", "Finder colors:"},
        {"reveal in finder", "reveal in finder"},
        {"Open Folder", "Open Folder"},
        {"", ""},
    };
    // Both sides are compared as std::string after a UTF-8 round trip, and the original is printed
    // so that a failure names its case.
    for (const auto& c : cases)
        EXPECT_EQ(PlatformTexts::text(QString::fromUtf8(c.original)).toStdString(), c.shown) << c.original;
}

} // namespace

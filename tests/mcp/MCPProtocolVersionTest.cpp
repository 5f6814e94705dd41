// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/MCPProtocolVersion.h"

#include <gtest/gtest.h>

using namespace quorvel::mcp;

// negotiatedProtocolVersion echoes a supported client version and returns the newest, 2025-11-25,
// for an unknown or empty one. isSupportedProtocolVersion needs an exact match, so a trailing
// space fails. The list is joined with ", " from oldest to newest.
TEST(MCPProtocolVersion, AnswersTheClientsVersionWhenSpokenElseTheNewest) {
    EXPECT_EQ(negotiatedProtocolVersion("2025-03-26"), "2025-03-26");
    EXPECT_EQ(negotiatedProtocolVersion("2026-07-28"), "2025-11-25");
    EXPECT_EQ(negotiatedProtocolVersion(""), "2025-11-25");
    EXPECT_FALSE(isSupportedProtocolVersion("2025-11-25 "));
    EXPECT_EQ(supportedProtocolVersionList(), "2024-11-05, 2025-03-26, 2025-06-18, 2025-11-25");
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/ResourceLocator.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(ResourceLocatorTest, LooksBesideTheProgramThenInTheInstalledShareFolder) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    // For root/bin/quorvel, the folders searched are "resources" beside the program, then
    // share/quorvel under the program folder's parent, in that order.
    const ResourceLocator locator = ResourceLocator::besideExecutable(root / "bin" / "quorvel");
    EXPECT_EQ(locator.folders(), (std::vector<fs::path>{root / "bin" / "resources", root / "share" / "quorvel"}));

    // Neither folder exists yet, so the lookup gives std::nullopt.
    EXPECT_EQ(locator.find("AgentSkill.md"), std::nullopt);
    fs::create_directories(root / "share" / "quorvel" / "QuorvelClaudeMCP");
    std::ofstream(root / "share" / "quorvel" / "AgentSkill.md") << "installed";
    EXPECT_EQ(locator.find("AgentSkill.md"), root / "share" / "quorvel" / "AgentSkill.md");
    // Folders are found as well as files.
    EXPECT_EQ(locator.find("QuorvelClaudeMCP"), root / "share" / "quorvel" / "QuorvelClaudeMCP");
    fs::create_directories(root / "bin" / "resources");
    std::ofstream(root / "bin" / "resources" / "AgentSkill.md") << "build tree";
    // Once the resource exists in both places, the folder beside the program wins because it comes
    // first.
    EXPECT_EQ(locator.find("AgentSkill.md"), root / "bin" / "resources" / "AgentSkill.md");
}

TEST(ResourceLocatorTest, TheBuiltEditorHasItsResourcesBesideIt) {
    // QUORVEL_BINARY is the built editor's path, given at build time; each listed resource,
    // including files inside the subfolder, must be found beside it.
    const ResourceLocator locator = ResourceLocator::besideExecutable(QUORVEL_BINARY);
    for (const char* resource : {"AgentSkill.md", "AgentSkill-LICENSE.txt", "QuorvelClaudeMCP/manifest.json",
                                 "QuorvelClaudeMCP/server.js", "QuorvelClaudeMCP/icon.png"})
        EXPECT_TRUE(locator.find(resource)) << resource;
}

TEST(ResourceLocatorTest, LaunchCommandIsThisProgramsResolvedPath) {
    // /proc/self/exe links to the file this process runs from.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(ResourceLocator::executable(), self);
    EXPECT_EQ(ResourceLocator::launchCommand(), self.string());
    // The first folder searched is "resources" beside the running program.
    EXPECT_EQ(ResourceLocator::forThisProgram().folders().front(), self.parent_path() / "resources");
}

TEST(ResourceLocatorTest, ExecutableLinkAfterAnUpgradeNamesTheNewFile) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    std::ofstream(root / "quorvel") << "new";
    std::ofstream(root / "named (deleted)") << "a file really named so";
    const std::string program = (root / "quorvel").string();
    struct Case {
        std::string link;
        fs::path expected;
    };
    // When the running file has been replaced, the kernel appends " (deleted)" to /proc/self/exe.
    // The suffix is stripped only if the remaining path exists, a file really named with that
    // suffix is kept, and relative or missing paths give an empty path.
    const std::vector<Case> cases = {
        {program, program},
        {program + " (deleted)", program},
        {(root / "gone").string() + " (deleted)", {}},
        {(root / "gone").string(), {}},
        {(root / "named (deleted)").string(), root / "named (deleted)"},
        {"quorvel", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ResourceLocator::resolveExecutableLink(c.link), c.expected) << c.link;
}

TEST(ResourceLocatorTest, APathThatIsNotUTF8IsNoCommand) {
    // A path that is valid UTF-8 is returned unchanged, while any path containing byte sequences
    // that are not valid UTF-8, and the empty path, give an empty command.
    EXPECT_EQ(ResourceLocator::utf8Command("/opt/Quorvel \xC3\xA9/quorvel"), "/opt/Quorvel \xC3\xA9/quorvel");
    EXPECT_EQ(ResourceLocator::utf8Command("/opt/Quorvel \xE9/quorvel"), "");
    EXPECT_EQ(ResourceLocator::utf8Command("/opt/\xC0\xAF/quorvel"), "");
    EXPECT_EQ(ResourceLocator::utf8Command(""), "");
}

} // namespace
} // namespace quorvel

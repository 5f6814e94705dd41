// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/vaults/FolderEntry.h"

#include "app/platform/DirectoryListing.h"

#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

// Sets a US English default locale so that name ordering is fixed, restores the previous locale in
// TearDown, and gives each test a fresh temporary folder.
class FolderEntryTest : public testing::Test {
protected:
    void SetUp() override {
        saved_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(dir_.isValid());
    }
    void TearDown() override { QLocale::setDefault(saved_); }

    fs::path root() const { return fs::path(dir_.path().toStdString()); }
    // Creates parent folders as needed and writes in binary mode, so size checks count exactly the
    // bytes of text.
    fs::path write(const fs::path& relative, const std::string& text = "x") const {
        const fs::path path = root() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    fs::path folder(const fs::path& relative) const {
        fs::create_directories(root() / relative);
        return root() / relative;
    }

private:
    QTemporaryDir dir_;
    QLocale saved_;
};

// Top-level file names only, in listed order, for checks on ordering.
std::vector<std::string> names(const std::vector<FolderEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) result.push_back(entry.url.filename().string());
    return result;
}

// Every listed path, relative to `root`, folders with a trailing slash.
void collect(const std::vector<FolderEntry>& entries, const fs::path& root, std::set<std::string>& into) {
    for (const auto& entry : entries) {
        into.insert(entry.url.lexically_relative(root).string() + (entry.isFolder() ? "/" : ""));
        if (entry.children) collect(*entry.children, root, into);
    }
}

// Folders come before files, case is ignored, and numbers compare by value, so file2 precedes
// file10; dot-named items are left out. A folder has an empty child list but no size or date. A
// file has no child list, its byte size, and its write time converted to the system clock.
TEST_F(FolderEntryTest, ListsFoldersFirstInFileBrowserOrderWithoutHiddenItems) {
    write("b.txt", "hello");
    write("A.md");
    write("file10.txt");
    write("file2.txt");
    write(".hidden");
    folder("z");

    const auto entries = FolderEntry::list(root());

    EXPECT_EQ(names(entries), (std::vector<std::string>{"z", "A.md", "b.txt", "file2.txt", "file10.txt"}));
    ASSERT_TRUE(entries[0].children.has_value()) << "an empty folder keeps an empty child list";
    EXPECT_TRUE(entries[0].children->empty());
    EXPECT_FALSE(entries[0].modified.has_value());
    EXPECT_FALSE(entries[0].size.has_value());
    const FolderEntry& b = entries[2];
    EXPECT_FALSE(b.children.has_value()) << "a file has no child list at all";
    EXPECT_EQ(b.size, 5);
    ASSERT_TRUE(b.modified.has_value());
    EXPECT_EQ(*b.modified, std::chrono::file_clock::to_sys(fs::last_write_time(root() / "b.txt")));
}

TEST_F(FolderEntryTest, OrderIsIndependentOfCreationOrderForNamesDifferingInCase) {
    // Directory order differs with creation order; the listing must not.
    write("one/Read.md");
    write("one/read.md");
    write("two/read.md");
    write("two/Read.md");
    const auto entries = FolderEntry::list(root());
    ASSERT_EQ(entries.size(), 2u);
    // Both folders must list the two case variants in the same order, although they were created
    // in opposite orders.
    EXPECT_EQ(names(*entries[0].children), names(*entries[1].children));
}

// Links of every kind, dangling ones included, package folders such as Tool.app and Notes.RTFD,
// and hidden folders are all dropped together with everything beneath them.
TEST_F(FolderEntryTest, SkipsSymbolicLinksPackagesAndHiddenFoldersAndTheirContents) {
    write("docs/guide.md");
    write("Tool.app/Contents/Info.plist");
    write("Notes.RTFD/TXT.rtf");
    write(".git/config");
    fs::create_directory_symlink(root() / "docs", root() / "docs-link");
    fs::create_symlink(root() / "docs/guide.md", root() / "guide-link.md");
    fs::create_symlink(root() / "nowhere", root() / "dangling.md");

    std::set<std::string> listed;
    collect(FolderEntry::list(root()), root(), listed);
    EXPECT_EQ(listed, (std::set<std::string>{"docs/", "docs/guide.md"}));
}

// Whether a file is listed depends on its name. Extensions compare without case, Makefile and a
// name ending in a dot are kept, and dot-named .env is left out like any hidden item.
TEST_F(FolderEntryTest, ListsOnlySupportedFiles) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"Makefile", true},   {"server.LOG", true}, {"app.env", true},     {".env", false},
        {"archive.zip", false}, {"photo.png", true}, {"drawing.svg", true}, {"main.swift", true},
        {"view.ts", true},    {"notes.txt", true},  {"script.py", true},   {"config.TOML", true},
        {"page.mdx", true},   {"program.o", false}, {"movie.mp4", false},  {"trailing.", true},
    };
    for (const auto& [name, _] : cases) write(name);
    folder("archive.zip.d");

    std::set<std::string> listed;
    collect(FolderEntry::list(root()), root(), listed);
    for (const auto& [name, expected] : cases) EXPECT_EQ(listed.count(name), expected ? 1u : 0u) << name;
    EXPECT_EQ(listed.count("archive.zip.d/"), 1u) << "folders are listed whatever their extension";
}

// For each budget from zero to one past the walk's length, the result must equal the first
// `budget` walk items minus the unsupported files, which use budget without being listed. Budget 4
// walks a/, a/1.txt, a/2.zip and a/3.txt, and lists a/, a/1.txt and a/3.txt.
TEST_F(FolderEntryTest, BudgetCutKeepsAnExactPrefixOfTheSortedDepthFirstWalk) {
    write("a/1.txt");
    write("a/2.zip");
    write("a/3.txt");
    folder("b/empty");
    write("b/x.txt");
    write("c.txt");
    fs::create_symlink(root() / "c.txt", root() / "c2.txt");
    write("d.zip");
    write("e.md");
    // The walk in name order, depth first: links use no budget, unsupported files do.
    const std::vector<std::string> walk{"a/", "a/1.txt", "a/2.zip", "a/3.txt", "b/", "b/empty/",
                                        "b/x.txt", "c.txt", "d.zip", "e.md"};

    for (std::size_t budget = 0; budget <= walk.size() + 1; ++budget) {
        std::set<std::string> expected;
        for (std::size_t i = 0; i < std::min(budget, walk.size()); ++i)
            if (walk[i].find(".zip") == std::string::npos) expected.insert(walk[i]);
        std::set<std::string> listed;
        collect(FolderEntry::list(root(), static_cast<int>(budget), "en_US"), root(), listed);
        EXPECT_EQ(listed, expected) << "budget " << budget;
    }
}

// Folder "many" costs one unit and its files take the rest, so only itemBudget minus one files are
// kept, and zz.txt is never reached. Numeric ordering makes f19999.txt the last file kept.
TEST_F(FolderEntryTest, DefaultBudgetStopsAtTwentyThousandItems) {
    const fs::path many = folder("many");
    // Opening the stream is enough to create each empty file.
    for (int i = 1; i <= FolderEntry::itemBudget; ++i) std::ofstream(many / ("f" + std::to_string(i) + ".txt"));
    write("zz.txt");

    const auto entries = FolderEntry::list(root());
    ASSERT_EQ(names(entries), std::vector<std::string>{"many"}) << "'many' used one unit, its files the rest";
    const auto& files = *entries[0].children;
    ASSERT_EQ(files.size(), static_cast<std::size_t>(FolderEntry::itemBudget - 1));
    EXPECT_EQ(files.front().url.filename(), "f1.txt");
    EXPECT_EQ(files.back().url.filename(), "f19999.txt");
}

// Each item's colours are attached to it in allCases order, so red precedes blue even though blue
// was added first; an untagged file gets an empty list.
TEST_F(FolderEntryTest, CarriesEachItemsColourTags) {
    const fs::path file = write("docs/plan.md");
    const fs::path docs = root() / "docs";
    write("plain.md");
    FinderColorLabel(FinderColorLabel::blue).toggle(file);
    FinderColorLabel(FinderColorLabel::red).toggle(file);
    FinderColorLabel(FinderColorLabel::green).toggle(docs);

    const auto entries = FolderEntry::list(root());
    ASSERT_EQ(names(entries), (std::vector<std::string>{"docs", "plain.md"}));
    EXPECT_EQ(entries[0].finderColors, std::vector<FinderColorLabel>{FinderColorLabel::green});
    EXPECT_EQ((*entries[0].children)[0].finderColors,
              (std::vector<FinderColorLabel>{FinderColorLabel::red, FinderColorLabel::blue}));
    EXPECT_TRUE(entries[1].finderColors.empty());
}

// A missing path and a plain file both give an empty list rather than failing.
TEST_F(FolderEntryTest, MissingOrUnlistableFolderGivesAnEmptyTree) {
    EXPECT_TRUE(FolderEntry::list(root() / "missing").empty());
    EXPECT_TRUE(FolderEntry::list(write("plain.txt")).empty());
}

} // namespace

// The scan decides "folder" from the item itself; entering it must not then follow a link that
// took its place in between.
TEST_F(FolderEntryTest, AFolderReplacedByALinkIsNotEntered) {
    write("inside/a.txt");
    const fs::path outside = folder("outside");
    write("outside/secret.txt");
    // This listing is read before the swap, so it saw "inside" as a real folder.
    auto listing = DirectoryListing::readRoot(root().string());
    ASSERT_TRUE(listing);
    fs::remove_all(root() / "inside");
    fs::create_directory_symlink(outside, root() / "inside");
    // Entering by name must fail once a link stands there, whether the listing was read before the
    // swap or afterwards, while the real folder still opens.
    EXPECT_FALSE(listing->folder("inside", true));
    EXPECT_FALSE(DirectoryListing::readRoot(root().string())->folder("inside", false));
    EXPECT_TRUE(listing->folder("outside", true));

    // Without colours the tree is the same but for the labels.
    FinderColorLabel(FinderColorLabel::red).toggle(root() / "outside");
    // Listing with a final false gives entries without colour labels, as the comparison below
    // shows.
    auto plain = FolderEntry::list(root(), FolderEntry::itemBudget, "en_US", false);
    auto colored = FolderEntry::list(root());
    ASSERT_EQ(colored.size(), 1u); // the link is left out
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_TRUE(plain[0].finderColors.empty());
    EXPECT_EQ(colored[0].finderColors, std::vector<FinderColorLabel>{FinderColorLabel::red});
    // Clearing the only field expected to differ lets the two whole trees compare equal.
    colored[0].finderColors.clear();
    EXPECT_EQ(plain, colored);
}

// Nothing from outside is listed when the vault folder itself, or a folder deep below it where
// the scan no longer holds every level open, is swapped for a link.
TEST_F(FolderEntryTest, ARootOrDeepFolderSwappedForALinkListsNothingFromOutside) {
    write("vault/a.txt");
    write("outside/secret.txt");
    const fs::path vault = root() / "vault";
    ASSERT_EQ(names(FolderEntry::list(vault)), std::vector<std::string>{"a.txt"});
    fs::rename(vault, root() / "vault.real");
    fs::create_directory_symlink(root() / "outside", vault);
    // After the real vault is renamed and a link takes its name, listing gives nothing rather than
    // the outside folder's contents.
    EXPECT_TRUE(FolderEntry::list(vault).empty());

    // 70 levels of "d"; outside, a "d" whose own "d" holds a secret.
    fs::path deep = root() / "deep";
    for (int level = 0; level < 70; ++level) deep /= "d";
    write(deep.lexically_relative(root()) / "bottom.txt");
    write("elsewhere/d/d/secret.txt");
    std::optional<DirectoryListing> listing = DirectoryListing::readRoot((root() / "deep").string());
    ASSERT_TRUE(listing);
    fs::path at = root() / "deep";
    for (int depth = 1; depth <= 66; ++depth) {
        // Passes true for depths 1 to 64 and false for 65 and 66, matching the folder held open at
        // 64 in the comment below.
        listing = listing->folder("d", depth < 64 || depth % 64 == 0);
        ASSERT_TRUE(listing) << depth;
        at /= "d";
    }
    // The folder at depth 65, between the one held open (64) and the listing at 66.
    const fs::path swapped = at.parent_path();
    // With a link to "elsewhere" in its place, resolving the path again below depth 65 would reach
    // elsewhere/d/d and its secret.
    fs::rename(swapped, swapped.parent_path() / "d.real");
    fs::create_directory_symlink(root() / "elsewhere", swapped);
    auto below = listing->folder("d", false);
    // The first check rules out the secret being listed; the second requires that entering fails
    // outright.
    EXPECT_FALSE(below && std::find(below->names().begin(), below->names().end(), "secret.txt") != below->names().end());
    EXPECT_FALSE(below);
}

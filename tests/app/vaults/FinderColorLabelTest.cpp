// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/ExtendedAttributes.h"

#include "../TestSupport.h"
#include "app/vaults/FinderColorLabel.h"
#include "core/FileSystemError.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace quorvel;
namespace fs = std::filesystem;
using Tags = std::vector<std::string>;
using Colors = std::vector<FinderColorLabel>;

namespace {

// Encoded here with the library directly, so the tests do not trust the code they check.
std::string binaryPlist(const Tags& tags) {
    // Builds a string array, serialises it to binary, copies the buffer by explicit length, then
    // frees both the buffer and the tree.
    plist_t root = plist_new_array();
    for (const auto& tag : tags) plist_array_append_item(root, plist_new_string(tag.c_str()));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // Constructed from pointer and length, so zero bytes inside the binary output are kept.
    std::string result(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(root);
    return result;
}

// A 32-byte legacy block holds the label number shifted left by one in byte 9, with bit 0 set. For
// number 4 that byte is 0x01 | 0x08 = 0x09.
std::string finderInfoWithLabel(int number) {
    std::string info(32, '\0');
    info[0] = 'T';  // a type code, which clearing the label must keep
    info[8] = '\x40';
    info[9] = static_cast<char>(0x01 | (number << 1));  // bit 0 belongs to other flags
    return info;
}

// Every test gets a fresh temporary folder that supports user extended attributes, or is skipped
// when none exists, because both tags and legacy labels are stored in such attributes.
class FinderColorLabelTest : public testing::Test {
protected:
    void SetUp() override {
        dir = test::attributeCapableDir();
        if (!dir) GTEST_SKIP() << "no folder here supports user extended attributes";
    }

    // Creates the file only when nothing, not even a link, is at that path; symlink_status does
    // not follow links, so an existing link is returned untouched.
    fs::path file(const std::string& name = "note.txt") const {
        const fs::path path = fs::path(dir->path().toStdString()) / name;
        if (!fs::exists(fs::symlink_status(path))) std::ofstream(path) << "text";
        return path;
    }
    // Writes tags encoded by the library directly into the tags attribute, bypassing the code
    // under test.
    static void writeTags(const fs::path& path, const Tags& tags) {
        ExtendedAttributes::set(path, FinderColorLabel::tagsAttribute, binaryPlist(tags));
    }
    // Reads an attribute's exact bytes, so tests can check the written encoding and that untouched
    // attributes stay byte-for-byte equal.
    static std::optional<std::string> raw(const fs::path& path, const char* name) {
        return ExtendedAttributes::get(path, name);
    }

    std::unique_ptr<QTemporaryDir> dir;
};

// The rows follow allCases order, which is not numeric order. Each colour's number, name and tag
// of the form name, line feed, number must round-trip, and 0, 8, 9, -6 and 16 map to no label.
TEST(FinderColorLabelValues, NumbersNamesAndOrder) {
    const std::vector<std::tuple<FinderColorLabel, int, const char*>> table{
        {FinderColorLabel::red, 6, "Red"},       {FinderColorLabel::orange, 7, "Orange"},
        {FinderColorLabel::yellow, 5, "Yellow"}, {FinderColorLabel::green, 2, "Green"},
        {FinderColorLabel::blue, 4, "Blue"},     {FinderColorLabel::purple, 3, "Purple"},
        {FinderColorLabel::gray, 1, "Gray"},
    };
    ASSERT_EQ(FinderColorLabel::allCases().size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& [label, number, name] = table[i];
        EXPECT_EQ(FinderColorLabel::allCases()[i], label);
        EXPECT_EQ(label.rawValue(), number);
        EXPECT_EQ(FinderColorLabel::fromRawValue(number), label);
        EXPECT_EQ(label.displayName(), QString::fromLatin1(name));
        EXPECT_EQ(label.tag(), std::string(name) + "\n" + std::to_string(number));
        EXPECT_TRUE(label.displayColor().isValid());
    }
    for (int number : {0, 8, 9, -6, 16})
        EXPECT_EQ(FinderColorLabel::fromRawValue(number), std::nullopt) << number;
}

// Only the digits after the last line feed decide the colour, so the localised "Rot\n6" is still
// red and "two\nlines\n4" is blue. A missing, zero, out-of-range, signed, space-padded or
// overflowing number gives none.
TEST(FinderColorLabelValues, ColourComesFromNumberAfterLastLineFeed) {
    const std::vector<std::pair<std::string, std::optional<FinderColorLabel>>> table{
        {"Red\n6", FinderColorLabel::red},
        {"Rot\n6", FinderColorLabel::red},
        {"two\nlines\n4", FinderColorLabel::blue},
        {"4\nWork", std::nullopt},
        {"Work", std::nullopt},
        {"Red\n", std::nullopt},
        {"Red\n9", std::nullopt},
        {"Red\n0", std::nullopt},
        {"Red\nR", std::nullopt},
        {"Red\n6 ", std::nullopt},
        {"Red\n-6", std::nullopt},
        {"Red\n99999999999999999999999", std::nullopt},
    };
    for (const auto& [tag, expected] : table) EXPECT_EQ(FinderColorLabel::colorOfTag(tag), expected) << tag;
}

// colors lists each recognised colour once, in allCases order whatever the stored order: Blue,
// Gray, Red reads as red, blue, gray. standardColors keeps only colours whose stored tag is
// exactly the standard one, so "Rot\n6" is red for colors but missing from standardColors.
TEST_F(FinderColorLabelTest, ColorsAndStandardColorsOfStoredTags) {
    using L = FinderColorLabel;
    struct Case {
        Tags stored;
        Colors colors;
        std::set<L> standard;
    };
    const std::vector<Case> table{
        {{}, {}, {}},
        {{"Blue\n4", "Gray\n1", "Red\n6"}, {L::red, L::blue, L::gray}, {L::red, L::blue, L::gray}},
        {{"Green\n2", "Green\n2", "Green\n2"}, {L::green}, {L::green}},
        {{"Work", "Purple\n3"}, {L::purple}, {L::purple}},
        {{"Rot\n6", "Orange\n7"}, {L::red, L::orange}, {L::orange}},
        {{"Bad\n9", "None\n0", "Letter\nx", "Plain"}, {}, {}},
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Each case gets its own file, so tags stored for one case cannot affect the next.
        const fs::path path = file("case" + std::to_string(i));
        writeTags(path, table[i].stored);
        EXPECT_EQ(FinderColorLabel::colors(path), table[i].colors) << i;
        EXPECT_EQ(FinderColorLabel::standardColors(path), table[i].standard) << i;
    }
}

// With neither attribute present, readTags gives no list at all rather than an empty one, and a
// path that does not exist reads as uncoloured without throwing.
TEST_F(FinderColorLabelTest, FileWithoutTagsOrLegacyLabelHasNoColours) {
    const fs::path path = file();
    EXPECT_EQ(FinderColorLabel::readTags(path), std::nullopt);
    EXPECT_TRUE(FinderColorLabel::colors(path).empty());
    EXPECT_TRUE(FinderColorLabel::standardColors(path).empty());
    EXPECT_TRUE(FinderColorLabel::colors(path.parent_path() / "missing").empty());
}

// Toggle appends the standard tag when no exact copy is present and otherwise removes every copy;
// other tags keep their order. For example "Rot\n6" stays while "Red\n6" is appended, and both
// "Red\n6" entries are removed together. The result is written even when the list ends empty.
TEST_F(FinderColorLabelTest, ToggleAddsOrRemovesOnlyTheStandardTag) {
    using L = FinderColorLabel;
    struct Case {
        std::optional<Tags> stored;
        std::vector<L> toggles;
        Tags expected;
    };
    const std::vector<Case> table{
        {std::nullopt, {L::red}, {"Red\n6"}},
        {std::nullopt, {L::red, L::red}, {}},
        {Tags{"Work", "Blue\n4"}, {L::green}, {"Work", "Blue\n4", "Green\n2"}},
        {Tags{"Rot\n6"}, {L::red}, {"Rot\n6", "Red\n6"}},
        {Tags{"Red\n6", "Work", "Red\n6", "Gray\n1"}, {L::red}, {"Work", "Gray\n1"}},
        {Tags{"Ärger ✓", "Yellow\n5"}, {L::purple, L::yellow}, {"Ärger ✓", "Purple\n3"}},
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        const fs::path path = file("case" + std::to_string(i));
        if (table[i].stored) writeTags(path, *table[i].stored);
        for (const L label : table[i].toggles) label.toggle(path);
        EXPECT_EQ(FinderColorLabel::readTags(path), table[i].expected) << i;
        const auto bytes = raw(path, FinderColorLabel::tagsAttribute);
        ASSERT_TRUE(bytes) << i;
        // Every written result, empty lists included, must begin with the binary property-list
        // header.
        EXPECT_EQ(bytes->substr(0, 8), "bplist00") << i;
    }
}

// Another descriptor holds an exclusive flock. Toggle must then fail at once, well under two
// seconds, with EWOULDBLOCK's message prefixed by the path, and leave the tags unchanged.
TEST_F(FinderColorLabelTest, ToggleGivesUpOnALockAnotherProgramKeeps) {
    const fs::path path = file();
    writeTags(path, {"Work"});
    // O_CLOEXEC keeps this held descriptor from passing into any child process started meanwhile.
    const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(test::messageOf([&] { FinderColorLabel(FinderColorLabel::red).toggle(path); }),
              path.string() + ": " + std::strerror(EWOULDBLOCK));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    ::close(holder);
    EXPECT_EQ(FinderColorLabel::readTags(path), Tags{"Work"});
}

// With no tags attribute, the legacy label number is read as a colour. Toggling writes that colour
// as the first tag, ahead of the new one, and clears only the label bits in the legacy block.
TEST_F(FinderColorLabelTest, LegacyLabelMovesIntoTheTagList) {
    const fs::path path = file();
    const std::string info = finderInfoWithLabel(4);
    ExtendedAttributes::set(path, FinderColorLabel::finderInfoAttribute, info);
    EXPECT_EQ(FinderColorLabel::colors(path), Colors{FinderColorLabel::blue});
    EXPECT_EQ(FinderColorLabel::legacyTag(path), Tags{"Blue\n4"});

    FinderColorLabel(FinderColorLabel::yellow).toggle(path);

    EXPECT_EQ(FinderColorLabel::readTags(path), (Tags{"Blue\n4", "Yellow\n5"}));
    std::string cleared = info;
    // Clearing keeps bit 0 and the type code: byte 9 goes from 0x09 to 0x01, and the rest of the
    // block is unchanged.
    cleared[9] = '\x01';
    EXPECT_EQ(raw(path, FinderColorLabel::finderInfoAttribute), cleared);
    // Yellow is listed before blue only because colors follows allCases order, not the stored
    // order.
    EXPECT_EQ(FinderColorLabel::colors(path), (Colors{FinderColorLabel::yellow, FinderColorLabel::blue}));
}

// Any tags attribute, even one without colours, replaces the legacy label for reading. Toggling
// then leaves the legacy block byte-for-byte unchanged.
TEST_F(FinderColorLabelTest, LegacyLabelIsIgnoredAndKeptWhenTagsExist) {
    const fs::path path = file();
    const std::string info = finderInfoWithLabel(4);
    ExtendedAttributes::set(path, FinderColorLabel::finderInfoAttribute, info);
    writeTags(path, {"Work"});
    EXPECT_TRUE(FinderColorLabel::colors(path).empty());

    FinderColorLabel(FinderColorLabel::red).toggle(path);

    EXPECT_EQ(FinderColorLabel::readTags(path), (Tags{"Work", "Red\n6"}));
    EXPECT_EQ(raw(path, FinderColorLabel::finderInfoAttribute), info);
}

// A 16-byte block is too short to reach the label byte, so it gives no colour, and toggling writes
// tags without rewriting that block.
TEST_F(FinderColorLabelTest, MalformedFinderInfoGivesNoLegacyLabelAndIsLeftAlone) {
    const fs::path path = file();
    const std::string shortInfo = finderInfoWithLabel(4).substr(0, 16);
    ExtendedAttributes::set(path, FinderColorLabel::finderInfoAttribute, shortInfo);
    EXPECT_TRUE(FinderColorLabel::colors(path).empty());
    FinderColorLabel(FinderColorLabel::red).toggle(path);
    EXPECT_EQ(FinderColorLabel::readTags(path), Tags{"Red\n6"});
    EXPECT_EQ(raw(path, FinderColorLabel::finderInfoAttribute), shortInfo);
}

// Empty bytes, text that is not a property list, a truncated list, a dictionary, or an array with
// a non-string item all count as unusable tags. Reading falls back to the legacy label, while
// toggle throws CorruptTagsError and both attributes keep their exact bytes.
TEST_F(FinderColorLabelTest, CorruptTagsFallBackWhenReadingAndFailToggling) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "Red", plist_new_string("6"));
    plist_t mixed = plist_new_array();
    plist_array_append_item(mixed, plist_new_string("Red\n6"));
    plist_array_append_item(mixed, plist_new_uint(6));
    std::string dictBytes, mixedBytes;
    // Encodes both hand-built trees with the library and frees each one, in the same way
    // binaryPlist handles string arrays.
    for (auto [node, out] : {std::pair{dict, &dictBytes}, std::pair{mixed, &mixedBytes}}) {
        char* bytes = nullptr;
        std::uint32_t length = 0;
        plist_to_bin(node, &bytes, &length);
        out->assign(bytes, length);
        plist_to_bin_free(bytes);
        plist_free(node);
    }
    const std::vector<std::string> table{
        "", "not a property list", "bplist00", binaryPlist({"Red\n6"}).substr(0, 20), dictBytes, mixedBytes,
    };
    const std::string info = finderInfoWithLabel(4);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const fs::path path = file("case" + std::to_string(i));
        ExtendedAttributes::set(path, FinderColorLabel::tagsAttribute, table[i]);
        ExtendedAttributes::set(path, FinderColorLabel::finderInfoAttribute, info);

        EXPECT_EQ(FinderColorLabel::colors(path), Colors{FinderColorLabel::blue}) << i;
        EXPECT_EQ(FinderColorLabel::standardColors(path), std::set<FinderColorLabel>{FinderColorLabel::blue}) << i;
        EXPECT_THROW(FinderColorLabel(FinderColorLabel::red).toggle(path), FinderColorLabel::CorruptTagsError) << i;
        EXPECT_EQ(raw(path, FinderColorLabel::tagsAttribute), table[i]) << i;
        EXPECT_EQ(raw(path, FinderColorLabel::finderInfoAttribute), info) << i;
    }
}

// XML form is accepted when reading, but toggling writes binary. Removing green leaves exactly
// what binaryPlist produces for a list holding only "Work".
TEST_F(FinderColorLabelTest, XmlPropertyListIsReadAndRewrittenAsBinary) {
    const fs::path path = file();
    ExtendedAttributes::set(path, FinderColorLabel::tagsAttribute,
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
                            "<string>Work</string><string>Green\n2</string></array></plist>");
    EXPECT_EQ(FinderColorLabel::colors(path), Colors{FinderColorLabel::green});
    FinderColorLabel(FinderColorLabel::green).toggle(path);
    EXPECT_EQ(raw(path, FinderColorLabel::tagsAttribute), binaryPlist({"Work"}));
}

// A link reads as having no tags even though its target has them. Toggling the link throws a
// FileSystemError that names the link and carries its own errno text, and the target's tags stay
// as they were.
TEST_F(FinderColorLabelTest, SymbolicLinkHasItsOwnTagsAndTogglingItLeavesTheTarget) {
    const fs::path target = file("target.txt");
    writeTags(target, {"Red\n6"});
    const fs::path link = fs::path(dir->path().toStdString()) / "link.txt";
    fs::create_symlink(target, link);

    EXPECT_EQ(FinderColorLabel::readTags(link), std::nullopt);
    EXPECT_TRUE(FinderColorLabel::colors(link).empty());
    EXPECT_TRUE(FinderColorLabel::standardColors(link).empty());

    for (const auto label : {FinderColorLabel::red, FinderColorLabel::blue}) {
        try {
            FinderColorLabel(label).toggle(link);
            ADD_FAILURE() << "toggling a symbolic link succeeded";
        } catch (const FileSystemError& error) {
            EXPECT_EQ(error.path(), link.string());
            EXPECT_EQ(std::string(error.what()), link.string() + ": " + std::strerror(error.errnoValue()));
        }
    }
    EXPECT_EQ(FinderColorLabel::readTags(target), Tags{"Red\n6"});
}

// A missing path fails with ENOENT, and toggle must not create the file.
TEST_F(FinderColorLabelTest, ToggleReportsTheSystemErrorForAMissingFile) {
    const fs::path missing = fs::path(dir->path().toStdString()) / "missing";
    try {
        FinderColorLabel(FinderColorLabel::red).toggle(missing);
        ADD_FAILURE() << "toggling a missing file succeeded";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.errnoValue(), ENOENT);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(missing)));
}

// Directories take tags too: toggling orange on an empty folder reads back as orange.
TEST_F(FinderColorLabelTest, FoldersCarryColoursToo) {
    const fs::path folder = fs::path(dir->path().toStdString()) / "folder";
    fs::create_directory(folder);
    FinderColorLabel(FinderColorLabel::orange).toggle(folder);
    EXPECT_EQ(FinderColorLabel::colors(folder), Colors{FinderColorLabel::orange});
}

// One thread per colour toggles its own colour 51 times on the same file. Because the count is
// odd, every colour ends switched on only if no toggle was lost. All colours must then appear in
// allCases order, with the untouched "Work" tag still first.
TEST_F(FinderColorLabelTest, ConcurrentTogglesOfDifferentColoursAreAllKept) {
    const fs::path path = file();
    writeTags(path, {"Work"});
    constexpr int rounds = 51;  // odd: every colour ends switched on
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (const FinderColorLabel label : FinderColorLabel::allCases())
        threads.emplace_back([label, path, &failures] {
            for (int i = 0; i < rounds; ++i) {
                try {
                    label.toggle(path);
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    const auto& all = FinderColorLabel::allCases();
    EXPECT_EQ(FinderColorLabel::colors(path), Colors(all.begin(), all.end()));
    EXPECT_EQ(FinderColorLabel::readTags(path)->front(), "Work");
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/Preferences.h"
#include "app/settings/UserDefaults.h"
#include "core/TextFileAccess.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include "../TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvel;
using quorvel::test::messageOf;

namespace {

// Each test uses its own settings file in a temporary folder. storeRecord and loaded reopen that
// file each time, as separate launches would.
class PreferencesTest : public testing::Test {
protected:
    QTemporaryDir dir;
    std::filesystem::path file(const char* name) const { return std::filesystem::path(dir.path().toStdString()) / name; }
    QString iniPath() const { return dir.filePath("Quorvel.conf"); }

    // Writes raw text under the key that Preferences reads, with no validation, so broken records
    // can be stored.
    void storeRecord(const char* json) {
        UserDefaults defaults(iniPath());
        defaults.setData("editorPreferences", json);
    }
    EditorPreferences loaded() {
        UserDefaults defaults(iniPath());
        return Preferences(defaults).editor();
    }
    void writeBackup(const std::string& text) { TextFileAccess::write(text, file("backup.json")); }
};

const std::string fontSizeMessage = "The editor font size must be between 9 and 32.";
const std::string versionMessage = "This settings backup uses an unsupported version.";

} // namespace

// Both bounds are inclusive, and fractional sizes between them pass. NaN and both infinities fail.
TEST(EditorPreferences, ValidatesTheFontSizeRange) {
    const std::pair<double, bool> cases[] = {
        {9, true}, {32, true}, {12.5, true}, {13, true}, {8.99, false}, {32.01, false},
        {std::numeric_limits<double>::quiet_NaN(), false}, {INFINITY, false}, {-INFINITY, false},
    };
    for (auto [size, valid] : cases) {
        EditorPreferences value{size, true, false};
        if (valid) {
            EXPECT_EQ(value.validated(), value) << size;
        } else {
            EXPECT_EQ(messageOf([&] { value.validated(); }), fontSizeMessage) << size;
        }
    }
}

// Any problem gives the whole default value, never a partly filled one: a size out of range, a
// missing field, a field of the wrong JSON type, or text that is not JSON. Unknown fields such as
// "other" are ignored.
TEST_F(PreferencesTest, StoredRecordLoadsOrFallsBackToTheWholeDefault) {
    const std::pair<const char*, EditorPreferences> cases[] = {
        {R"({"fontSize":12.5,"wrap":true,"lineNumbers":false,"other":1})", {12.5, true, false}},
        {R"({"fontSize":40,"wrap":true,"lineNumbers":false})", {}},
        {R"({"fontSize":14,"wrap":true})", {}},
        {R"({"fontSize":"14","wrap":true,"lineNumbers":false})", {}},
        {R"({"fontSize":14,"wrap":1,"lineNumbers":false})", {}},
        {"not json", {}},
    };
    for (const auto& [record, expected] : cases) {
        storeRecord(record);
        EXPECT_EQ(loaded(), expected) << record;
    }
    // Loading never rewrites what it could not use.
    UserDefaults defaults(iniPath());
    EXPECT_EQ(defaults.data("editorPreferences").value_or(""), "not json");
}

// setWrap emits the signal once and stores the full record with its keys in sorted order; 13 and
// lineNumbers true are the defaults.
TEST_F(PreferencesTest, AssignmentPersistsAndNotifiesOnlyOnChange) {
    UserDefaults defaults(iniPath());
    Preferences preferences(defaults);
    QSignalSpy changed(&preferences, &Preferences::editorChanged);

    preferences.setWrap(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(defaults.data("editorPreferences").value_or(""), R"({"fontSize":13,"lineNumbers":true,"wrap":true})");

    defaults.remove("editorPreferences");
    preferences.setEditor(preferences.editor()); // equal value: silent, but the record is rewritten
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(defaults.data("editorPreferences").has_value());
    EXPECT_EQ(loaded(), (EditorPreferences{13, true, true}));
}

// The backup uses two-space indentation and " : " separators, with keys sorted, so "editor" comes
// before "version".
TEST_F(PreferencesTest, DefaultExportIsTheExactBackupLayout) {
    UserDefaults defaults(iniPath());
    Preferences preferences(defaults);
    preferences.exportTo(file("Quorvel Settings.json"));
    EXPECT_EQ(TextFileAccess::read(file("Quorvel Settings.json")),
              "{\n  \"editor\" : {\n    \"fontSize\" : 13,\n    \"lineNumbers\" : true,\n    \"wrap\" : false\n  },\n"
              "  \"version\" : 1\n}");
}

// Version 2 with a bad size reports the version, so the version is checked before the size. A
// missing field reports the format message even with version 2, so the shape is checked before the
// version.
TEST_F(PreferencesTest, RestoreChecksVersionBeforeFontSizeAndChangesNothingOnFailure) {
    const std::string unreadable = "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
    const std::pair<const char*, std::string> failures[] = {
        {R"({"version":2,"editor":{"fontSize":40,"wrap":true,"lineNumbers":true}})", versionMessage},
        {R"({"version":1,"editor":{"fontSize":40,"wrap":true,"lineNumbers":true}})", fontSizeMessage},
        {R"({"version":1,"editor":{"fontSize":14,"lineNumbers":true}})", unreadable},
        {R"({"version":2,"editor":{"fontSize":14,"lineNumbers":true}})", unreadable},
        {R"({"editor":{"fontSize":14,"wrap":true,"lineNumbers":true}})", unreadable},
        {R"({"version":1.5,"editor":{"fontSize":14,"wrap":true,"lineNumbers":true}})", unreadable},
        {R"([1,2])", unreadable},
        {"{", unreadable},
    };
    UserDefaults defaults(iniPath());
    Preferences preferences(defaults);
    // Set before the spy exists, so 20 is the state every failure must leave untouched, and the
    // spy counts only restores.
    preferences.setFontSize(20);
    QSignalSpy changed(&preferences, &Preferences::editorChanged);
    for (const auto& [text, message] : failures) {
        writeBackup(text);
        EXPECT_EQ(messageOf([&] { preferences.restore(file("backup.json")); }), message) << text;
    }
    EXPECT_EQ(messageOf([&] { preferences.restore(file("missing.json")); }),
              file("missing.json").string() + ": No such file or directory");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(loaded(), (EditorPreferences{20, false, true}));

    // Key order, extra top-level keys and an extra field inside "editor" do not stop a restore.
    writeBackup(R"({"note":"x","version":1,"editor":{"lineNumbers":false,"wrap":true,"fontSize":12.5,"extra":[]}})");
    preferences.restore(file("backup.json"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(loaded(), (EditorPreferences{12.5, true, false}));
}

// Restoring equal values emits nothing, yet the record is written again, as the removed key coming
// back shows.
TEST_F(PreferencesTest, RestoringTheCurrentValueRewritesTheRecordSilently) {
    UserDefaults defaults(iniPath());
    Preferences preferences(defaults);
    preferences.exportTo(file("backup.json"));
    defaults.remove("editorPreferences");
    QSignalSpy changed(&preferences, &Preferences::editorChanged);
    preferences.restore(file("backup.json"));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(defaults.data("editorPreferences").has_value());
}

// The INI file keeps only text, so booleans and string lists must read back as the same values. An
// empty list, a single item and an item holding a comma are the cases plain text could confuse.
TEST_F(PreferencesTest, UserDefaultsSurviveTheIniTypeLoss) {
    {
        UserDefaults defaults(iniPath());
        defaults.setBool("quorvelMCPEnabled", true);
        defaults.setStringList("one", {"/a/b"});
        defaults.setStringList("none", {});
        defaults.setStringList("two", {"/a", "/b,c"});
    }
    UserDefaults reread(iniPath()); // a new process sees only the file's text
    EXPECT_TRUE(reread.boolValue("quorvelMCPEnabled"));
    EXPECT_FALSE(reread.boolValue("absent"));
    EXPECT_EQ(reread.stringList("one"), QStringList{"/a/b"});
    EXPECT_EQ(reread.stringList("none"), QStringList{});
    EXPECT_EQ(reread.stringList("two"), (QStringList{"/a", "/b,c"}));
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's recently-used list: our entry added or updated the way GLib writes it, everything
// else byte for byte, names of any bytes exactly, and no lost update beside another writer.
#include "app/platform/RecentlyUsed.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace quorvel;
namespace fs = std::filesystem;

// The time is a fixed count of seconds since the epoch plus `second`, so each test can tell from
// the modified stamp which visit wrote an entry.
RecentlyUsed::Visit visitOf(const std::string& path, int second = 0) {
    return {path, "text/plain", "Quorvel", "'quorvel %u'",
            std::chrono::system_clock::time_point(std::chrono::seconds(1767225600 + second))};
}

// A list other programs wrote, with what a careless rewrite would lose: comments, odd spacing,
// non-ASCII text, an unknown owner's metadata and an entry of our file by another application.
const QByteArray foreignEntry =
    "<bookmark href=\"file:///home/u/Caf%C3%A9.odt\" added=\"2025-01-01T10:00:00Z\" modified=\"2025-01-01T10:00:00Z\" "
    "visited=\"2025-01-01T10:00:00Z\">\n    <title>Caf\xC3\xA9 &amp; more</title>\n    <info>\n"
    "      <metadata owner=\"http://freedesktop.org\">\n        <mime:mime-type type=\"application/vnd.oasis.opendocument.text\"/>\n"
    "        <bookmark:applications>\n          <bookmark:application name=\"Writer\" exec=\"&apos;writer %u&apos;\" "
    "modified=\"2025-01-01T10:00:00Z\" count=\"3\"/>\n        </bookmark:applications>\n      </metadata>\n"
    "      <metadata owner=\"http://example.org/other\"><x:y xmlns:x=\"urn:x\">kept</x:y></metadata>\n    </info>\n  </bookmark>";
// This file's entry was written by another application and has a group; our visit of it must add
// our application to this entry without creating a second one.
const QByteArray sharedEntry =
    "<bookmark href=\"file:///home/u/notes.txt\" added=\"2024-06-01T08:00:00Z\" modified=\"2024-06-01T08:00:00Z\" "
    "visited=\"2024-06-01T08:00:00Z\">\n    <info>\n      <metadata owner=\"http://freedesktop.org\">\n"
    "        <mime:mime-type type=\"text/plain\"/>\n        <bookmark:groups>\n          <bookmark:group>Notes</bookmark:group>\n"
    "        </bookmark:groups>\n        <bookmark:applications>\n          <bookmark:application name=\"gedit\" "
    "exec=\"&apos;gedit %u&apos;\" modified=\"2024-06-01T08:00:00Z\" count=\"7\"/>\n"
    "        </bookmark:applications>\n      </metadata>\n    </info>\n  </bookmark>";
// The header carries a comment and a line break before '>', and these bytes must come through a
// rewrite unchanged.
const QByteArray header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- written elsewhere -->\n<xbel version=\"1.0\"\n"
                          "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
                          "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n>\n";
const QByteArray foreignList = header + "  " + foreignEntry + "\n  " + sharedEntry + "\n</xbel>\n";

// Each entry as (path bytes, application name -> count), read back with a real XML parser.
std::map<QByteArray, std::map<QString, int>> entriesOf(const QByteArray& xbel) {
    // Keys are the decoded path bytes of each bookmark, and the values map each application name
    // to its count.
    std::map<QByteArray, std::map<QString, int>> entries;
    QXmlStreamReader reader(xbel);
    QByteArray current;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) continue;
        if (reader.name() == QLatin1String("bookmark"))
            current = QByteArray::fromPercentEncoding(reader.attributes().value(QLatin1String("href")).toUtf8().mid(7));
        if (reader.name() == QLatin1String("application"))
            entries[current][reader.attributes().value(QLatin1String("name")).toString()] =
                reader.attributes().value(QLatin1String("count")).toInt();
    }
    // A parse error fails the calling test, but the entries read up to that point are still
    // returned.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return entries;
}

TEST(RecentlyUsed, AnEmptyListGetsOneEntryInTheDesktopsFormat) {
    // An empty input produces a complete new document that holds a single entry.
    const std::optional<QByteArray> xbel = RecentlyUsed::withVisit({}, visitOf("/home/u/a.md", 5));
    ASSERT_TRUE(xbel);
    // Times are written with six fractional digits and a Z, and the quotes in the exec command are
    // escaped as &apos;.
    EXPECT_TRUE(xbel->contains("<bookmark href=\"file:///home/u/a.md\" added=\"2026-01-01T00:00:05.000000Z\""));
    EXPECT_TRUE(xbel->contains("<mime:mime-type type=\"text/plain\"/>"));
    EXPECT_TRUE(xbel->contains("<bookmark:application name=\"Quorvel\" exec=\"&apos;quorvel %u&apos;\" "
                               "modified=\"2026-01-01T00:00:05.000000Z\" count=\"1\"/>"));
    EXPECT_EQ(entriesOf(*xbel), (std::map<QByteArray, std::map<QString, int>>{{"/home/u/a.md", {{"Quorvel", 1}}}}));
}

TEST(RecentlyUsed, AddingKeepsEveryOtherEntryByteForByte) {
    const std::optional<QByteArray> added = RecentlyUsed::withVisit(foreignList, visitOf("/home/u/new.txt"));
    ASSERT_TRUE(added);
    // The new entry is appended after the existing ones, and every byte before it matches the
    // input.
    EXPECT_TRUE(added->startsWith(header + "  " + foreignEntry + "\n  " + sharedEntry + "\n  <bookmark href=\"file:///home/u/new.txt\""));
    EXPECT_TRUE(added->endsWith("</bookmark>\n</xbel>\n"));

    // Our own visit of a file another program listed: that entry gains us, the rest stays.
    const std::optional<QByteArray> shared = RecentlyUsed::withVisit(*added, visitOf("/home/u/notes.txt", 9));
    ASSERT_TRUE(shared);
    // The shared entry keeps its original added time, while modified becomes our visit's time, at
    // second 9.
    EXPECT_TRUE(shared->startsWith(header + "  " + foreignEntry + "\n  <bookmark href=\"file:///home/u/notes.txt\" "
                                                                  "added=\"2024-06-01T08:00:00Z\" modified=\"2026-01-01T00:00:09.000000Z\""));
    // The other application's element is left as it was, with the same time and count.
    EXPECT_TRUE(shared->contains("<bookmark:application name=\"gedit\" exec=\"&apos;gedit %u&apos;\" "
                                 "modified=\"2024-06-01T08:00:00Z\" count=\"7\"/>"));
    EXPECT_TRUE(shared->contains("<bookmark:group>Notes</bookmark:group>"));
    // A second visit of the same file raises our count to 2 and leaves the other application's
    // count at 7.
    const std::optional<QByteArray> again = RecentlyUsed::withVisit(*shared, visitOf("/home/u/notes.txt", 10));
    ASSERT_TRUE(again);
    const auto entries = entriesOf(*again);
    EXPECT_EQ(entries.at("/home/u/notes.txt"), (std::map<QString, int>{{"gedit", 7}, {"Quorvel", 2}}));
    EXPECT_EQ(entries.at("/home/u/Caf\xC3\xA9.odt"), (std::map<QString, int>{{"Writer", 3}}));
    EXPECT_EQ(entries.at("/home/u/new.txt"), (std::map<QString, int>{{"Quorvel", 1}}));
    EXPECT_TRUE(again->contains(foreignEntry));
}

TEST(RecentlyUsed, NamesOfAnyBytesAreRecordedExactly) {
    // The path holds a newline, bytes that are not valid UTF-8, and the '#' and '?' characters
    // that URIs reserve.
    const std::string odd = std::string("/home/u/two\nlines \xE9t\xE9 #1?.txt");
    std::optional<QByteArray> xbel = RecentlyUsed::withVisit({}, visitOf(odd));
    ASSERT_TRUE(xbel);
    // The second visit must find the first entry by its exact bytes, so the list keeps one entry
    // and the count rises to 2.
    xbel = RecentlyUsed::withVisit(*xbel, visitOf(odd, 1)); // found again, not added twice
    ASSERT_TRUE(xbel);
    const auto entries = entriesOf(*xbel);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->first, QByteArray::fromStdString(odd));
    EXPECT_EQ(entries.begin()->second.at("Quorvel"), 2);
}

TEST(RecentlyUsed, AListThatCannotBeReadIsLeftAlone) {
    QTemporaryDir home;
    const fs::path file = fs::path(home.path().toStdString()) / "recently-used.xbel";
    // These inputs cover an unclosed document, text that is not XML, bytes that are not valid
    // UTF-8, and a wrong root element.
    for (const QByteArray& broken : {QByteArray("<xbel version=\"1.0\"><bookmark href=\"file:///a\">"),
                                     QByteArray("not xml at all"), QByteArray("<xbel>\xFF\xFE</xbel>"),
                                     QByteArray("<other/>")}) {
        EXPECT_FALSE(RecentlyUsed::withVisit(broken, visitOf("/a"))) << broken.constData();
        QFile out(QString::fromStdString(file.native()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(broken);
        out.close();
        // add refuses a list it cannot read and returns false, and the check below confirms the
        // file still holds exactly the broken bytes.
        EXPECT_FALSE(RecentlyUsed::add(file, visitOf("/a"), std::chrono::seconds(2)));
        QFile in(QString::fromStdString(file.native()));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_EQ(in.readAll(), broken);
    }
}

TEST(RecentlyUsed, NoAdditionIsLostBesideAnotherWriter) {
    QTemporaryDir home;
    // The "data" folder does not exist yet, so whichever writer runs first has to create it.
    const fs::path file = fs::path(home.path().toStdString()) / "data" / "recently-used.xbel";
    constexpr int each = 40;
    QProcess other;
    // The process named by the QUORVEL_RECENT_WRITER macro receives the same file, a path prefix
    // and the count, and it adds its entries while this loop adds ours.
    other.start(QStringLiteral(QUORVEL_RECENT_WRITER),
                {QString::fromStdString(file.native()), QStringLiteral("/other/"), QString::number(each)});
    ASSERT_TRUE(other.waitForStarted(10000));
    for (int i = 0; i < each; ++i)
        ASSERT_TRUE(RecentlyUsed::add(file, visitOf("/ours/" + std::to_string(i)), std::chrono::seconds(20)));
    ASSERT_TRUE(other.waitForFinished(60000));
    EXPECT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();

    QFile in(QString::fromStdString(file.native()));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const auto entries = entriesOf(in.readAll());
    // There must be exactly 80 entries, 40 from each writer, so no update overwrote another.
    EXPECT_EQ(entries.size(), std::size_t{2 * each});
    for (int i = 0; i < each; ++i) {
        EXPECT_TRUE(entries.count("/ours/" + QByteArray::number(i))) << i;
        EXPECT_TRUE(entries.count("/other/" + QByteArray::number(i))) << i;
    }
    // Nothing of the writers' own is left beside the list.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

} // namespace

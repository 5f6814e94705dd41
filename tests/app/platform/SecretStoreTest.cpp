// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// No account has this id, so /run/user/<id>/bus never exists.
constexpr unsigned absentUser = 3999999999u;

// The four cases cover each condition for a fallback address. An address already given yields
// none. A socket named bus in the runtime folder yields a unix:path address. A plain file named
// bus, or an empty runtime folder, yields none. absentUser keeps a per-user bus folder from
// answering in their place.
TEST(SecretStoreTest, SessionBusFallbackNeedsAMissingAddressAndARealSocket) {
    QTemporaryDir folder;
    const QString withSocket = folder.filePath(QStringLiteral("run time,1"));
    const QString withFile = folder.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(QDir().mkpath(withSocket));
    ASSERT_TRUE(QDir().mkpath(withFile));
    QLocalServer bus;
    ASSERT_TRUE(bus.listen(withSocket + QStringLiteral("/bus")));
    QFile file(withFile + QStringLiteral("/bus"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));

    // The folder name holds a space and a comma, so the expected address shows both escaped: "run
    // time,1" becomes "run%20time%2c1".
    const QString escaped = QString(withSocket).replace(u' ', QStringLiteral("%20")).replace(u',', QStringLiteral("%2c"));
    const struct {
        const char* name;
        QByteArray current;
        QString runtime;
        QString expected;
    } cases[] = {
        {"address given", "unix:path=/elsewhere", withSocket, QString()},
        {"socket in the runtime folder", {}, withSocket, QStringLiteral("unix:path=") + escaped + QStringLiteral("/bus")},
        {"a plain file is no bus", {}, withFile, QString()},
        {"no runtime folder", {}, QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecretStore::sessionBusAddressFallback(c.current, c.runtime.toLocal8Bit(), absentUser).toStdString(),
                  c.expected.toStdString())
            << c.name;
}

} // namespace

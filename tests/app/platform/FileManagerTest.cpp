// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/FileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDesktopServices>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

using namespace quorvel;

namespace {

// This name serves as both the bus service name and the interface name that handleMessage compares
// against.
const QString serviceName = QStringLiteral("org.freedesktop.FileManager1");
const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");

// Stands in for the desktop's file manager on the session bus while it exists; answers with an
// error while `fails`. It has a connection of its own, as another process would: QtDBus hands calls
// between objects of one connection over directly, without the bus.
class FakeFileManager final : public QDBusVirtualObject {
public:
    FakeFileManager() {
        // `registered` is true only if both the object and the service name were claimed; the test
        // asserts it before relying on the fake.
        registered = bus.registerVirtualObject(objectPath, this) && bus.registerService(serviceName);
    }
    ~FakeFileManager() override {
        // The name is released, then the object, and then the private connection is closed by the
        // name it was opened under in `bus`.
        bus.unregisterService(serviceName);
        bus.unregisterObject(objectPath);
        QDBusConnection::disconnectFromBus(bus.name());
    }

    struct Call {
        QString signature;
        QStringList uris;
        QString startupId;
    };
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("file manager"));
    bool registered = false;
    std::vector<Call> calls;
    bool fails = false;

    // No introspection data is returned, so callers must send ShowItems without introspecting
    // first.
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Returning false leaves any other message unhandled by this object.
        if (message.interface() != serviceName || message.member() != QLatin1String("ShowItems")) return false;
        const QList<QVariant> arguments = message.arguments();
        // value() gives an empty QVariant when an argument is missing, so a call with too few
        // arguments is still recorded, with empty fields, and the signature check shows the
        // mismatch.
        calls.push_back({message.signature(), arguments.value(0).toStringList(), arguments.value(1).toString()});
        // The reply goes out on the connection the message came in on, either an error of type
        // Failed while `fails` is set or an empty success reply.
        connection.send(fails ? message.createErrorReply(QDBusError::Failed, QStringLiteral("Busy."))
                              : message.createReply());
        return true;
    }
};

// Records the locations the program asks the desktop to open, instead of opening them.
class OpenedLocations final : public QObject {
    Q_OBJECT
public:
    // Routes every file URL that QDesktopServices is asked to open to the `open` slot; the
    // destructor removes the handler so that it does not outlive this object.
    OpenedLocations() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedLocations() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    // Each location's path as the bytes it names on disk.
    std::vector<std::string> paths;

public slots:
    void open(const QUrl& url) {
        // The fully encoded path is pure ASCII, so toLatin1 loses nothing, and percent-decoding it
        // yields the exact path bytes even when they are not UTF-8.
        paths.push_back(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
    }
};

std::filesystem::path folderOf(const QTemporaryDir& folder) { return folder.path().toStdString(); }

// The bytes a file:// URI names, or "not a file URI".
std::string pathOf(const QString& uri) {
    // A marked string, instead of an empty one, makes a failing EXPECT_EQ show the URI that was
    // actually sent.
    if (!uri.startsWith(QLatin1String("file:///"))) return "not a file URI: " + uri.toStdString();
    return QByteArray::fromPercentEncoding(uri.mid(7).toLatin1()).toStdString();
}

class FileManagerTest : public testing::Test {
protected:
    void SetUp() override {
        if (!bus.isConnected()) GTEST_SKIP() << "needs a session bus: run under scripts/private-session.sh";
        ASSERT_TRUE(folder.isValid());
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    QTemporaryDir folder;
    OpenedLocations opened;
};

TEST_F(FileManagerTest, FileManagerShowsTheItemWithItsExactBytesAndAFailedAnswerOpensTheFolder) {
    // If a file manager already held the name, the fake could not register and the calls would go
    // elsewhere.
    if (bus.interface()->isServiceRegistered(serviceName)) GTEST_SKIP() << "a file manager already runs on this bus";
    FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.registered);

    const std::filesystem::path root = folderOf(folder);
    const struct {
        const char* name;
        std::filesystem::path given;
        std::filesystem::path shown;
    } cases[] = {
        {"plain file", root / "notes.txt", root / "notes.txt"},
        {"characters URIs reserve", root / "a b#c?d%e&f+.md", root / "a b#c?d%e&f+.md"},
        {"name that is not UTF-8", root / "caf\xe9 \xff.txt", root / "caf\xe9 \xff.txt"},
        {"folder given with a trailing slash", root / "sub" / "", root / "sub"},
        {"dot segments", root / "sub" / ".." / "notes.txt", root / "notes.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is taken before each reveal so that the wait below can detect this case's call
        // and not an earlier one.
        const std::size_t before = fileManager.calls.size();
        FileManager::reveal(c.given);
        // If the count is unchanged right after reveal returns, reveal sent its request without
        // blocking for the answer.
        EXPECT_EQ(fileManager.calls.size(), before) << "reveal waited for the file manager";
        // The call can only be handled while the event loop runs, which qWaitFor does for up to
        // 5000 ms.
        ASSERT_TRUE(QTest::qWaitFor([&] { return fileManager.calls.size() > before; }, 5000));
        const FakeFileManager::Call& call = fileManager.calls.back();
        // "ass" is an array of strings followed by one string: the list of URIs and the startup id
        // recorded in Call.
        EXPECT_EQ(call.signature.toStdString(), "ass");
        ASSERT_EQ(call.uris.size(), 1);
        // The expected value is the normalized path: a trailing slash is dropped, and ".." is
        // resolved, so root/sub/../notes.txt is sent as root/notes.txt.
        EXPECT_EQ(pathOf(call.uris.front()), c.shown.native());
        EXPECT_EQ(call.startupId.toStdString(), "");
    }

    // Answers arrive in order, so once the failed one has opened its folder the good ones were
    // handled too, and must have opened nothing.
    fileManager.fails = true;
    // With the fake answering with an error, reveal falls back to opening the folder that contains
    // the item, here root / "sub".
    FileManager::reveal(root / "sub" / "deep \xfe.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.paths.empty(); }, 5000));
    // A single opened path shows that the earlier, successful reveals opened nothing through the
    // fallback.
    EXPECT_EQ(opened.paths, std::vector<std::string>{(root / "sub").native()});
}

TEST_F(FileManagerTest, WithoutAFileManagerTheContainingFolderOpens) {
    // An activatable name could be started on demand by the bus, which would answer the call, so
    // the test is skipped in that case too.
    const QStringList activatable = bus.interface()->activatableServiceNames();
    if (bus.interface()->isServiceRegistered(serviceName) || activatable.contains(serviceName))
        GTEST_SKIP() << "a file manager is available on this bus";

    const std::filesystem::path root = folderOf(folder);
    // A file in a folder whose name is not UTF-8 opens that folder. A folder given with a trailing
    // slash opens the folder that contains it, which is root.
    FileManager::reveal(root / "\xff\xfe" / "note.txt");
    FileManager::reveal(root / "shown folder" / "");
    // Both reveals have returned, yet nothing is open yet, because the fallback only happens once
    // the failed bus call is answered later.
    EXPECT_TRUE(opened.paths.empty()) << "reveal waited for the bus";
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.paths.size() == 2; }, 5000));
    // The opened paths arrive in the order of the reveal calls, and each keeps its exact bytes.
    EXPECT_EQ(opened.paths, (std::vector<std::string>{(root / "\xff\xfe").native(), root.native()}));
}

} // namespace

#include "FileManagerTest.moc"

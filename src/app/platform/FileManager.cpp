// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/FileManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace quorvel::FileManager {

namespace {

void openContainingFolder(const std::filesystem::path& path) {
    // QUrl keeps escapes that are not UTF-8 as they are, so the folder's bytes survive.
    QDesktopServices::openUrl(QUrl::fromEncoded(fileURI(path.parent_path()), QUrl::StrictMode));
}

} // namespace

QByteArray fileURI(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    return QByteArrayLiteral("file://") +
           QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toPercentEncoding("/");
}

void reveal(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path target = std::filesystem::absolute(path, error).lexically_normal();
    // A trailing slash would make the folder itself the one to open.
    if (!target.has_filename() && target.has_relative_path()) target = target.parent_path();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openContainingFolder(target);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The URI is ASCII after percent-encoding, so it passes through a D-Bus string unchanged. The
    // startup id stays empty: Qt gives no activation token or X server time to put into one.
    call << QStringList{QString::fromLatin1(fileURI(target))} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, static_cast<int>(answerTimeout.count())),
                                                QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, target] {
        watcher->deleteLater();
        if (watcher->isError()) openContainingFolder(target);
    });
}

} // namespace quorvel::FileManager

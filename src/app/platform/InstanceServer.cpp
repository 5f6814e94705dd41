// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/InstanceServer.h"

#include "app/platform/InstanceRequest.h"
#include "app/platform/SingleInstance.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {

// One accepted peer: its socket, the notifier that reads it, the timer that drops it after
// requestTimeout, and the bytes received so far. Its notifier and timer have no parent, so drop()
// alone decides when they go.
struct InstanceServer::Connection {
    FileDescriptor fd;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> timer;
    std::string received;
};

InstanceServer::InstanceServer(FileDescriptor listener, std::filesystem::path socketPath, Handler handler, QObject* parent)
    : QObject(parent), listener_(std::move(listener)), socketPath_(std::move(socketPath)), handler_(std::move(handler)) {
    // This notifier has the server as parent; acceptPending disables it at the connection limit
    // and drop enables it again.
    notifier_ = new QSocketNotifier(listener_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &InstanceServer::acceptPending);
}

InstanceServer::~InstanceServer() {
    notifier_->setEnabled(false);
    if (!socketPath_.empty()) SingleInstance::release(socketPath_, std::chrono::seconds(2));
}

void InstanceServer::acceptPending() {
    while (connections_.size() < maximumConnections) {
        // Non-blocking, so readFrom can drain the socket until EAGAIN without stalling the event
        // loop.
        FileDescriptor fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.valid()) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // A peer of another user is not kept and gets no answer; the loop goes on to the next
        // pending connection.
        if (!SingleInstance::isTrustedPeer(SingleInstance::peerUid(fd.get()), ::geteuid())) continue;
        auto connection = std::make_unique<Connection>();
        Connection* raw = connection.get();
        connection->fd = std::move(fd);
        connection->notifier = std::make_unique<QSocketNotifier>(raw->fd.get(), QSocketNotifier::Read);
        // These lambdas hold a raw pointer, which stays usable because drop disables the notifier
        // and stops the timer before the Connection is destroyed.
        connect(raw->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { readFrom(raw); });
        connection->timer = std::make_unique<QTimer>();
        connection->timer->setSingleShot(true);
        connect(raw->timer.get(), &QTimer::timeout, this, [this, raw] { drop(raw); });
        connection->timer->start(requestTimeout);
        connections_.push_back(std::move(connection));
    }
    // At the limit: the rest wait in the backlog until a connection ends.
    notifier_->setEnabled(false);
}

void InstanceServer::readFrom(Connection* connection) {
    char buffer[65536];
    for (;;) {
        // Never more than one byte past the limit: enough to know the message is too long.
        const std::size_t room = InstanceRequest::maximumSize + 1 - connection->received.size();
        const ssize_t n = ::recv(connection->fd.get(), buffer, std::min(sizeof buffer, room), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // Zero means the peer closed before finishing; any other error also ends the connection.
        if (n <= 0) return drop(connection);
        connection->received.append(buffer, static_cast<std::size_t>(n));
        InstanceRequest::Decoded decoded = InstanceRequest::decode(connection->received);
        if (decoded.state == InstanceRequest::State::invalid) return drop(connection);
        if (decoded.state == InstanceRequest::State::incomplete) continue;
        const char answer = InstanceRequest::acknowledgement;
        // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE and MSG_DONTWAIT never blocks;
        // if the answer cannot be sent, the files are not handed on.
        const bool answered = ::send(connection->fd.get(), &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
        // After drop the Connection is gone, so only the local `decoded` is used from here and the
        // function returns at once.
        drop(connection);
        // Opening files may show an alert with an event loop of its own: not inside this handler.
        if (answered)
            QMetaObject::invokeMethod(this, [this, paths = std::move(decoded.paths)] { handler_(paths); }, Qt::QueuedConnection);
        return;
    }
}

void InstanceServer::drop(Connection* connection) {
    connection->notifier->setEnabled(false);
    connection->timer->stop();
    // This may run inside the connection's own notifier or timer signal: they go later.
    connection->notifier.release()->deleteLater();
    connection->timer.release()->deleteLater();
    // Removing the list entry destroys the Connection with its descriptor, and the freed slot lets
    // acceptPending accept again.
    connections_.remove_if([connection](const std::unique_ptr<Connection>& held) { return held.get() == connection; });
    notifier_->setEnabled(true);
}

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The running editor's side of the one-editor-per-user socket: takes requests from later launches
// on the event loop and hands their files on. A peer of another user, one that sends garbage or
// too much, or one that stays silent is dropped without an answer.

#include "core/FileDescriptor.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace quorvel {

class InstanceServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const std::vector<std::string>& paths)>;

    static constexpr std::chrono::milliseconds requestTimeout{5000};
    // Connections served at once; more wait in the backlog.
    static constexpr std::size_t maximumConnections = 8;

    // `listener` is a listening local socket; `socketPath`, when given, is removed again when the
    // server goes. The handler runs on a later turn of the event loop, after the peer was answered.
    InstanceServer(FileDescriptor listener, std::filesystem::path socketPath, Handler handler, QObject* parent = nullptr);
    ~InstanceServer() override;

    std::size_t openConnections() const { return connections_.size(); }

private:
    struct Connection;
    void acceptPending();
    void readFrom(Connection* connection);
    void drop(Connection* connection);

    FileDescriptor listener_;
    std::filesystem::path socketPath_;
    Handler handler_;
    QSocketNotifier* notifier_ = nullptr;
    std::list<std::unique_ptr<Connection>> connections_;
};

} // namespace quorvel

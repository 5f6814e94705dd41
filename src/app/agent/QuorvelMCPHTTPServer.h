// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editor's side of the loopback endpoint: the generic listener runs on its own thread and
// every complete request is answered on this object's (the main) thread, where the service and
// the editor's state live, one request at a time.

#include "mcp/HTTPListener.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {

class QuorvelMCPHTTPServer : public QObject {
    Q_OBJECT
public:
    // Runs on this object's thread and answers at once.
    using Handler = std::function<mcp::HTTPResponse(const mcp::HTTPRequest& request)>;

    explicit QuorvelMCPHTTPServer(QObject* parent = nullptr);
    ~QuorvelMCPHTTPServer() override;

    // Binds 127.0.0.1:`port` (0 picks a free port).
    mcp::HTTPListener::StartResult start(std::uint16_t port, Handler handler);
    // Closes the listener and every connection; requests not yet answered get no answer.
    void stop();
    bool isRunning() const { return listener_.isRunning(); }

    // Requests handed to this thread and not yet answered here.
    int requestsWaiting() const { return counts_->posted.load() - counts_->finished.load(); }

    struct Counts {
        std::atomic<int> posted{0};
        std::atomic<int> finished{0};
    };

private:
    mcp::HTTPListener listener_;
    std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

} // namespace quorvel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editor's side of the loopback endpoint: the generic listener runs on its own thread and
// every complete request is handled on this object's (the main) thread, where the service and
// the editor's state live.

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
    // Hands the answer over exactly once, on this object's thread, at once or later. A request
    // whose last `Respond` goes away unanswered is answered 503.
    using Respond = std::function<void(mcp::HTTPResponse response)>;
    // Runs on this object's thread.
    using Handler = std::function<void(const mcp::HTTPRequest& request, Respond respond)>;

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

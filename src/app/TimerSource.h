// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Single-shot waits that call back on the thread that owns them. The program waits on Qt's
// timers; a test hands in a source of its own and decides when time passes, so what a wait
// debounces does not depend on how busy the machine is.

#include <chrono>
#include <functional>
#include <memory>

namespace quorvel {

class SingleShotTimer {
public:
    virtual ~SingleShotTimer() = default;
    // Starts the wait over from now; `expired` runs once when it is over.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class TimerSource {
public:
    virtual ~TimerSource() = default;
    // A stopped wait of `interval`.
    virtual std::unique_ptr<SingleShotTimer> timer(std::chrono::milliseconds interval,
                                                   std::function<void()> expired) = 0;

    // Qt's timers, on the calling thread.
    static TimerSource& qt();
};

} // namespace quorvel

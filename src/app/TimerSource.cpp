// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TimerSource.h"

#include <QTimer>

namespace quorvel {

namespace {

class QtTimer final : public SingleShotTimer {
public:
    // Single-shot, so `expired` runs once per start(); it is connected without a context object,
    // so it runs on the thread that owns the timer.
    QtTimer(std::chrono::milliseconds interval, std::function<void()> expired) {
        timer_.setSingleShot(true);
        timer_.setInterval(interval);
        QObject::connect(&timer_, &QTimer::timeout, std::move(expired));
    }
    // QTimer::start restarts a running timer, so each call waits the whole interval again.
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

class QtTimers final : public TimerSource {
public:
    std::unique_ptr<SingleShotTimer> timer(std::chrono::milliseconds interval, std::function<void()> expired) override {
        return std::make_unique<QtTimer>(interval, std::move(expired));
    }
};

} // namespace

TimerSource& TimerSource::qt() {
    // One function-local static shared by every caller, made on first use and kept until the
    // program ends.
    static QtTimers timers;
    return timers;
}

} // namespace quorvel

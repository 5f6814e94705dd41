// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Timers that move only when a test advances their clock: a wait is over exactly when the test
// says so, however busy the machine is.

#include "app/TimerSource.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel {

class ManualTimers final : public TimerSource {
public:
    using Duration = std::chrono::milliseconds;

    std::unique_ptr<SingleShotTimer> timer(Duration interval, std::function<void()> expired) override {
        auto made = std::make_unique<Timer>(*this, interval, std::move(expired));
        timers_.push_back(made.get());
        return made;
    }

    // Moves the clock on by `span`, running each wait that ends on the way when its moment comes,
    // earliest first; a wait started meanwhile runs too if it ends within the span.
    void advance(Duration span) {
        const Duration until = now_ + span;
        for (;;) {
            Timer* next = nullptr;
            for (Timer* timer : timers_)
                if (timer->active_ && timer->due_ <= until && (!next || timer->due_ < next->due_)) next = timer;
            if (!next) break;
            now_ = next->due_;
            next->active_ = false;
            // The callback may end the timer's owner, and the timer with it.
            const std::function<void()> expired = next->expired_;
            expired();
        }
        now_ = until;
    }

    // How many waits are running.
    std::size_t pending() const {
        return static_cast<std::size_t>(
            std::count_if(timers_.begin(), timers_.end(), [](const Timer* t) { return t->active_; }));
    }

private:
    class Timer final : public SingleShotTimer {
    public:
        Timer(ManualTimers& owner, Duration interval, std::function<void()> expired)
            : owner_(owner), interval_(interval), expired_(std::move(expired)) {}
        ~Timer() override { std::erase(owner_.timers_, this); }
        void start() override {
            active_ = true;
            due_ = owner_.now_ + interval_;
        }
        void stop() override { active_ = false; }
        bool isActive() const override { return active_; }

    private:
        friend class ManualTimers;
        ManualTimers& owner_;
        const Duration interval_;
        const std::function<void()> expired_;
        bool active_ = false;
        Duration due_{};
    };

    Duration now_{};
    std::vector<Timer*> timers_;
};

} // namespace quorvel

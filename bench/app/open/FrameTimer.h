// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Times one user action to its last pixel: the action itself, the events it posted, then a
// repaint of what the view shows.

#include "open/Samples.h"

#include <QString>

#include <functional>

class OpenSubject;

class FrameTimer {
public:
    explicit FrameTimer(OpenSubject& subject) : subject_(subject) {}

    // Lets everything pending run first, so an action pays only for itself.
    void settle();
    double run(const std::function<void()>& action);
    // A key press (and its release) sent to the view, as the window would deliver it.
    double key(int key, const QString& text = {});
    void sendKey(int key, const QString& text = {});
    // `count` presses of one key, each timed.
    Samples keys(int count, int key, const QString& text = {});
    // At the caret: `count` typed characters, then as many Returns, then as many Backspaces,
    // printed as typed_WHERE, return_WHERE and backspace_WHERE.
    void typeReturnErase(const std::string& where, int count);

private:
    OpenSubject& subject_;
};
